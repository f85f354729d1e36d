/*
 * Builds and clears folder trees for tests, at lengths beyond what the ANSI calls take. The ANSI
 * forms of making and removing widen their argument and hand it to the wide ones, which add the
 * long-path prefix before touching the disk. ScratchFolder clears and creates a folder named for
 * its process and a counter, and its destructor removes it. Failed creation is reported as a test
 * failure, while failed removal passes silently.
 */
#include "support/scratch_folder.h"

#include <windows.h>
#include <gtest/gtest.h>

std::wstring Widen(const std::string &ansi)
{
    // The first call only measures. The byte count is passed without a terminator, so none is
    // counted or written; an empty string gives length 0.
    int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), (int)ansi.size(), NULL, 0);
    std::wstring wide((size_t)length, L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), (int)ansi.size(), &wide[0], length);
    return wide;
}

std::wstring LongForm(const std::wstring &path)
{
    // A path already prefixed comes back as it is, so RemoveTree can pass its prefixed child paths
    // through here again.
    return path.compare(0, 4, L"\\\\?\\") == 0 ? path : L"\\\\?\\" + path;
}

std::string PathOfLength(const std::string &base, size_t length)
{
    std::string path = base;
    while (path.size() < length) {
        size_t rest = length - path.size();
        size_t part = rest - 1 < 200 ? rest - 1 : 200;
        // Example: with 202 characters missing, a separator and 200 characters would leave 1, room
        // for a separator alone. With 199 the next round has 2 left and adds \P.
        if (rest - 1 - part == 1)
            --part; // the next folder needs a separator and a character
        path += "\\" + std::string(part, 'P');
    }
    return path;
}

void MakeFolders(const std::wstring &path)
{
    // After the drive's root, every folder on the way; the "\\?\" form takes any length.
    std::wstring full = LongForm(path);
    // Index 7 is the first character after \\?\C:\, so the root itself is not created. The last
    // round, with at at npos, makes the whole path. Results are ignored because folders that exist
    // fail too; the assertion below settles it.
    for (size_t at = full.find(L'\\', 7); ; at = full.find(L'\\', at + 1)) {
        CreateDirectoryW(full.substr(0, at).c_str(), NULL);
        if (at == std::wstring::npos)
            break;
    }
    ASSERT_NE(GetFileAttributesW(full.c_str()), INVALID_FILE_ATTRIBUTES) << full.size() << " characters";
}

void MakeFolders(const std::string &path)
{
    MakeFolders(Widen(path));
}

void MakeFile(const std::wstring &path)
{
    std::wstring full = LongForm(path);
    MakeFolders(full.substr(0, full.rfind(L'\\')));
    HANDLE file = CreateFileW(full.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << full.size() << " characters";
    CloseHandle(file);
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

void RemoveTree(const std::wstring &path)
{
    std::wstring full = LongForm(path);
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((full + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring child = full + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    // Works only on an emptied folder, hence the recursion first and the search handle closed
    // before. On a missing path it just fails, which the constructor relies on.
    RemoveDirectoryW(full.c_str());
}

void RemoveTree(const std::string &path)
{
    RemoveTree(Widen(path));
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

void ScratchFolder::MakeFolder(const std::wstring &relative) const
{
    MakeFolders(Widen(path_) + L"\\" + relative);
}

void ScratchFolder::MakeFile(const std::string &relative) const
{
    ::MakeFile(Widen(path_ + "\\" + relative));
}

void ScratchFolder::MakeFile(const std::wstring &relative) const
{
    ::MakeFile(Widen(path_) + L"\\" + relative);
}
