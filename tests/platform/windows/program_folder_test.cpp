// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/program_folder.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tamberly {
namespace {

using test::TempDir;

// The temporary folder stands in for a writable program folder, and a path inside it that the test
// never creates stands in for one that cannot be written to; appData is only a path string here.
TEST(SettingsFilePath, BesideTheProgramWhenItsFileIsThereOrTheFolderIsWritableElseInAppData) {
    TempDir dir;
    const std::string appData = dir.file("AppData");
    EXPECT_EQ(settingsFilePath(dir.path(), appData), dir.path() + "\\prefs.ini") << "writable folder";
    // A directory iterator equals the end iterator only when the folder is empty, so whatever the
    // writability check wrote must already be gone.
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator())
        << "the writability probe leaves nothing behind";
    const std::string missing = dir.file("gone");
    EXPECT_EQ(settingsFilePath(missing, appData), appData + "\\Tamberly\\prefs.ini") << "folder not writable";
    // The real folder is checked only for being a non-empty path to an existing directory.
    EXPECT_FALSE(programFolder().empty());
    EXPECT_TRUE(std::filesystem::is_directory(programFolder()));
}

} // namespace
} // namespace tamberly
