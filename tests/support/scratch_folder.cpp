#include "support/scratch_folder.h"

#include <windows.h>
#include <gtest/gtest.h>

void MakeFolders(const std::string &path)
{
    // Walks whole characters, so that the trail byte of a double-byte character is never
    // taken for a separator.
    const char *start = path.c_str();
    for (const char *p = start + 3; ; p = CharNextA(p)) {
        if (*p == '\0' || *p == '\\')
            CreateDirectoryA(std::string(start, (size_t)(p - start)).c_str(), NULL);
        if (*p == '\0')
            break;
    }
    ASSERT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << path;
}

std::vector<std::string> SearchOrder(const std::string &folder, bool foldersOnly)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::string name = entry.cFileName;
        bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (!foldersOnly || (isFolder && name != "." && name != ".."))
            names.push_back(name);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return names;
}

void RemoveTree(const std::string &path)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = entry.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string child = path + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileA(child.c_str());
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

ScratchFolder::ScratchFolder()
{
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(sizeof temp, temp);
    std::string base = (length > 0 && length < sizeof temp) ? std::string(temp) : "C:\\";
    if (base.back() == '\\')
        base.pop_back();
    static unsigned counter = 0;
    char name[64];
    wsprintfA(name, "\\chkpk2-%lu-%u", GetCurrentProcessId(), ++counter);
    path_ = base + name;
    RemoveTree(path_);
    MakeFolders(path_);
}

ScratchFolder::~ScratchFolder()
{
    RemoveTree(path_);
}

void ScratchFolder::MakeFolder(const std::string &relative) const
{
    MakeFolders(path_ + "\\" + relative);
}

void ScratchFolder::MakeFile(const std::string &relative) const
{
    std::string full = path_ + "\\" + relative;
    const char *start = full.c_str();
    const char *slash = start;
    for (const char *p = start; *p != '\0'; p = CharNextA(p)) {
        if (*p == '\\')
            slash = p;
    }
    MakeFolders(std::string(start, (size_t)(slash - start)));
    HANDLE file = CreateFileA(full.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
        FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << full;
    CloseHandle(file);
}
