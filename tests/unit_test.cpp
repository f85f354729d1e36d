// The pure parts, linked in: the restart record's text form (written and read back, and a table
// of records that are not whole), the record's binding to its writer (with the writer's side
// played by patching this program's own imports), and chkpk2's reading of its command line.
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

#include "integrations/cli/arguments.h"
#include "integrations/msi/person_binding.h"
#include "running/restart_binding.h"
#include "running/restart_record.h"
#include "support/import_patch.h"

namespace {

struct Entry {
    ShownAs shown;
    BOOL elevated;
    std::wstring image, arguments, folder;
    // Kept as asked, with the process's id and creation time.
    bool asked = false;
    DWORD processId = 0;
    FILETIME created = { 0, 0 };
};

const char ID[] = "0123456789ABCDEF0123456789ABCDEF";

// A record of the entries, written as the closing writes one, with the id given.
std::string Write(const std::vector<Entry> &entries, const char *id = ID, size_t size = 4096)
{
    std::vector<char> text(size);
    RecordWriter writer;
    StartRecord(&writer, text.data(), text.size());
    for (const Entry &entry : entries) {
        if (!PutEntry(&writer, entry.shown, entry.elevated, entry.image.c_str(), entry.arguments.c_str(), entry.folder.c_str()))
            continue;
        if (entry.asked)
            KeepEntryAsked(&writer, entry.processId, &entry.created);
        else
            KeepEntry(&writer);
    }
    EndRecord(&writer, id);
    return std::string(text.data());
}

// The entries of a whole record, read back.
std::vector<Entry> Read(const std::string &record)
{
    std::vector<Entry> entries;
    RecordView view;
    if (ReadRecord(record.c_str(), &view) != RECORD_WHOLE)
        return entries;
    for (const char *at = view.entries; *at == ';';) {
        std::vector<WCHAR> room(EntryUnits(at));
        RecordedCopy copy;
        ReadEntry(&at, room.data(), &copy);
        Entry entry = { copy.shown, copy.elevated, copy.image, copy.arguments, copy.folder };
        if (copy.asked) {
            entry.asked = true;
            entry.processId = copy.processId;
            entry.created = copy.created;
        }
        entries.push_back(entry);
    }
    EXPECT_EQ(*view.id == '\0' ? 0 : (int)entries.size(), view.count);
    return entries;
}

const std::vector<Entry> TWO = {
    { SHOWN_MAXIMISED, FALSE, L"C:\\Program Files (x86)\\Morvex\\Pakrel2\\Pakrel232.exe", L"/user \"\u03a9mega\"", L"C:\\Ledgers\\" },
    // Every separator of the form, an escape sign and a character outside the BMP's first page.
    { SHOWN_MINIMISED, TRUE, L"C:\\a,b;c!d~e\\Pakrel232.exe", L"--x=1,2;3!4~5 %PATH% [P] \U0001F600", L"D:\\" },
};

TEST(RestartRecordForm, WrittenAndReadBackAsItWas)
{
    std::string record = Write(TWO);
    for (unsigned char c : record)
        ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << record;
    ASSERT_EQ(record.compare(0, 5, "P2R2;"), 0) << record;
    EXPECT_EQ(record.substr(record.size() - 33), std::string("!") + ID);
    std::vector<Entry> back = Read(record);
    ASSERT_EQ(back.size(), TWO.size()) << record;
    for (size_t i = 0; i < TWO.size(); ++i) {
        EXPECT_EQ(back[i].shown, TWO[i].shown);
        EXPECT_EQ(back[i].elevated, TWO[i].elevated);
        EXPECT_EQ(back[i].image, TWO[i].image);
        EXPECT_EQ(back[i].arguments, TWO[i].arguments);
        EXPECT_EQ(back[i].folder, TWO[i].folder);
    }
    RecordView view;
    ASSERT_EQ(ReadRecord(record.c_str(), &view), RECORD_WHOLE);
    EXPECT_EQ(view.boundLength, record.size() - 33) << "the binding covers all before the id";
    EXPECT_EQ(ReadRecord("", &view), RECORD_EMPTY);
    EXPECT_EQ(Write({}), "") << "no copy: the empty record";
}

TEST(RestartRecordForm, AnEntryThatDoesNotFitIsLeftOutWhole)
{
    const Entry small = { SHOWN_NORMAL, FALSE, L"C:\\P\\Pakrel232.exe", L"", L"C:\\" };
    const Entry large = { SHOWN_NORMAL, FALSE, L"C:\\P\\Pakrel232.exe", std::wstring(300, L'x'), L"C:\\" };
    std::string record = Write({ large, small, large }, ID, 200);
    EXPECT_LT(record.size(), 200u);
    std::vector<Entry> back = Read(record);
    ASSERT_EQ(back.size(), 1u) << record;
    EXPECT_EQ(back[0].arguments, L"");
    for (size_t tiny : { (size_t)1, (size_t)8, (size_t)38 })
        EXPECT_EQ(Write({ small }, ID, tiny), "") << tiny;
}

// A copy asked to close and left running keeps its process in its entry; an entry without the
// ending is a copy that closed, as records have always had it.
TEST(RestartRecordForm, AnAskedCopyKeepsItsProcessIdAndCreationTime)
{
    std::vector<Entry> entries = TWO;
    entries[0].asked = true;
    entries[0].processId = 0xFFFFFFFF;
    entries[0].created = { 0x89ABCDEF, 0x01D9F00D };
    Entry third = TWO[1];
    third.asked = true;
    third.processId = 0x1C;
    third.created = { 0, 0 };
    entries.push_back(third);
    std::string record = Write(entries);
    for (unsigned char c : record)
        ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << record;
    EXPECT_NE(record.find(",AFFFFFFFF01D9F00D89ABCDEF;"), std::string::npos) << record;
    EXPECT_NE(record.find(",A0000001C0000000000000000!"), std::string::npos) << record;
    std::vector<Entry> back = Read(record);
    ASSERT_EQ(back.size(), entries.size()) << record;
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i].asked, entries[i].asked);
        EXPECT_EQ(back[i].processId, entries[i].processId);
        EXPECT_EQ(back[i].created.dwHighDateTime, entries[i].created.dwHighDateTime);
        EXPECT_EQ(back[i].created.dwLowDateTime, entries[i].created.dwLowDateTime);
        EXPECT_EQ(back[i].image, entries[i].image);
        EXPECT_EQ(back[i].arguments, entries[i].arguments);
        EXPECT_EQ(back[i].folder, entries[i].folder);
    }
    // Written before asked copies were kept: every entry a copy that closed.
    std::vector<Entry> earlier = Read("P2R2;10,C:\\P\\Pakrel232.exe,,C:\\;31,a,b,c!" + std::string(ID));
    ASSERT_EQ(earlier.size(), 2u);
    EXPECT_FALSE(earlier[0].asked || earlier[1].asked);

    // The room for the ending is kept when the entry is put: an entry is kept, closed or asked,
    // only where it fits with it, and never written past the buffer.
    const Entry small = { SHOWN_NORMAL, FALSE, L"C:\\P\\Pakrel232.exe", L"", L"C:\\" };
    Entry asked = small;
    asked.asked = true;
    asked.processId = 7;
    size_t closedLength = Write({ small }).size();
    const size_t ending = 26; // ",A" and 24 digits
    for (const Entry &entry : { small, asked }) {
        SCOPED_TRACE(entry.asked ? "asked" : "closed");
        std::string fits = Write({ entry }, ID, closedLength + 1 + ending);
        EXPECT_EQ(fits.size(), closedLength + (entry.asked ? ending : 0)) << fits;
        EXPECT_EQ(Write({ entry }, ID, closedLength + ending), "") << "kept without the room for its ending";
    }
}

