// The script's variable table as LoadUserList reads and writes it: keys between percent signs
// compared case-sensitively, the lower of two equal keys, new variables after the last in use,
// full tables, slot widths too small for a key or a value, and counts the table cannot hold.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

#include "support/library.h"
#include "support/registry_fixture.h"
#include "support/scratch_folder.h"
#include "support/var_table.h"

namespace {

// In slot texts: "@" stands for the application folder and "$" for its one user. An expected
// value "?" is any value that does not name that user.
struct Slot {
    DWORD index;
    std::string name;
    std::string value;
};

struct VarCase {
    const char *title;
    const char *param;
    DWORD maxVars;
    DWORD nameWidth;
    std::vector<Slot> before;   // slots written before the call
    DWORD varCount;             // VarCount before the call
    std::vector<Slot> after;    // every slot the call changes, as it leaves them
    DWORD varCountAfter;
};

const std::string P30(30, 'X');
const std::string P29(29, 'X');

const VarCase CASES[] = {
    { "empty table: PK2DIR absent and not added", "USERLIST", 4, 32, {}, 0,
      { { 0, "%USERLIST%", "?" }, { 1, "%FIRSTUSER%", "?" } }, 2 },
    { "%pk2dir% is another variable", "USERLIST", 4, 32, { { 0, "%pk2dir%", "@" } }, 1,
      { { 1, "%USERLIST%", "?" }, { 2, "%FIRSTUSER%", "?" } }, 3 },
    { "a bare name never matches", "USERLIST", 4, 32, { { 0, "PK2DIR", "@" } }, 1,
      { { 1, "%USERLIST%", "?" }, { 2, "%FIRSTUSER%", "?" } }, 3 },
    { "one percent sign never matches", "USERLIST", 4, 32, { { 0, "%PK2DIR", "@" }, { 1, "PK2DIR%", "@" } }, 2,
      { { 2, "%USERLIST%", "?" }, { 3, "%FIRSTUSER%", "?" } }, 4 },
    { "new variables after the last in use", "USERLIST", 6, 32,
      { { 0, "%A%", "1" }, { 1, "%PK2DIR%", "@" }, { 2, "%B%", "2" } }, 3,
      { { 3, "%USERLIST%", "$" }, { 4, "%FIRSTUSER%", "$" } }, 5 },
    { "keys beyond VarCount are not variables", "USERLIST", 6, 32,
      { { 0, "%PK2DIR%", "@" }, { 3, "%USERLIST%", "stale" }, { 4, "%PK2DIR%", "0" } }, 1,
      { { 1, "%USERLIST%", "$" }, { 2, "%FIRSTUSER%", "$" } }, 3 },
    { "two PK2DIR: the lower is read and written", "USERLIST", 6, 32,
      { { 0, "%PK2DIR%", "0" }, { 1, "%PK2DIR%", "C:\\nowhere" } }, 2,
      { { 0, "%PK2DIR%", "@" }, { 2, "%USERLIST%", "$" }, { 3, "%FIRSTUSER%", "$" } }, 4 },
    { "two PK2DIR: the lower names no folder", "USERLIST", 6, 32,
      { { 0, "%PK2DIR%", "C:\\nowhere" }, { 1, "%PK2DIR%", "@" } }, 2, {}, 2 },
    { "two lists: the lower is written", "USERLIST", 6, 32,
      { { 0, "%PK2DIR%", "@" }, { 1, "%USERLIST%", "a" }, { 2, "%USERLIST%", "b" } }, 3,
      { { 1, "%USERLIST%", "$" }, { 3, "%FIRSTUSER%", "$" } }, 4 },
    { "full table: the existing list is updated, FIRSTUSER dropped", "USERLIST", 2, 32,
      { { 0, "%PK2DIR%", "@" }, { 1, "%USERLIST%", "old" } }, 2, { { 1, "%USERLIST%", "$" } }, 2 },
    { "full table: the existing FIRSTUSER is updated, the list dropped", "USERLIST", 2, 32,
      { { 0, "%PK2DIR%", "@" }, { 1, "%FIRSTUSER%", "old" } }, 2, { { 1, "%FIRSTUSER%", "$" } }, 2 },
    { "room for one: the list gets it", "USERLIST", 2, 32, { { 0, "%PK2DIR%", "@" } }, 1,
      { { 1, "%USERLIST%", "$" } }, 2 },
    { "full table: PK2DIR is still written back", "USERLIST", 1, 32, { { 0, "%PK2DIR%", "0" } }, 1,
      { { 0, "%PK2DIR%", "@" } }, 1 },
    { "VarCount above MaxVars: the table is full", "USERLIST", 3, 32, { { 0, "%PK2DIR%", "0" } }, 70000,
      { { 0, "%PK2DIR%", "@" } }, 70000 },
    { "VarCount of 2^32 - 1", "USERLIST", 3, 32, { { 0, "%PK2DIR%", "0" } }, 0xFFFFFFFF,
      { { 0, "%PK2DIR%", "@" } }, 0xFFFFFFFF },
    { "Param names the list unchanged", "userList", 4, 32, { { 0, "%PK2DIR%", "@" }, { 1, "%USERLIST%", "x" } }, 2,
      { { 2, "%userList%", "$" }, { 3, "%FIRSTUSER%", "$" } }, 4 },
    { "Param with a space", "My List", 4, 32, { { 0, "%PK2DIR%", "@" } }, 1,
      { { 1, "%My List%", "$" }, { 2, "%FIRSTUSER%", "$" } }, 3 },
    { "Param of 29 characters is stored", P29.c_str(), 4, 32, { { 0, "%PK2DIR%", "@" } }, 1,
      { { 1, "%" + P29 + "%", "$" }, { 2, "%FIRSTUSER%", "$" } }, 3 },
    { "Param of 30 characters is never stored", P30.c_str(), 4, 64, { { 0, "%PK2DIR%", "@" } }, 1,
      { { 1, "%FIRSTUSER%", "$" } }, 2 },
    { "name slots of 9 bytes: only keys of 8 characters fit", "L", 4, 9, { { 0, "%PK2DIR%", "0" } }, 1,
      { { 0, "%PK2DIR%", "@" }, { 1, "%L%", "$" } }, 2 },
    { "name slots of 8 bytes: %PK2DIR% cannot be a key", "L", 4, 8, { { 0, "%PK2DIR%", "@" } }, 1,
      { { 1, "%L%", "?" } }, 2 },
    { "a key filling its slot without a terminator", "L", 4, 12, { { 0, "%PK2DIR%abcd", "@" } }, 1,
      { { 1, "%L%", "?" }, { 2, "%FIRSTUSER%", "?" } }, 3 },
};

std::string Expand(const std::string &text, const std::string &app, const std::string &user)
{
    std::string out;
    for (char c : text)
        out += c == '@' ? app : c == '$' ? user : std::string(1, c);
    return out;
}

class ScriptVars : public ::testing::Test {
protected:
    void SetUp() override
    {
        user_ = AddKeyedUser(app_, &keys_, "SVUSER");
        registration_.SetPath(app_.Path() + "\\");
        // An absent PK2DIR searches the Users folder at the root of the current drive: C:, whose
        // root holds one, and never this program's user.
        GetCurrentDirectoryA(sizeof saved_, saved_);
        SetCurrentDirectoryA(app_.Path().c_str());
    }
    void TearDown() override { SetCurrentDirectoryA(saved_); }

