// benchmark: times the library's exports on generated installations and variable tables against
// a bare loop of the same platform calls in the same run, and prints each as a ratio.
//
//   benchmark [--quick]
//
// Run under Wine from the folder that holds CHKPK2.dll (tools/benchmark.sh does it). The
// installations are made under the temporary folder and removed afterwards; the registry keys
// for their users are made under HKEY_CURRENT_USER and removed as well.
#include "chkpk2.h"

#include <tlhelp32.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const char USER_KEY_PREFIX[] = "Software\\Morvex\\Pakrel2\\";

double Now()
{
    static LARGE_INTEGER frequency;
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return (double)counter.QuadPart / (double)frequency.QuadPart;
}

// Times the library and the bare loop in alternate rounds, so that drift in the machine's
// speed falls on both alike: the fastest round of `calls` calls of each, in microseconds per
// call.
template <typename L, typename B>
void Time(int rounds, int calls, L library, B bare, double *libraryUs, double *bareUs)
{
    double bestLibrary = 1e30, bestBare = 1e30;
    for (int r = 0; r < rounds; ++r) {
        double start = Now();
        for (int c = 0; c < calls; ++c)
            library();
        double middle = Now();
        for (int c = 0; c < calls; ++c)
            bare();
        double end = Now();
        bestLibrary = std::min(bestLibrary, (middle - start) / calls);
        bestBare = std::min(bestBare, (end - middle) / calls);
    }
    *libraryUs = bestLibrary * 1e6;
    *bareUs = bestBare * 1e6;
}

std::string TempFolder()
{
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(sizeof temp, temp);
    std::string path = (length > 0 && length < sizeof temp) ? temp : "C:\\";
    char name[64];
    wsprintfA(name, "chkpk2-bench-%lu", GetCurrentProcessId());
    return path + name;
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
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path + "\\" + name);
            else
                DeleteFileA((path + "\\" + name).c_str());
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

std::string UserName(int i)
{
    char name[32];
    wsprintfA(name, "BENCH%05d", i);
    return name;
}

// An application folder with `users` user folders, every one with a registry key and none
// with an out-basket, so that both exports look at every user.
std::string MakeInstallation(const std::string &base, int users)
{
    char suffix[32];
    wsprintfA(suffix, "\\app%d", users);
    std::string app = base + suffix;
    CreateDirectoryA(app.c_str(), NULL);
    CreateDirectoryA((app + "\\Users").c_str(), NULL);
    for (int i = 0; i < users; ++i) {
        CreateDirectoryA((app + "\\Users\\" + UserName(i)).c_str(), NULL);
        HKEY key;
        if (RegCreateKeyA(HKEY_CURRENT_USER, (USER_KEY_PREFIX + UserName(i)).c_str(), &key) == ERROR_SUCCESS)
            RegCloseKey(key);
    }
    return app;
}

void RemoveUserKeys(int users)
{
    for (int i = 0; i < users; ++i)
        RegDeleteKeyA(HKEY_CURRENT_USER, (USER_KEY_PREFIX + UserName(i)).c_str());
}

// A host's variable table of `count` variables, the ones a call reads and writes last, so that
// every lookup passes every slot.
struct Table {
    std::vector<char> names, values;
    CallParams block;
};

void FillTable(Table *table, int count, DWORD valueWidth, const std::string &folder)
{
    const DWORD nameWidth = 32;
    table->names.assign((size_t)count * nameWidth, 0);
    table->values.assign((size_t)count * valueWidth, 0);
    memset(&table->block, 0, sizeof table->block);
    table->block.MaxVars = (DWORD)count;
    table->block.NameWidth = nameWidth;
    table->block.ValueWidth = valueWidth;
    table->block.VarNames = table->names.data();
    table->block.VarValues = table->values.data();
    for (int i = 0; i < count - 3; ++i)
        wsprintfA(&table->names[(size_t)i * nameWidth], "%%VAR%05d%%", i);
    const char *last[3] = { "%USERLIST%", "%FIRSTUSER%", "%PK2DIR%" };
    for (int k = 0; k < 3; ++k)
        lstrcpyA(&table->names[(size_t)(count - 3 + k) * nameWidth], last[k]);
    lstrcpyA(&table->values[(size_t)(count - 1) * valueWidth], folder.c_str());
    table->block.VarCount = (DWORD)count;
}