TEST(RestartRecordForm, RecordsThatAreNotWholeReadAsNone)
{
    const std::string good = Write(TWO);
    const std::string head = good.substr(0, good.size() - 33);
    struct Case {
        const char *title;
        std::string record;
    };
    std::vector<Case> cases = {
        { "cut before the id", head },
        { "cut in the id", good.substr(0, good.size() - 1) },
        { "cut in an entry", good.substr(0, good.size() / 2) },
        { "the form's name alone", "P2R2" },
        { "no entry", std::string("P2R2!") + ID },
        { "the earlier form", "P2R1" + good.substr(4) },
        { "a later form", "P2R3" + good.substr(4) },
        { "twice over", good + good },
        { "text after the id", good + " " },
        { "an id of 31 digits", head + "!" + std::string(ID).substr(1) },
        { "an id in lower case", head + "!" + std::string(32, 'a') },
        { "an escape of a terminator", "P2R2;10,~0000,,!" + std::string(ID) },
        { "an escape in lower case", "P2R2;10,~00e9,,!" + std::string(ID) },
        { "an escape cut", "P2R2;10,~00E,,!" + std::string(ID) },
        { "an escape of no digits", "P2R2;10,~GGGG,,!" + std::string(ID) },
        { "a quote as itself", "P2R2;10,C:\\\"x,,!" + std::string(ID) },
        { "a byte outside ASCII", "P2R2;10,C:\\\xe9,,!" + std::string(ID) },
        { "a fourth text", "P2R2;10,a,b,c,d!" + std::string(ID) },
        { "two texts", "P2R2;10,a,b!" + std::string(ID) },
        { "a show state of 4", "P2R2;40,a,b,c!" + std::string(ID) },
        { "an elevation of 2", "P2R2;12,a,b,c!" + std::string(ID) },
        { "an asked ending of 23 digits", "P2R2;10,a,b,c,A" + std::string(23, '1') + "!" + ID },
        { "an asked ending of 25 digits", "P2R2;10,a,b,c,A" + std::string(25, '1') + "!" + ID },
        { "an asked ending in lower case", "P2R2;10,a,b,c,A" + std::string(24, 'f') + "!" + ID },
        { "an asked ending of another mark", "P2R2;10,a,b,c,B" + std::string(24, '1') + "!" + ID },
        { "an asked ending twice", "P2R2;10,a,b,c,A" + std::string(24, '1') + ",A" + std::string(24, '1') + "!" + ID },
        { "an asked ending cut by the record's end", "P2R2;10,a,b,c,A1111" },
    };
    for (const Case &c : cases) {
        RecordView view;
        EXPECT_EQ(ReadRecord(c.record.c_str(), &view), RECORD_NOT_WHOLE) << c.title << ": " << c.record;
    }
}