    char saved_[MAX_PATH];

    Registration registration_;
    ScratchFolder app_;
    UserKeys keys_;
    std::string user_;
};

TEST_F(ScriptVars, LoadUserListReadsAndWritesTheTableByItsRules)
{
    for (const VarCase &c : CASES) {
        SCOPED_TRACE(c.title);
        VarTable table(c.param, c.maxVars, c.nameWidth);
        for (const Slot &slot : c.before) {
            table.WriteName(slot.index, slot.name);
            table.WriteValue(slot.index, Expand(slot.value, app_.Path(), user_));
        }
        table.Params()->VarCount = c.varCount;
        table.Snapshot();
        DWORD start = GetTickCount();
        EXPECT_EQ(CallLoadUserList(table), 0);
        EXPECT_LT(GetTickCount() - start, 5000u);
        EXPECT_EQ(table.Params()->VarCount, c.varCountAfter);
        std::set<DWORD> expected;
        for (const Slot &slot : c.after) {
            expected.insert(slot.index);
            EXPECT_EQ(table.Name(slot.index), slot.name) << "slot " << slot.index;
            std::string value = table.Value(slot.index);
            if (slot.value == "?")
                EXPECT_EQ(value.find(user_), std::string::npos) << "slot " << slot.index;
            else
                EXPECT_EQ(value, Expand(slot.value, app_.Path(), user_)) << "slot " << slot.index;
        }
        EXPECT_EQ(table.Changed(), expected) << "slots other than these changed, or these did not";
        EXPECT_TRUE(table.Intact());
    }
}

TEST_F(ScriptVars, RegisteredFolderTooLongForItsSlotGivesTheEmptyFolder)
{
    // The registered folder is written back whole or not at all: cut to a slot too narrow for
    // it, it would name another folder, which the script would then search. The list is of the
    // folder PK2DIR names, the empty one being the root of the current drive.
    const std::string folder = app_.Path();
    ASSERT_GT(folder.size(), 20u);
    const DWORD fits = (DWORD)folder.size() + 1; // the folder and its terminator
    struct SlotCase {
        DWORD width;
        bool trailingBackslash; // registered with one, which is dropped before it is written
        bool whole;
    };
    const SlotCase cases[] = {
        { fits, true, true }, { fits - 1, true, false }, { fits, false, true }, { fits - 1, false, false },
        { fits + 1, true, true }, { 2, true, false }, { 10, true, false }, { 4096, false, true },
    };
    for (const SlotCase &c : cases) {
        SCOPED_TRACE("value width " + std::to_string(c.width) +
            (c.trailingBackslash ? ", registered with a backslash" : ""));
        registration_.SetPath(folder + (c.trailingBackslash ? "\\" : ""));
        VarTable narrow("L", 4, 32, c.width);
        narrow.Add("PK2DIR", "0");
        EXPECT_EQ(CallLoadUserList(narrow), 0);
        EXPECT_EQ(narrow.Value(0), c.whole ? folder : "");
        if (c.whole)
            EXPECT_EQ(narrow.Get("L"), user_);
        else
            EXPECT_EQ(narrow.Get("L").find(user_), std::string::npos) << narrow.Get("L");
        EXPECT_TRUE(narrow.Intact());
    }
}

TEST_F(ScriptVars, VariablesBeyondIndex65535AreFoundAndAdded)
{
    const DWORD count = 70000;
    VarTable table("USERLIST", count + 2, 12, 256);
    for (DWORD i = 0; i + 1 < count; ++i) {
        table.WriteName(i, "%V" + std::to_string(i) + "%");
        table.WriteValue(i, "v");
    }
    table.WriteName(count - 1, "%PK2DIR%");
    table.WriteValue(count - 1, "0");
    table.Params()->VarCount = count;
    table.Snapshot();
    EXPECT_EQ(CallLoadUserList(table), 0);
    EXPECT_EQ(table.Params()->VarCount, count + 2);
    EXPECT_EQ(table.Value(count - 1), app_.Path());
    EXPECT_EQ(table.Name(count), "%USERLIST%");
    EXPECT_EQ(table.Value(count), user_);
    EXPECT_EQ(table.Name(count + 1), "%FIRSTUSER%");
    EXPECT_EQ(table.Changed(), (std::set<DWORD>{ count - 1, count, count + 1 }));
    EXPECT_TRUE(table.Intact());
}

int CallLoadUserListOn(CallParams *params)
{
    return Chkpk2Export("LoadUserList")(params);
}

// Tables that end where readable memory ends: reading past a slot faults at once.
class FencedTables {
public:
    FencedTables(DWORD maxVars, DWORD nameWidth, DWORD valueWidth)
        : block_("L"), names_(Fenced((size_t)maxVars * nameWidth)), values_(Fenced((size_t)maxVars * valueWidth))
    {
        CallParams *p = block_.Params();
        p->MaxVars = maxVars;
        p->NameWidth = nameWidth;
        p->ValueWidth = valueWidth;
        p->VarCount = maxVars;
        p->VarNames = names_;
        p->VarValues = values_;
    }
    ~FencedTables()
    {
        VirtualFree(base_[0], 0, MEM_RELEASE);
        VirtualFree(base_[1], 0, MEM_RELEASE);
    }
    CallParams *Params() { return block_.Params(); }
    char *Name(DWORD i) { return names_ + (size_t)i * block_.Params()->NameWidth; }
    char *Value(DWORD i) { return values_ + (size_t)i * block_.Params()->ValueWidth; }

private:
    char *Fenced(size_t bytes)
    {
        const size_t page = 4096, pages = (bytes + page - 1) / page;
        char *base = (char *)VirtualAlloc(NULL, (pages + 1) * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        DWORD old = 0;
        VirtualProtect(base + pages * page, page, PAGE_NOACCESS, &old);
        base_[base_[0] == NULL ? 0 : 1] = base;
        return base + pages * page - bytes;
    }

    CallBlock block_;
    void *base_[2] = { NULL, NULL };
    char *names_;
    char *values_;
};

// A read past the fence ends the program at once with a clear line, rather than waiting on the
// platform's crash handling.
LONG WINAPI ReportFault(EXCEPTION_POINTERS *info)
{
    fprintf(stderr, "FAULT: exception 0x%08lX at %p: the call read outside the slots\n",
        info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

TEST_F(ScriptVars, SlotsWithoutTerminatorsAreNeverReadPast)
{
    LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(ReportFault);
    {
        // The last name slot holds no terminator: it is no key, and PK2DIR is absent.
        FencedTables tables(2, 16, 64);
        memcpy(tables.Name(0), "%A%", 4);
        memcpy(tables.Value(0), "a", 2);
        memcpy(tables.Name(1), "%PK2DIR%XXXXXXXX", 16);
        memcpy(tables.Value(1), "0", 2);
        EXPECT_EQ(CallLoadUserListOn(tables.Params()), 0);
        EXPECT_EQ(memcmp(tables.Value(1), "0", 2), 0) << "not taken for PK2DIR";
    }
    {
        // PK2DIR's value fills the last value slot without a terminator: no folder to search.
        FencedTables tables(2, 16, 64);
        memcpy(tables.Name(0), "%L%", 4);
        memcpy(tables.Value(0), "old", 4);
        memcpy(tables.Name(1), "%PK2DIR%", 9);
        memset(tables.Value(1), 'Q', 64);
        memcpy(tables.Value(1), "C:\\", 3);
        EXPECT_EQ(CallLoadUserListOn(tables.Params()), 0);
        EXPECT_EQ(memcmp(tables.Value(0), "old", 4), 0);
        EXPECT_EQ(tables.Params()->VarCount, 2u);
    }
    SetUnhandledExceptionFilter(previous);
}

} // namespace
