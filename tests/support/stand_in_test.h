// The fixture of a test that starts stand-in copies of Pakrel2: no copy of another test is on the
// screen before or after it, and each copy logs to a file in the test's own scratch folder.
#ifndef CHKPK2_TEST_STAND_IN_TEST_H
#define CHKPK2_TEST_STAND_IN_TEST_H

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#include "support/running_call.h"
#include "support/scratch_folder.h"
#include "support/stand_in.h"

// The longest a call may take after OK for a copy that refuses or does not answer: the library
// gives up on such a copy after a few seconds.
const DWORD CLOSING_BOUND_MS = 9000;

// What a script may wait, past a bound or an answer, for the call to come back.
const DWORD PROMPTLY_MS = 1000;

class StandInTest : public ::testing::Test {
protected:
    void SetUp() override { EndStrayStandIns(); }
    void TearDown() override { EndStrayStandIns(); }

    // Starts a copy in the given mode, logging to NAME.log; its window must come up.
    std::unique_ptr<StandIn> Start(const std::string &mode, const std::string &name, const std::string &options = "",
                                   DWORD lifetimeMs = 60000)
    {
        std::unique_ptr<StandIn> copy(new StandIn(mode, folder_.Path() + "\\" + name + ".log", lifetimeMs, options));
        EXPECT_NE(copy->Window(), (HWND)NULL) << "the stand-in copy " << name << " did not come up";
        return copy;
    }

    // Starts a copy anywhere (another desktop, another file name, no window); it must log its
    // start.
    std::unique_ptr<StandIn> StartAt(const StandInPlace &place, const std::string &mode, const std::string &name,
                                     const std::string &options = "", DWORD lifetimeMs = 60000)
    {
        std::unique_ptr<StandIn> copy(new StandIn(place, mode, folder_.Path() + "\\" + name + ".log", lifetimeMs, options));
        EXPECT_TRUE(copy->Started()) << "the stand-in copy " << name << " did not start";
        return copy;
    }

    // Opens the call's dialog and chooses OK, as the person at the screen does with Enter.
    void OpenAndChooseOk(RunningCall &call)
    {
        ASSERT_NE(call.WaitForDialog(), (HWND)NULL);
        call.PressKey(VK_RETURN);
    }

    // After OK, once the closing has left a copy running and the dialog tells of it: chooses
    // Exit there, as a person does who leaves the copy as it is. False when the told face did
    // not come within ms, or the call ended without it.
    static bool ExitOnceTold(RunningCall &call, DWORD ms)
    {
        bool told = WaitUntil([&] { return call.Wait(0) || call.Heading() == "Pakrel2 Is Still Running"; }, ms) &&
                    !call.Wait(0);
        if (told)
            call.ClickButton(IDCANCEL);
        return told;
    }

    ScratchFolder folder_;
};

#endif
