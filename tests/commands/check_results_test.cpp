// SPDX-License-Identifier: GPL-3.0-or-later
// The last check's results kept across a restart, and the commands that use them: the fastest working proxy, a random
// pick among the working ones, and the list sorted by the check.

#include "commands/check_results.h"
#include "commands/proxy_commands.h"
#include "commands_fixture.h"
#include "core/proxy_list_store.h"

#include <gmock/gmock.h>

#include <filesystem>

using testing::ElementsAre;
using testing::IsEmpty;

namespace tamberly::test {
namespace {

// Four kept results, each with an address, whether it worked, its latency (-1 for the failed one),
// its anonymity, its tunnel state, the text of its mark and a final number. The bracketed IPv6
// address has colons inside it, so the file format cannot split an entry at its first colon.
std::vector<KeptResult> sample() {
    return {{"b:2", true, 200, Anonymity::Anonymous, Tunnel::Yes, "anonymous · tunnel · 200 ms", 1765400000},
            {"c:3", true, 100, Anonymity::Elite, Tunnel::No, "100 ms", 1765400001},
            {"d:4", false, -1, Anonymity::Unknown, Tunnel::Unknown, "refused", 1765400002},
            {"[2001:db8::1]:8080", true, 150, Anonymity::Transparent, Tunnel::Unknown, "150 ms", 1765400003}};
}

// replace returns an empty string on success and creates the missing cache/tamberly folders. load
// followed by all gives back the same results in the same order, and find returns nullptr for an
// address that was never kept.
TEST(CheckResults, RoundTripThroughTheFile) {
    const TempDir dir;
    const std::string path = dir.file("cache/tamberly/check-results.txt");
    ASSERT_EQ(CheckResults(path).replace(sample()), "") << "the folder is made when missing";
    CheckResults read(path);
    read.load();
    EXPECT_EQ(read.all(), sample());
    ASSERT_NE(read.find("c:3"), nullptr);
    EXPECT_EQ(read.find("c:3")->latencyMs, 100);
    EXPECT_EQ(read.find("e:5"), nullptr);
    std::vector<std::string> files;
    for (const auto& file : std::filesystem::directory_iterator(dir.file("cache/tamberly")))
        files.push_back(file.path().filename().string());
    EXPECT_THAT(files, ElementsAre("check-results.txt")) << "no temporary file left behind";
}

TEST(CheckResults, ADamagedOrForeignFileReadsAsNoResults) {
    const std::string good = CheckResults::format(sample());
    // Each text must be refused as a whole: empty, binary bytes, an INI file, a header with
    // version 2 and a file cut short. After those come version-1 lines that are wrong in one field
    // each: a latency that is not a number, a working flag of 2, an unknown anonymity word, too
    // few fields and an empty address.
    const std::string cases[] = {
        "",
        "\x7f"
        "ELF\x02\x01\x01\0\0\0",
        "[Proxy]\nProxylist=abc\n",
        "tamberly-check-results 2\n",
        good.substr(0, good.size() - 5), // cut short
        "tamberly-check-results 1\nb:2\t1\tfast\t-\t-\t1\t200 ms\n",
        "tamberly-check-results 1\nb:2\t2\t200\t-\t-\t1\t200 ms\n",
        "tamberly-check-results 1\nb:2\t1\t200\tsecret\t-\t1\t200 ms\n",
        "tamberly-check-results 1\nb:2\t1\t200\t-\t-\n",
        "tamberly-check-results 1\n\t1\t200\t-\t-\t1\t200 ms\n",
    };
    const TempDir dir;
    for (const std::string& text : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        // parse and load must agree: parse gives nullopt, and a file with the same text loads as
        // no results at all, not as the lines before the bad one.
        EXPECT_EQ(CheckResults::parse(text), std::nullopt);
        writeFile(dir.file("results"), text);
        CheckResults read(dir.file("results"));
        read.load();
        EXPECT_TRUE(read.empty());
    }
    // A file that does not exist is not an error either; it loads as empty.
    CheckResults missing(dir.file("none"));
    missing.load();
    EXPECT_TRUE(missing.empty());
}

// Fixture that prepares both the stored list and the kept results before start-up, so start-up
// sees them together.
class KeptResultsTest : public CommandsTest {
protected:
    /// The stored list and the results a check kept, then start-up.
    void startWith(const std::string& list, std::vector<KeptResult> kept) {
        // Both files are written before startUp, because start-up is what reads them; writing them
        // afterwards would leave the view without marks.
        ProxyListStore(settings).save(list);
        CheckResults(platform.cache + "/check-results.txt").replace(std::move(kept));
        commands.startUp();
    }
    // Dereferences the servers of the proxy setting in force, so it is only meaningful after a
    // command has put a manual proxy in force.
    std::string inForce() const { return formatProxyServers(*platform.proxy.setting.servers); }
};

// Marks follow the row order of the list, not the order in the results file. a:1 has no kept
// result and gets a default RowMark, and the IPv6 result matches no row, so it shows nowhere.
TEST_F(KeptResultsTest, StartUpShowsTheKeptMarksForTheRowsOfTheListNow) {
    startWith("a:1*c:3*d:4*b:2*", sample());
    EXPECT_THAT(view.marks, ElementsAre(RowMark{}, RowMark{true, "100 ms"}, RowMark{false, "refused"},
                                        RowMark{true, "anonymous · tunnel · 200 ms"}));
}

// Of the rows, b:2 (200 ms) and c:3 (100 ms) worked and d:4 failed, so c:3 is put in force. The
// faster IPv6 entry (150 ms) is not in the list and does not count. No browser is launched.
TEST_F(KeptResultsTest, UseFastestPutsTheFastestWorkingRowInForce) {
    startWith("a:1*b:2*c:3*d:4*", sample());
    run(Command::UseFastest);
    EXPECT_EQ(inForce(), "c:3");
    EXPECT_EQ(view.status, "Proxy changed to : c:3");
    EXPECT_THAT(platform.launcher_.launches, IsEmpty());
}

TEST_F(KeptResultsTest, UseFastestWithoutAWorkingEntryAsksForACheckFirst) {
    struct Case {
        const char* name;
        std::string list;
        std::vector<KeptResult> kept;
        const char* status;
    };
    // An empty list is told apart from a list without a working entry, and in every case no proxy
    // is applied.
    const Case cases[] = {
        {"no check yet", "a:1*b:2*", {}, kNoWorkingText},
        {"none worked", "d:4*", sample(), kNoWorkingText},
        {"the working ones are not in the list now", "a:1*e:5*", sample(), kNoWorkingText},
        {"empty list", "", sample(), kEmptyListText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startWith(c.list, c.kept);
        run(Command::UseFastest);
        EXPECT_EQ(view.status, c.status);
        EXPECT_THAT(platform.proxy.applied, IsEmpty());
    }
}

// The working rows are c:3 and b:2. A draw of 0.0 picks c:3 and 0.99 picks b:2, so the candidates
// are ordered fastest first before the draw picks one.
TEST_F(KeptResultsTest, RandomPicksAmongTheWorkingEntriesWhenThereAreAny) {
    startWith("a:1*b:2*c:3*d:4*e:5*", sample());
    platform.random_.draws = {0.0, 0.99};
    run(Command::UseRandomAndLaunch);
    EXPECT_EQ(inForce(), "c:3");
    run(Command::UseRandomAndLaunch);
    EXPECT_EQ(inForce(), "b:2");

    // Without a working entry in the list, any row, as before any check.
    startWith("a:1*d:4*e:5*", sample());
    // With only d:4 (failed) and two rows without results, every row is a candidate: the three
    // rows a:1, d:4, e:5, and a draw of 0.99 takes the last, e:5.
    platform.random_.draws = {0.99};
    run(Command::UseRandomAndLaunch);
    EXPECT_EQ(inForce(), "e:5");
}

// An empty view.order means the rows are shown as stored.
TEST_F(KeptResultsTest, SortedViewIsRememberedAndLeavesTheStoredOrderAlone) {
    startWith("a:1*b:2*c:3*d:4*e:5*", sample());
    EXPECT_THAT(view.order, IsEmpty());
    EXPECT_FALSE(commands.sortedByCheck());
    run(Command::ToggleSortByCheck);
    // Indices are stored positions a0 b1 c2 d3 e4: c:3 at 100 ms gives 2, b:2 at 200 ms gives 1,
    // then a0, d3 and e4 as stored. The failed d:4 goes with the unchecked rows.
    EXPECT_THAT(view.order, ElementsAre(2, 1, 0, 3, 4)) << "working fastest first, then the rest as stored";
    EXPECT_EQ(Settings(prefs).value("Window", "SortByCheck"), "1");
    EXPECT_EQ(ProxyListStore(settings).load(), "a:1*b:2*c:3*d:4*e:5*");

    // A new start sorts again; a new list is sorted as it comes.
    view.order.clear();
    // startUp reads Window/SortByCheck again, so the sorted order returns after a restart.
    commands.startUp();
    EXPECT_THAT(view.order, ElementsAre(2, 1, 0, 3, 4));
    // The downloaded list is d0, b1; only b:2 worked, so it leads: 1, 0.
    platform.transfer_.answer = [](const std::string&) { return TransferResult{true, "d:4*b:2*", {}}; };
    run(Command::DownloadList);
    EXPECT_THAT(view.order, ElementsAre(1, 0));

    // Toggling off clears the order and stores "0", so the next start-up does not sort.
    run(Command::ToggleSortByCheck);
    EXPECT_THAT(view.order, IsEmpty());
    EXPECT_EQ(Settings(prefs).value("Window", "SortByCheck"), "0");
}

} // namespace
} // namespace tamberly::test
