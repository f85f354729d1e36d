// The registered folder read by a standard user: the ledger refuses every open of the
// registration under HKEY_LOCAL_MACHINE that asks for a right to change it or would create it,
// as Windows refuses a user without elevation, and lets reading through.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "support/library.h"
#include "support/platform_ledger.h"
#include "support/registry_fixture.h"
#include "support/scratch_folder.h"
#include "support/var_table.h"

namespace {

enum RegistrationState { FOLDER_REGISTERED, PATH_MISSING, KEY_MISSING };

struct StandardUserCase {
    const char *title;
    RegistrationState registration;
    bool folderWritten; // PK2DIR becomes the registered folder, else empty
};

const StandardUserCase CASES[] = {
    { "registered folder with a trailing backslash", FOLDER_REGISTERED, true },
    { "registration without a Path value", PATH_MISSING, false },
    { "no registration: it is not created", KEY_MISSING, false },
};

TEST(StandardUser, ReadsTheRegisteredFolderWithoutTheRightToChangeIt)
{
    Registration registration;
    ScratchFolder app;
    UserKeys keys;
    std::string user = AddKeyedUser(app, &keys, "STDUSER");
    for (const StandardUserCase &c : CASES) {
        SCOPED_TRACE(c.title);
        switch (c.registration) {
        case FOLDER_REGISTERED:
            registration.SetPath(app.Path() + "\\");
            break;
        case PATH_MISSING:
            registration.SetPath("");
            registration.RemovePath();
            break;
        case KEY_MISSING:
            registration.RemoveKey();
            break;
        }
        PlatformLedger ledger;
        ledger.standardUser = true;
        VarTable table("USERLIST", 8);
        table.Add("PK2DIR", "0");
        {
            LedgerScope scope(Chkpk2(), &ledger);
            EXPECT_EQ(CallLoadUserList(table), 0);
        }
        EXPECT_GE(ledger.calls[CALL_REG_CREATE_KEY_EX], 1) << "the open with every right comes first";
        EXPECT_TRUE(ledger.Balanced()) << ledger.Describe();
        EXPECT_EQ(Registration::KeyExists(), c.registration != KEY_MISSING);
        if (c.folderWritten) {
            EXPECT_EQ(table.Get("PK2DIR"), app.Path());
            EXPECT_EQ(table.Get("USERLIST"), user);
            EXPECT_EQ(table.Get("FIRSTUSER"), user);
        } else {
            // The empty folder, as for a registration that cannot be read: the search then runs
            // at the root of the current drive.
            EXPECT_EQ(table.Get("PK2DIR"), "");
        }
        EXPECT_TRUE(table.Intact());
    }
}

} // namespace
