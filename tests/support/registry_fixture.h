// The application's registry entries for one test: per-user keys under the current user, and
// the registration's "Path" value under the local machine, saved first and restored afterwards.
#ifndef CHKPK2_TEST_REGISTRY_FIXTURE_H
#define CHKPK2_TEST_REGISTRY_FIXTURE_H

#include <windows.h>

#include <string>
#include <vector>

#define TEST_APP_PATHS_KEY "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Pakrel232.exe"
// The registration of an installation made for one user, under the current user.
#define TEST_APP_PATHS_USER_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Pakrel232.exe"
#define TEST_USER_KEY_PREFIX "Software\\Morvex\\Pakrel2\\"

// Per-user keys, removed when the object goes.
class UserKeys {
public:
    UserKeys() {}
    ~UserKeys();
    UserKeys(const UserKeys &) = delete;
    UserKeys &operator=(const UserKeys &) = delete;
    void Add(const std::string &user);

private:
    std::vector<std::string> users_;
};

// The registration's "Path" value as it was when the object was made comes back when it goes,
// the value and the key alike. By default the key the library opens under the local machine;
// another key is named by its root, its path and the view bits to open it with.
class Registration {
public:
    Registration() : Registration(HKEY_LOCAL_MACHINE, TEST_APP_PATHS_KEY, 0) {}
    Registration(HKEY root, const std::string &path, REGSAM view);
    ~Registration();
    Registration(const Registration &) = delete;
    Registration &operator=(const Registration &) = delete;

    void SetPath(const std::string &path) { SetRaw(REG_SZ, path.c_str(), path.size() + 1); }
    // A folder of any name, whether or not the ANSI code page can spell it.
    void SetPath(const std::wstring &path);
    // ANSI data: the platform stores a string type as UTF-16, any other type as it is.
    void SetRaw(DWORD type, const void *data, size_t size);
    void RemovePath();
    void RemoveKey();
    bool Exists() const { return KeyExists(root_, path_.c_str(), view_); } // the key
    static bool KeyExists(HKEY root = HKEY_LOCAL_MACHINE, const char *path = TEST_APP_PATHS_KEY, REGSAM view = 0);

private:
    HKEY root_;
    std::string path_;
    REGSAM view_;
    // Writes the value: ANSI data, or (stored) data as the platform keeps it, UTF-16 for a string.
    void Write(DWORD type, const void *data, size_t size, bool stored);

    bool keyExisted_;
    bool valueExisted_;
    DWORD type_;
    std::vector<BYTE> data_; // as the platform keeps it
};

class ScratchFolder;

// Adds a user account to an installation: a folder in its Users folder and the user's key,
// named base made unique to this program. Returns the name.
std::string AddKeyedUser(const ScratchFolder &app, UserKeys *keys, const std::string &base);

// A name unique to this test program, so that programs running side by side never share
// folders or keys: base, "_" and the process id.
std::string Unique(const std::string &base);

#endif
