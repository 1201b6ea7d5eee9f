// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/file_store.h"

#include "support/temp_dir.h"
#include "windows_helper.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <windows.h>

namespace tamberly {
namespace {

using test::TempDir;

// Sorted so the comparisons below do not depend on the order in which the directory lists its
// entries.
std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    // The C++ library takes narrow paths in the ANSI code page; these are UTF-8.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(folder))) {
        const auto name = entry.path().filename().u8string();
        // The UTF-8 name is copied byte by byte into a std::string so it can be compared with the
        // paths the tests build.
        names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// windows_helper adding 1 to the number in path, times times.
PROCESS_INFORMATION startCounter(const std::string& path, int times) {
    // Built by appending: GCC 12 reports a false -Wrestrict overlap for one long concatenation here.
    std::string commandLine = "\"";
    // Both the helper's path and the counter's path are quoted, since either may hold blanks.
    commandLine += test::windowsHelper() + "\" count \"" + path + "\" " + std::to_string(times);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessA may modify the command line, hence the non-const buffer; the caller must
    // close both returned handles.
    EXPECT_TRUE(::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &process));
    return process;
}

std::string replaceWith(const std::string& path, const std::string& data) {
    // The update ignores the old content and stores data whole; the result is the store's error
    // text, empty on success.
    return file_store::update(path, [&](const std::optional<std::string>&) { return data; });
}

TEST(Win32FileStore, WritesReadsAndLeavesOnlyTheFile) {
    TempDir dir;
    const std::string path = dir.file("new folder/\xC3\xBC/prefs.ini");
    // errno is cleared first, so ENOENT below can only come from the failed read of the missing
    // file.
    errno = 0;
    EXPECT_EQ(file_store::read(path), std::nullopt);
    EXPECT_EQ(errno, ENOENT);

    // Starting from a non-empty value shows that the callback really ran and set it to nullopt.
    std::optional<std::string> seen = "not called";
    EXPECT_EQ(file_store::update(path,
                                 [&](const std::optional<std::string>& old) {
                                     seen = old;
                                     // The length 23 keeps the embedded NUL; built from the
                                     // literal alone, the text would end at it.
                                     return std::string("[Proxy]\r\nProxylist=a\0b\r\n", 23);
                                 }),
              "");
    EXPECT_EQ(seen, std::nullopt) << "a missing file is told as missing";
    EXPECT_EQ(file_store::read(path), std::string("[Proxy]\r\nProxylist=a\0b\r\n", 23)) << "bytes kept exactly";

    // A replacement of three million bytes must read back whole.
    const std::string big(3'000'000, 'x');
    EXPECT_EQ(replaceWith(path, big), "");
    EXPECT_EQ(file_store::read(path), big);
    EXPECT_EQ(folderNames(dir.file("new folder/\xC3\xBC")), (std::vector<std::string>{"prefs.ini"}))
        << "no lock file beside it";
}

TEST(Win32FileStore, ATemporaryFileLeftByACrashIsRemovedByTheNextWrite) {
    TempDir dir;
    const std::string path = dir.file("prefs.ini");
    // Only the leftover named like the store's own temporary is removed; the longer-suffixed file
    // beside it is kept.
    test::writeFile(path + ".tmp-abc123", "half");
    test::writeFile(path + ".tmp-keep-me-not-mine", "other");
    EXPECT_EQ(replaceWith(path, "whole"), "");
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"prefs.ini", "prefs.ini.tmp-keep-me-not-mine"}));
}

// Replacing a file fails while another program has it open; the store waits for the reader instead of failing.
TEST(Win32FileStore, ReplacesAFileWhileAReaderHoldsItOpen) {
    TempDir dir;
    const std::string path = dir.file("prefs.ini");
    ASSERT_EQ(replaceWith(path, "old"), "");
    // Two kinds of reader: a plain stream, and a stream plus a Win32 handle that shares reading
    // only, so the file cannot be written or deleted while it is held.
    for (const bool plainStream : {true, false}) {
        std::thread reader;
        {
            // Shared with the thread, which closes it after this block has ended.
            auto stream = std::make_shared<std::ifstream>(path, std::ios::binary);
            ASSERT_TRUE(stream->is_open());
            HANDLE handle = plainStream ? INVALID_HANDLE_VALUE
                                        : ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                        OPEN_EXISTING, 0, nullptr);
            reader = std::thread([stream, handle] {
                // The reader keeps the file open for 300 ms; replaceWith below must wait that out
                // rather than fail.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                stream->close();
                if (handle != INVALID_HANDLE_VALUE)
                    ::CloseHandle(handle);
            });
        }
        const std::string next = plainStream ? "new" : "newer";
        EXPECT_EQ(replaceWith(path, next), "");
        reader.join();
        EXPECT_EQ(file_store::read(path), next);
    }
}

// Two writers that name the file in two ways (the lock is the file's, whatever its spelling), and a third killed
// in the middle of its writes, whose lock the system lets go.
TEST(Win32FileStore, TwoWriterProcessesNeverLoseAChange) {
    TempDir dir;
    const std::string path = dir.file("counter");
    test::writeFile(dir.file("sub/keep"), "");
    // A count it never reaches, so this writer is always mid-run when it is killed.
    PROCESS_INFORMATION killed = startCounter(path, 1'000'000);
    // Polls every 10 ms until the counter reaches 20, or for 60 seconds at most, since waited
    // counts milliseconds.
    for (int waited = 0; waited < 60'000 && std::atoi(file_store::read(path).value_or("0").c_str()) < 20; waited += 10)
        ::Sleep(10);
    ASSERT_TRUE(::TerminateProcess(killed.hProcess, 9));
    ::WaitForSingleObject(killed.hProcess, INFINITE);
    ::CloseHandle(killed.hThread);
    ::CloseHandle(killed.hProcess);
    const auto before = file_store::read(path);
    ASSERT_TRUE(before);
    const int start = std::atoi(before->c_str());

    std::vector<PROCESS_INFORMATION> writers;
    // The same file reached through sub/.. and in upper case; sub exists because of the keep file
    // written above.
    for (const std::string& spelling : {path, dir.file("sub/../COUNTER")})
        writers.push_back(startCounter(spelling, 150));
    for (auto& process : writers) {
        ASSERT_EQ(::WaitForSingleObject(process.hProcess, 120'000), WAIT_OBJECT_0);
        DWORD code = 99;
        ::GetExitCodeProcess(process.hProcess, &code);
        EXPECT_EQ(code, 0u);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    // Each surviving writer adds 150, so a start of 57 must end at 357; no temporary remains, not
    // even one left by the killed writer.
    EXPECT_EQ(file_store::read(path), std::to_string(start + 300));
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"counter", "sub"}));
}

} // namespace
} // namespace tamberly