// The bare platform work of a variable lookup: compare every name slot with the key.
DWORD BareLookup(const Table &table, const char *key)
{
    DWORD i = 0;
    while (i < table.block.VarCount && lstrcmpA(&table.names[(size_t)i * table.block.NameWidth], key) != 0)
        ++i;
    return i;
}

void BareUserListIn(Table *table, std::vector<char> *list);

// The bare platform work of making a full path: the folder in wide characters, its full path
// measured and then written after the "\\?\" prefix, in blocks from the process heap.
WCHAR *BareFullPath(HANDLE heap, const char *folder, const wchar_t *tail, size_t room, size_t *length)
{
    int chars = MultiByteToWideChar(CP_ACP, 0, folder, -1, NULL, 0);
    WCHAR *given = (WCHAR *)HeapAlloc(heap, 0, ((size_t)chars + wcslen(tail)) * sizeof(WCHAR));
    MultiByteToWideChar(CP_ACP, 0, folder, -1, given, chars);
    wcscpy(given + chars - 1, tail);
    DWORD needed = GetFullPathNameW(given, 0, NULL, NULL);
    WCHAR *full = (WCHAR *)HeapAlloc(heap, 0, (4 + needed + room) * sizeof(WCHAR));
    wcscpy(full, L"\\\\?\\");
    *length = 4 + GetFullPathNameW(given, needed, full + 4, NULL);
    HeapFree(heap, 0, given);
    return full;
}

bool IsBareUserFolder(const WIN32_FIND_DATAW &entry)
{
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && wcschr(entry.cFileName, L'.') == NULL;
}

// The bare platform work of a users-folder scan: the search, each user's out-basket test.
int BareOutBaskets(const std::string &app)
{
    HANDLE heap = GetProcessHeap();
    size_t length = 0;
    WCHAR *users = BareFullPath(heap, app.c_str(), L"\\USERS", MAX_PATH + 16, &length);
    int found = 0;
    if (GetFileAttributesW(users) != INVALID_FILE_ATTRIBUTES) {
        wcscpy(users + length, L"\\*.");
        WIN32_FIND_DATAW entry;
        HANDLE search = FindFirstFileW(users, &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (IsBareUserFolder(entry)) {
                    users[length] = L'\\';
                    wcscpy(users + length + 1, entry.cFileName);
                    wcscat(users + length, L"\\OUTBASKT.TXT");
                    if (GetFileAttributesW(users) != INVALID_FILE_ATTRIBUTES) {
                        found = 1;
                        break;
                    }
                }
            } while (FindNextFileW(search, &entry));
            FindClose(search);
        }
    }
    HeapFree(heap, 0, users);
    return found;
}

// The bare platform work of a user list: the variable lookups, the search, each user's key
// test and the list built in a buffer taken from the process heap for the call, as large as
// the list's value slot, after the folder read into another.
void BareUserList(Table *table, std::vector<char> *list)
{
    HANDLE heap = GetProcessHeap();
    LPVOID folder = HeapAlloc(heap, 0, 256);
    LPVOID block = HeapAlloc(heap, 0, list->size());
    BareUserListIn(table, list);
    HeapFree(heap, 0, block);
    HeapFree(heap, 0, folder);
}

