// SPDX-License-Identifier: GPL-3.0-or-later
// The per-user folders every Linux piece and the list server take from one place.
#include "platform/linux/user_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <pwd.h>
#include <unistd.h>

namespace tamberly {
namespace {

// Puts HOME and XDG_DATA_HOME back as they were.
class UserPathsTest : public ::testing::Test {
protected:
    // Restores all three variables the tests touch, XDG_CACHE_HOME included, so one test's
    // environment never leaks into the next.
    void TearDown() override {
        restore("HOME", m_home);
        restore("XDG_DATA_HOME", m_data);
        restore("XDG_CACHE_HOME", m_cache);
    }
    // An empty optional unsets the variable rather than setting it empty, because the cases below
    // treat unset and empty differently.
    static void put(const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

private:
    static std::optional<std::string> saved(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value) { put(name, value); }
    // Default member initializers run when the fixture is built, before the test body changes
    // anything, so these hold the values from outside the test.
    std::optional<std::string> m_home = saved("HOME");
    std::optional<std::string> m_data = saved("XDG_DATA_HOME");
    std::optional<std::string> m_cache = saved("XDG_CACHE_HOME");
};

TEST_F(UserPathsTest, BaseFolderFromTheVariableOrUnderHome) {
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    const std::string accountHome = pw->pw_dir;
    struct Case {
        std::optional<std::string> home;
        std::optional<std::string> data;
        std::string expected;
    };
    // An absolute XDG_DATA_HOME wins; an unset, empty or relative one falls back to HOME plus the
    // suffix; an unset or empty HOME falls back to the account's home from the password database.
    const Case cases[] = {
        {"/home/u", "/srv/data", "/srv/data"},
        {"/home/u", std::nullopt, "/home/u/.local/share"},
        {"/home/u", "", "/home/u/.local/share"},
        {"/home/u", "relative/data", "/home/u/.local/share"}, // a relative value is invalid
        {std::nullopt, std::nullopt, accountHome + "/.local/share"},
        {"", std::nullopt, accountHome + "/.local/share"},
        {std::nullopt, "/srv/data", "/srv/data"},
    };
    for (const auto& c : cases) {
        put("HOME", c.home);
        put("XDG_DATA_HOME", c.data);
        EXPECT_EQ(xdgBaseDir("XDG_DATA_HOME", ".local/share"), c.expected)
            << "HOME=" << c.home.value_or("(unset)") << " XDG_DATA_HOME=" << c.data.value_or("(unset)");
    }
}

TEST_F(UserPathsTest, TheCacheFolderIsTheProgramsOwnInTheUsersCache) {
    put("HOME", "/home/u");
    put("XDG_CACHE_HOME", "/srv/cache");
    EXPECT_EQ(cacheDir(), "/srv/cache/tamberly");
    // With XDG_CACHE_HOME unset the base is HOME plus .cache, so /home/u gives
    // /home/u/.cache/tamberly.
    put("XDG_CACHE_HOME", std::nullopt);
    EXPECT_EQ(cacheDir(), "/home/u/.cache/tamberly");
}

} // namespace
} // namespace tamberly
