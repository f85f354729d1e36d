#include "support/registry_fixture.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

UserKeys::~UserKeys()
{
    for (const std::string &user : users_)
        RegDeleteKeyA(HKEY_CURRENT_USER, (TEST_USER_KEY_PREFIX + user).c_str());
}

void UserKeys::Add(const std::string &user)
{
    HKEY key = NULL;
    LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, (TEST_USER_KEY_PREFIX + user).c_str(), 0, NULL,
        0, KEY_ALL_ACCESS, NULL, &key, NULL);
    ASSERT_EQ(status, ERROR_SUCCESS) << "cannot create the key of " << user;
    RegCloseKey(key);
    users_.push_back(user);
}

Registration::Registration(HKEY root, const std::string &path, REGSAM view)
    : root_(root), path_(path), view_(view), keyExisted_(false), valueExisted_(false), type_(0)
{
    HKEY key = NULL;
    if (RegOpenKeyExA(root_, path_.c_str(), 0, KEY_READ | view_, &key) != ERROR_SUCCESS)
        return;
    keyExisted_ = true;
    DWORD size = 0;
    if (RegQueryValueExW(key, L"Path", NULL, &type_, NULL, &size) == ERROR_SUCCESS) {
        data_.resize(size);
        if (RegQueryValueExW(key, L"Path", NULL, &type_, data_.data(), &size) == ERROR_SUCCESS) {
            valueExisted_ = true;
            data_.resize(size);
        }
    }
    RegCloseKey(key);
}

Registration::~Registration()
{
    if (!keyExisted_) {
        RemoveKey();
        return;
    }
    if (valueExisted_)
        Write(type_, data_.data(), data_.size(), true);
    else
        RemovePath();
}

void Registration::SetRaw(DWORD type, const void *data, size_t size)
{
    Write(type, data, size, false);
}

void Registration::SetPath(const std::wstring &path)
{
    Write(REG_SZ, path.c_str(), (path.size() + 1) * sizeof(wchar_t), true);
}

void Registration::Write(DWORD type, const void *data, size_t size, bool stored)
{
    HKEY key = NULL;
    ASSERT_EQ(RegCreateKeyExA(root_, path_.c_str(), 0, NULL, 0, KEY_ALL_ACCESS | view_, NULL, &key, NULL),
        ERROR_SUCCESS);
    const BYTE *bytes = static_cast<const BYTE *>(data);
    LONG status = stored ? RegSetValueExW(key, L"Path", 0, type, bytes, (DWORD)size)
                         : RegSetValueExA(key, "Path", 0, type, bytes, (DWORD)size);
    RegCloseKey(key);
    ASSERT_EQ(status, ERROR_SUCCESS);
}

void Registration::RemovePath()
{
    HKEY key = NULL;
    if (RegOpenKeyExA(root_, path_.c_str(), 0, KEY_ALL_ACCESS | view_, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(key, "Path");
    RegCloseKey(key);
}

void Registration::RemoveKey()
{
    // The key alone: the keys above it may hold other programs' registrations.
    RegDeleteKeyExA(root_, path_.c_str(), view_, 0);
}

bool Registration::KeyExists(HKEY root, const char *path, REGSAM view)
{
    HKEY key = NULL;
    if (RegOpenKeyExA(root, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::string Unique(const std::string &base)
{
    return base + "_" + std::to_string(GetCurrentProcessId());
}

std::string AddKeyedUser(const ScratchFolder &app, UserKeys *keys, const std::string &base)
{
    std::string user = Unique(base);
    app.MakeFolder("Users\\" + user);
    keys->Add(user);
    return user;
}