void BareUserListIn(Table *table, std::vector<char> *list)
{
    DWORD width = table->block.ValueWidth;
    DWORD at = BareLookup(*table, "%PK2DIR%");
    char folder[256] = "";
    if (at < table->block.VarCount)
        lstrcpynA(folder, &table->values[(size_t)at * width], sizeof folder);
    HANDLE heap = GetProcessHeap();
    size_t length = 0;
    WCHAR *pattern = BareFullPath(heap, folder, L"\\Users", 3, &length);
    wcscpy(pattern + length, L"\\*.");
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(pattern, &entry);
    HeapFree(heap, 0, pattern);
    if (search == INVALID_HANDLE_VALUE)
        return;
    size_t used = 0;
    (*list)[0] = '\0';
    char name[2 * MAX_PATH], keyPath[600];
    do {
        BOOL usedDefault = FALSE;
        if (IsBareUserFolder(entry) &&
            WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, entry.cFileName, -1, name, sizeof name, NULL,
                &usedDefault) != 0 && !usedDefault) {
            wsprintfA(keyPath, "Software\\Morvex\\Pakrel2\\%s", name);
            HKEY key;
            if (RegOpenKeyA(HKEY_CURRENT_USER, keyPath, &key) == ERROR_SUCCESS) {
                RegCloseKey(key);
                size_t nameLength = strlen(name);
                if (used + nameLength + 3 < list->size()) {
                    if (used != 0) {
                        memcpy(&(*list)[used], "\r\n", 2);
                        used += 2;
                    }
                    memcpy(&(*list)[used], name, nameLength + 1);
                    used += nameLength;
                }
            }
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    DWORD listAt = BareLookup(*table, "%USERLIST%");
    if (listAt < table->block.VarCount)
        lstrcpynA(&table->values[(size_t)listAt * width], list->data(), (int)width);
    DWORD firstAt = BareLookup(*table, "%FIRSTUSER%");
    if (firstAt < table->block.VarCount)
        lstrcpynA(&table->values[(size_t)firstAt * width], "BENCH00000", (int)width);
}

// What ClosePakrel2 quiet asks of the platform when no copy runs: a look for a main window of the
// application's class, the list of processes searched for its file, the record's block, and
// PK2RESTART written empty.
void BareCloseWithNoCopy(Table *table)
{
    FindWindowExA(NULL, NULL, "pkctl_frame", NULL);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        PROCESSENTRY32W entry;
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
            if (lstrcmpiW(entry.szExeFile, L"Pakrel232.exe") == 0)
                break;
        CloseHandle(snapshot);
    }
    void *record = HeapAlloc(GetProcessHeap(), 0, table->block.ValueWidth);
    HeapFree(GetProcessHeap(), 0, record);
    DWORD at = BareLookup(*table, "%PK2RESTART%");
    if (at < table->block.VarCount)
        table->values[(size_t)at * table->block.ValueWidth] = '\0';
}

void Row(const char *what, const char *size, double library, double bare, double perUnit, const char *unit)
{
    printf("| %-22s | %11s | %10.1f | %10.1f | %5.2f | %8.3f %-7s |\n", what, size, library, bare,
        library / bare, perUnit, unit);
}

} // namespace