// ---- The binding, on the registry of this Wine prefix, each writer's side played: Wine runs
// every process elevated.

struct PlayedSide {
    bool elevated;
    ImportPatch *tokenInformation;
};
PlayedSide *side = NULL;

BOOL WINAPI PlayedGetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS what, LPVOID into, DWORD size, PDWORD needed)
{
    BOOL answered = side->tokenInformation->Original<decltype(&GetTokenInformation)>()(token, what, into, size, needed);
    if (answered && what == TokenElevation)
        ((TOKEN_ELEVATION *)into)->TokenIsElevated = side->elevated;
    return answered;
}

class RestartBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        played_ = { true, NULL };
        patch_.reset(new ImportPatch(GetModuleHandle(NULL), "ADVAPI32.dll", "GetTokenInformation",
                                     (const void *)PlayedGetTokenInformation));
        ASSERT_TRUE(patch_->Applied());
        played_.tokenInformation = patch_.get();
        side = &played_;
    }
    void TearDown() override
    {
        side = NULL;
        patch_.reset();
    }
    // A record of TWO bound on the side given; empty when it cannot be.
    std::string Bound(bool elevated)
    {
        played_.elevated = elevated;
        RecordBinding binding;
        if (!StartBinding(&binding))
            return "";
        std::string record = Write(TWO, binding.id);
        RecordView view;
        bool bound = ReadRecord(record.c_str(), &view) == RECORD_WHOLE && Bind(&binding, record.c_str(), view.boundLength);
        EndBinding(&binding);
        return bound ? record : "";
    }
    BindingCheck Use(const std::string &record, bool elevated, PersonBindingKey personSide = NULL)
    {
        played_.elevated = elevated;
        RecordView view;
        EXPECT_EQ(ReadRecord(record.c_str(), &view), RECORD_WHOLE) << record;
        return UseBinding(record.c_str(), &view, personSide);
    }

    PlayedSide played_;
    std::unique_ptr<ImportPatch> patch_;
};

