// A private folder under the temporary folder for one test, removed with all it holds when the
// test ends.
#ifndef CHKPK2_TEST_SCRATCH_FOLDER_H
#define CHKPK2_TEST_SCRATCH_FOLDER_H

#include <string>
#include <vector>

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    // The folder's full path, without a trailing backslash.
    const std::string &Path() const { return path_; }

    // Creates a folder (and the folders above it) at a path relative to this folder, in the
    // ANSI code page or wide, of any length.
    void MakeFolder(const std::string &relative) const;
    void MakeFolder(const std::wstring &relative) const;

    // Creates an empty file at a path relative to this folder, creating its folders first.
    void MakeFile(const std::string &relative) const;
    void MakeFile(const std::wstring &relative) const;

private:
    std::string path_;
};

// An ANSI string in the wide characters the code page gives it.
std::wstring Widen(const std::string &ansi);

// A full path with a drive in the "\\?\" form, which the wide functions take at any length.
std::wstring LongForm(const std::wstring &path);

// A path below base of `length` characters (base's own, at least), in folders named "PPP..."
// of up to 200 characters each.
std::string PathOfLength(const std::string &base, size_t length);

// Creates a folder and every missing folder above it; a full path with a drive, of any length.
void MakeFolders(const std::string &path);
void MakeFolders(const std::wstring &path);

// Creates an empty file and the folders above it; a full path with a drive, of any length.
void MakeFile(const std::wstring &path);

// The names of a folder's entries in the order the file system delivers them; with foldersOnly,
// only its folders other than "." and "..".
std::vector<std::string> SearchOrder(const std::string &folder, bool foldersOnly = false);

// Removes a folder with everything inside it; a full path with a drive, of any length.
void RemoveTree(const std::string &path);
void RemoveTree(const std::wstring &path);

#endif