int main(int argc, char **argv)
{
    bool quick = argc > 1 && strcmp(argv[1], "--quick") == 0;
    HMODULE library = LoadLibraryA("CHKPK2.dll");
    if (library == NULL) {
        fprintf(stderr, "benchmark: cannot load CHKPK2.dll\n");
        return 1;
    }
    CHKPK2_EXPORT checkOutBaskets = (CHKPK2_EXPORT)(void *)GetProcAddress(library, "CheckOutBaskets");
    CHKPK2_EXPORT loadUserList = (CHKPK2_EXPORT)(void *)GetProcAddress(library, "LoadUserList");

    char path[MAX_PATH];
    DWORD pathLength = GetModuleFileNameA(library, path, sizeof path);
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    DWORD size = file == INVALID_HANDLE_VALUE ? 0 : GetFileSize(file, NULL);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    printf("CHKPK2.dll: %lu bytes (%s)\n\n", (unsigned long)size, pathLength ? path : "?");

    const int rounds = quick ? 2 : 7;
    const int installs[] = { 100, 1000, 10000 };
    const int tables[] = { 10, 1000, 65535 };
    std::string base = TempFolder();
    RemoveTree(base);
    CreateDirectoryA(base.c_str(), NULL);

    printf("| %-22s | %11s | %10s | %10s | %5s | %16s |\n", "call", "size", "library us", "bare us",
        "ratio", "cost per unit");
    printf("|------------------------|-------------|------------|------------|-------|------------------|\n");

    for (int users : installs) {
        if (quick && users > 1000)
            continue;
        std::string app = MakeInstallation(base, users);
        char count[16];
        wsprintfA(count, "%d users", users);
        int calls = users >= 10000 ? 2 : users >= 1000 ? 10 : 50;

        std::vector<char> param(app.begin(), app.end());
        param.push_back('\0');
        CallParams block;
        memset(&block, 0, sizeof block);
        block.Param = param.data();
        double lib = 0, bare = 0;
        Time(rounds, calls, [&] { checkOutBaskets(&block); }, [&] { BareOutBaskets(app); }, &lib, &bare);
        Row("CheckOutBaskets", count, lib, bare, lib / users, "us/user");

        if (loadUserList != NULL) {
            Table table;
            // A value slot wide enough for the whole list, so that both sides look at every user.
            FillTable(&table, 10, 262144, app);
            std::vector<char> listName = { 'U', 'S', 'E', 'R', 'L', 'I', 'S', 'T', '\0' };
            table.block.Param = listName.data();
            std::vector<char> list(262144);
            Time(rounds, calls, [&] { loadUserList(&table.block); }, [&] { BareUserList(&table, &list); },
                &lib, &bare);
            Row("LoadUserList", count, lib, bare, lib / users, "us/user");
        }
        RemoveUserKeys(users);
        RemoveTree(app);
    }

    if (loadUserList != NULL) {
        // Variable reads and writes: the folder has an empty Users folder, so a call reads
        // PK2DIR and writes the list and FIRSTUSER, three lookups over the whole table.
        std::string app = MakeInstallation(base, 0);
        for (int vars : tables) {
            Table table;
            FillTable(&table, vars, 64, app);
            std::vector<char> listName = { 'U', 'S', 'E', 'R', 'L', 'I', 'S', 'T', '\0' };
            table.block.Param = listName.data();
            std::vector<char> list(64);
            int calls = vars >= 65535 ? 3 : vars >= 1000 ? 50 : 2000;
            char count[16];
            wsprintfA(count, "%d vars", vars);
            double lib = 0, bare = 0;
            Time(rounds, calls, [&] { loadUserList(&table.block); }, [&] { BareUserList(&table, &list); },
                &lib, &bare);
            Row("variables (3 lookups)", count, lib, bare, lib / vars, "us/var");
        }
        RemoveTree(app);
    } else {
        printf("(LoadUserList is not exported: no user-list or variable rows)\n");
    }
    // The unattended closing with no copy running: what an update without Pakrel2 open pays.
    CHKPK2_EXPORT closePakrel2 = (CHKPK2_EXPORT)(void *)GetProcAddress(library, "ClosePakrel2");
    if (closePakrel2 != NULL && FindWindowA("pkctl_frame", NULL) == NULL) {
        std::string app = MakeInstallation(base, 0);
        Table table;
        FillTable(&table, 10, 4096, app);
        std::vector<char> mode = { 'q', 'u', 'i', 'e', 't', '\0' };
        table.block.Param = mode.data();
        lstrcpyA(&table.names[0], "%PK2RESTART%"); // in the table already, as a script keeps it
        double lib = 0, bare = 0;
        Time(rounds, quick ? 20 : 100, [&] { closePakrel2(&table.block); }, [&] { BareCloseWithNoCopy(&table); },
            &lib, &bare);
        Row("ClosePakrel2 quiet", "no copy", lib, bare, lib, "us/call");
        RemoveTree(app);
    }
    RemoveTree(base);
    return 0;
}
