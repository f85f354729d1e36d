// The registered folder on 64-bit Windows, where the library, a 32-bit program, has the 32-bit
// view of the local machine's registry as its own: the registration is looked for there, then
// in the 64-bit view (where a 64-bit installer writes it), then under the current user (where
// an installation for one user is registered). The first that holds a folder is used; the
// later ones are only read, never created. The views are laid out as Windows keeps them by
// patching the library's registry opens (support/registry_views.h), under a ledger that counts
// every key against its close.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "support/library.h"
#include "support/platform_ledger.h"
#include "support/registry_fixture.h"
#include "support/registry_views.h"
#include "support/scratch_folder.h"
#include "support/var_table.h"

namespace {

// The three places, in the order the library looks at them.
enum Place { OWN_VIEW, WIDE_VIEW, CURRENT_USER, PLACE_COUNT, NO_PLACE = -1 };

struct PlaceKey {
    const char *title;
    HKEY root;
    const char *stored;
    REGSAM asked; // the only access a look that never creates may ask for
};

const PlaceKey PLACES[PLACE_COUNT] = {
    { "the 32-bit view", HKEY_LOCAL_MACHINE, TEST_APP_PATHS_32_BIT_VIEW, 0 },
    { "the 64-bit view", HKEY_LOCAL_MACHINE, TEST_APP_PATHS_64_BIT_VIEW, KEY_WOW64_64KEY | KEY_QUERY_VALUE },
    { "the current user", HKEY_CURRENT_USER, TEST_APP_PATHS_USER_KEY, KEY_QUERY_VALUE },
};

// What a place holds.
enum Held {
    NO_KEY,
    NO_VALUE,
    EMPTY_VALUE,
    FOLDER,            // its own installation, with a trailing backslash
    TOO_LONG_TO_READ,  // 300 characters: more than the read takes
    TOO_LONG_FOR_SLOT, // 200 characters: read whole, but more than PK2DIR's slot holds
};

const DWORD VALUE_WIDTH = 128;

struct ViewsCase {
    const char *title;
    Held held[PLACE_COUNT];
    Place used;   // whose folder PK2DIR becomes; NO_PLACE: empty
    Place lastLook; // the last place looked at
    bool standardUser;
};

const ViewsCase CASES[] = {
    { "the 32-bit view alone", { FOLDER, NO_KEY, NO_KEY }, OWN_VIEW, OWN_VIEW, false },
    { "the 32-bit view before the 64-bit one", { FOLDER, FOLDER, NO_KEY }, OWN_VIEW, OWN_VIEW, false },
    { "the 32-bit view before the current user's", { FOLDER, NO_KEY, FOLDER }, OWN_VIEW, OWN_VIEW, false },
    { "the 32-bit view before both", { FOLDER, FOLDER, FOLDER }, OWN_VIEW, OWN_VIEW, false },
    { "no 32-bit key: the 64-bit view", { NO_KEY, FOLDER, NO_KEY }, WIDE_VIEW, WIDE_VIEW, false },
    { "no 32-bit value: the 64-bit view before the current user's", { NO_VALUE, FOLDER, FOLDER }, WIDE_VIEW,
      WIDE_VIEW, false },
    { "an empty 32-bit value: the 64-bit view", { EMPTY_VALUE, FOLDER, NO_KEY }, WIDE_VIEW, WIDE_VIEW, false },
    { "neither view: the current user's", { NO_KEY, NO_KEY, FOLDER }, CURRENT_USER, CURRENT_USER, false },
    { "neither view has a value: the current user's", { NO_VALUE, EMPTY_VALUE, FOLDER }, CURRENT_USER,
      CURRENT_USER, false },
    { "none anywhere: empty, and nothing created but the 32-bit key", { NO_KEY, NO_KEY, NO_KEY }, NO_PLACE,
      CURRENT_USER, false },
    { "an empty value everywhere", { EMPTY_VALUE, EMPTY_VALUE, EMPTY_VALUE }, NO_PLACE, CURRENT_USER, false },
    // A folder that cannot be used whole ends the looks: a later registration may be another
    // installation.
    { "the 32-bit folder too long to read: no later look", { TOO_LONG_TO_READ, FOLDER, FOLDER }, NO_PLACE,
      OWN_VIEW, false },
    { "the 32-bit folder too long for the slot: no later look", { TOO_LONG_FOR_SLOT, FOLDER, FOLDER }, NO_PLACE,
      OWN_VIEW, false },
    { "the 64-bit folder too long for the slot: not the current user's", { NO_KEY, TOO_LONG_FOR_SLOT, FOLDER },
      NO_PLACE, WIDE_VIEW, false },
    // A standard user may create nothing under the local machine and reads all the same.
    { "standard user, the 32-bit view", { FOLDER, FOLDER, NO_KEY }, OWN_VIEW, OWN_VIEW, true },
    { "standard user, no 32-bit key: the 64-bit view", { NO_KEY, FOLDER, FOLDER }, WIDE_VIEW, WIDE_VIEW, true },
    { "standard user, neither view: the current user's", { NO_KEY, NO_KEY, FOLDER }, CURRENT_USER, CURRENT_USER,
      true },
};

class RegistrationViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(Chkpk2(), (HMODULE)NULL);
        RegistryViews::RemoveAll();
        for (int place = 0; place < PLACE_COUNT; ++place) {
            registrations_[place].reset(new Registration(PLACES[place].root, PLACES[place].stored, TEST_STORED_VIEW));
            apps_[place].reset(new ScratchFolder());
            users_[place] = AddKeyedUser(*apps_[place], &keys_, std::string("VIEW") + std::to_string(place));
        }
    }

    void TearDown() override
    {
        for (std::unique_ptr<Registration> &registration : registrations_)
            registration.reset();
        RegistryViews::RemoveAll();
    }

    void Lay(Place place, Held held)
    {
        Registration &registration = *registrations_[place];
        switch (held) {
        case NO_KEY:
            registration.RemoveKey();
            break;
        case NO_VALUE:
            registration.SetPath("");
            registration.RemovePath();
            break;
        case EMPTY_VALUE:
            registration.SetPath("");
            break;
        case FOLDER:
            registration.SetPath(apps_[place]->Path() + "\\");
            break;
        case TOO_LONG_TO_READ:
            registration.SetPath("C:\\" + std::string(297, 'R'));
            break;
        case TOO_LONG_FOR_SLOT:
            registration.SetPath("C:\\" + std::string(197, 'S'));
            break;
        }
    }

    std::unique_ptr<Registration> registrations_[PLACE_COUNT];
    std::unique_ptr<ScratchFolder> apps_[PLACE_COUNT];
    std::string users_[PLACE_COUNT];
    UserKeys keys_;
};