TEST_F(RestartBinding, OnlyARecordItsWriterKeptHoldsAndOnlyOnce)
{
    for (bool elevated : { true, false }) {
        SCOPED_TRACE(elevated ? "an elevated writer" : "an unelevated writer");
        std::string good = Bound(elevated);
        ASSERT_FALSE(good.empty());
        std::string changed = Bound(elevated);
        ASSERT_FALSE(changed.empty());
        changed[changed.find("Pakrel232")] = 'Q';
        std::string forged = good;
        forged.replace(forged.size() - 32, 32, ID);
        std::string otherSide = Bound(!elevated);
        ASSERT_FALSE(otherSide.empty());
        std::string mixed = Bound(elevated);
        std::string second = Bound(elevated);
        // Another record's id on a record of the same form: the digest kept is the other's.
        std::string borrowed = Write({ TWO[0] }, mixed.c_str() + mixed.size() - 32);
        struct Case {
            const char *title;
            std::string record;
            BindingCheck expected;
        };
        const Case cases[] = {
            { "the record as it was written", good, BINDING_HOLDS },
            { "the same record again: used up", good, BINDING_UNKNOWN },
            { "forged: the form right, an id nobody kept", forged, BINDING_UNKNOWN },
            { "changed after it was kept", changed, BINDING_CHANGED },
            { "bound on the other side", otherSide, BINDING_UNKNOWN },
            { "another record's id", borrowed, BINDING_CHANGED },
            { "the other record after that: used up", mixed, BINDING_UNKNOWN },
            { "a second record of the same writer", second, BINDING_HOLDS },
        };
        for (const Case &c : cases)
            EXPECT_EQ(Use(c.record, elevated), c.expected) << c.title << ": " << c.record;
        // The other side's record still holds there.
        EXPECT_EQ(Use(otherSide, !elevated), BINDING_HOLDS);
    }
}

// The desktop shell, played: Wine has none. Its window is one of Wine's explorer, whose user is
// the person's; NULL plays a session without a shell.
HWND playedShell = NULL;
HWND WINAPI PlayedGetShellWindow(void)
{
    return playedShell;
}

// An installer's dialog closes with the person's rights and its execution restarts elevated:
// the elevated restart then believes a record the person's side kept, looked up in the hive of
// the shell's user, and only that way; an unelevated one has only its own side.
TEST_F(RestartBinding, AnElevatedRestartBelievesThePersonsSideThroughTheShellsUser)
{
    ImportPatch shell(GetModuleHandle(NULL), "USER32.dll", "GetShellWindow", (const void *)PlayedGetShellWindow);
    ASSERT_TRUE(shell.Applied());
    playedShell = GetDesktopWindow();
    std::string person = Bound(false);
    std::string changed = Bound(false);
    std::string noShell = Bound(false);
    std::string machine = Bound(true);
    ASSERT_FALSE(person.empty() || changed.empty() || noShell.empty() || machine.empty());
    changed[changed.find("Pakrel232")] = 'Q';
    EXPECT_EQ(Use(person, true), BINDING_UNKNOWN) << "without the person's side, its own alone";
    person = Bound(false);
    EXPECT_EQ(Use(person, true, OpenPersonBindingKey), BINDING_HOLDS);
    EXPECT_EQ(Use(person, true, OpenPersonBindingKey), BINDING_UNKNOWN) << "used up";
    EXPECT_EQ(Use(changed, true, OpenPersonBindingKey), BINDING_CHANGED);
    EXPECT_EQ(Use(machine, false, OpenPersonBindingKey), BINDING_UNKNOWN) << "an unelevated restart, the machine's record";
    playedShell = NULL;
    EXPECT_EQ(Use(noShell, true, OpenPersonBindingKey), BINDING_UNKNOWN) << "no shell: no person";
    EXPECT_EQ(Use(noShell, false), BINDING_HOLDS) << "still kept on the person's own side";
}

