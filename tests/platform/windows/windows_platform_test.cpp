// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/platform.h"

#include "platform/random_source.h"
#include "platform/system_proxy.h"
#include "platform/windows/wininet_transfer.h"

#include <gtest/gtest.h>

namespace tamberly {
namespace {

// Builds a platform around a transfer the test made itself, then around none, and checks which
// proxy place, transfer and random source each one offers.
TEST(WindowsPlatform, IsTheInternetSettingsTheShellWinInetAndTheClock) {
    auto transfer = std::make_unique<WinInetTransfer>();
    // The raw pointer is taken before the unique_ptr is moved into createPlatform, so the test can
    // later check that the platform kept this very object.
    HttpTransfer* windowsOwn = transfer.get();
    const std::unique_ptr<Platform> platform = createPlatform({"C:\\ignored", true, std::move(transfer)});
    EXPECT_EQ(platform->systemProxy().places(), std::vector<std::string>{"the Internet Settings"});
    EXPECT_EQ(&platform->transfer(), windowsOwn) << "the window's transfer, with its keys";
    EXPECT_FALSE(platform->transfer().busy());
    // After a reseed from the clock, one draw must fall in the half-open range [0, 1).
    platform->random().reseedFromClock();
    const double draw = platform->random().next();
    EXPECT_GE(draw, 0.0);
    EXPECT_LT(draw, 1.0);

    // With an empty config no transfer is passed in, so the dynamic_cast checks that the platform
    // built a WinInetTransfer of its own.
    const std::unique_ptr<Platform> bare = createPlatform({});
    EXPECT_NE(dynamic_cast<WinInetTransfer*>(&bare->transfer()), nullptr) << "one of its own when given none";
}

} // namespace
} // namespace tamberly