// The three places are three keys: a value written in one is not seen in the others.
TEST_F(RegistrationViews, ThePlacesAreApart)
{
    for (int place = 0; place < PLACE_COUNT; ++place)
        Lay((Place)place, FOLDER);
    for (int place = 0; place < PLACE_COUNT; ++place) {
        HKEY key = NULL;
        ASSERT_EQ(RegOpenKeyExA(PLACES[place].root, PLACES[place].stored, 0, KEY_READ | TEST_STORED_VIEW, &key),
            ERROR_SUCCESS);
        char value[MAX_PATH] = "";
        DWORD size = sizeof value - 1;
        EXPECT_EQ(RegQueryValueExA(key, "Path", NULL, NULL, (BYTE *)value, &size), ERROR_SUCCESS);
        RegCloseKey(key);
        EXPECT_EQ(std::string(value), apps_[place]->Path() + "\\") << PLACES[place].title;
    }
}

TEST_F(RegistrationViews, TheFirstPlaceThatHoldsAFolderIsUsed)
{
    for (const ViewsCase &c : CASES) {
        SCOPED_TRACE(c.title);
        bool existed[PLACE_COUNT];
        for (int place = 0; place < PLACE_COUNT; ++place) {
            Lay((Place)place, c.held[place]);
            existed[place] = registrations_[place]->Exists();
        }

        PlatformLedger ledger;
        ledger.standardUser = c.standardUser;
        VarTable table("USERLIST", 8, 32, VALUE_WIDTH);
        table.Add("PK2DIR", "0");
        std::vector<RegistryOpen> opens;
        {
            LedgerScope scope(Chkpk2(), &ledger);
            RegistryViews views(Chkpk2());
            ASSERT_TRUE(views.Applied());
            EXPECT_EQ(CallLoadUserList(table), 0);
            opens = views.Opens();
        }
        EXPECT_TRUE(ledger.Balanced()) << ledger.Describe();
        EXPECT_TRUE(table.Intact());

        if (c.used == NO_PLACE) {
            EXPECT_EQ(table.Get("PK2DIR"), "");
        } else {
            EXPECT_EQ(table.Get("PK2DIR"), apps_[c.used]->Path()) << "the folder of " << PLACES[c.used].title;
            EXPECT_EQ(table.Get("USERLIST"), users_[c.used]);
        }

        // The places are looked at in their order, up to the one that decides, and only the
        // library's own view is ever opened to be created.
        std::vector<int> looked;
        for (const RegistryOpen &open : opens) {
            int place = NO_PLACE;
            for (int p = 0; p < PLACE_COUNT; ++p) {
                if (open.root == PLACES[p].root && lstrcmpiA(open.stored.c_str(), PLACES[p].stored) == 0)
                    place = p;
            }
            if (place == NO_PLACE)
                continue; // a user's key
            if (looked.empty() || looked.back() != place)
                looked.push_back(place);
            if (place != OWN_VIEW) {
                EXPECT_FALSE(open.creates) << PLACES[place].title << " opened to be created";
                EXPECT_EQ(open.access, PLACES[place].asked) << PLACES[place].title;
            }
        }
        std::vector<int> order;
        for (int place = 0; place <= c.lastLook; ++place)
            order.push_back(place);
        EXPECT_EQ(looked, order);

        // Nothing comes into being but the library's own registration, empty, where the user
        // may create it.
        EXPECT_EQ(registrations_[OWN_VIEW]->Exists(), existed[OWN_VIEW] || !c.standardUser);
        EXPECT_EQ(registrations_[WIDE_VIEW]->Exists(), existed[WIDE_VIEW]);
        EXPECT_EQ(registrations_[CURRENT_USER]->Exists(), existed[CURRENT_USER]);
    }
}

} // namespace
