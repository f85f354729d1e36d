// The fixture of a test that starts stand-in copies of Pakrel2: no copy of another test is on the
// screen before or after it, and each copy logs to a file in the test's own scratch folder.
#ifndef CHKPK2_TEST_STAND_IN_TEST_H
#define CHKPK2_TEST_STAND_IN_TEST_H

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#include "support/scratch_folder.h"
#include "support/stand_in.h"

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

    ScratchFolder folder_;
};

#endif