TEST_F(RestartBinding, TheMachinesKeyGrantsSystemAndAdministratorsAlone)
{
    // A key made earlier with everybody's rights gets the protected DACL at the next closing.
    HKEY made = NULL;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, RESTART_BINDING_KEY, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &made, NULL), ERROR_SUCCESS);
    PSECURITY_DESCRIPTOR open = NULL;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;OICI;KA;;;WD)", SDDL_REVISION_1, &open, NULL));
    EXPECT_EQ(RegSetKeySecurity(made, DACL_SECURITY_INFORMATION, open), ERROR_SUCCESS);
    LocalFree(open);
    RegCloseKey(made);

    ASSERT_FALSE(Bound(true).empty());
    HKEY key = NULL;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, RESTART_BINDING_KEY, 0, READ_CONTROL, &key), ERROR_SUCCESS);
    BYTE room[1024];
    DWORD size = sizeof room;
    ASSERT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, (PSECURITY_DESCRIPTOR)room, &size), ERROR_SUCCESS);
    RegCloseKey(key);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl((PSECURITY_DESCRIPTOR)room, &control, &revision));
    EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "the DACL is inherited from the key above";
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = NULL;
    ASSERT_TRUE(GetSecurityDescriptorDacl((PSECURITY_DESCRIPTOR)room, &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl != NULL) << "no DACL: everybody may write";
    std::vector<std::string> granted;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE *ace = NULL;
        ASSERT_TRUE(GetAce(dacl, i, (void **)&ace));
        ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        LPWSTR sid = NULL;
        ASSERT_TRUE(ConvertSidToStringSidW((PSID)&ace->SidStart, &sid));
        char line[160];
        wsprintfA(line, "%ls %08lX", sid, (unsigned long)ace->Mask);
        LocalFree(sid);
        granted.push_back(line);
    }
    EXPECT_EQ(granted, (std::vector<std::string>{ "S-1-5-18 000F003F", "S-1-5-32-544 000F003F" }));
}

// ---- chkpk2's command line

TEST(CommandLine, SplitAsTheCRuntimeSplitsIt)
{
    struct Case {
        const wchar_t *line;
        std::vector<std::wstring> arguments;
    };
    const Case cases[] = {
        { L"chkpk2", {} },
        { L"chkpk2 running", { L"running" } },
        { L"\"C:\\Program Files\\chkpk2.exe\" users 0", { L"users", L"0" } },
        { L"chkpk2   close\t--quiet  ", { L"close", L"--quiet" } },
        { L"chkpk2 users \"C:\\Pakrel 2\"", { L"users", L"C:\\Pakrel 2" } },
        { L"chkpk2 a\\\\\"b c\"", { L"a\\b c" } },          // 2n backslashes: n, and the quote opens
        { L"chkpk2 a\\\\\\\"b", { L"a\\\"b" } },             // 2n+1: n, and a quote of the argument
        { L"chkpk2 C:\\a\\b", { L"C:\\a\\b" } },             // other backslashes are themselves
        { L"chkpk2 \"a\"\"b\"", { L"a\"b" } },               // two quotes inside are one
        { L"chkpk2 \"\"", { L"" } },                         // an empty argument
        { L"chkpk2 \"unclosed arg", { L"unclosed arg" } },
    };
    for (const Case &c : cases) {
        Arguments arguments;
        ASSERT_TRUE(SplitCommandLine(c.line, &arguments));
        std::vector<std::wstring> got(arguments.items, arguments.items + arguments.count);
        EXPECT_EQ(got, c.arguments) << "line: " << std::string(c.line, c.line + lstrlenW(c.line));
        EXPECT_FALSE(arguments.tooMany);
        FreeArguments(&arguments);
    }
    Arguments many;
    ASSERT_TRUE(SplitCommandLine(L"chkpk2 1 2 3 4 5 6 7 8 9", &many));
    EXPECT_TRUE(many.tooMany);
    FreeArguments(&many);
}

} // namespace
