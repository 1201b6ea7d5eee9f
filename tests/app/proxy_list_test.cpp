// SPDX-License-Identifier: GPL-3.0-or-later
// The window's proxy list as the commands see it: rows kept byte for byte and in order, and a new list that drops
// the old rows and their selection.
#include "app/main_window.h"
#include "app/proxy_list_model.h"
#include "app/tray_icon.h"
#include "core/proxy_list_store.h"
#include "core/settings.h"
#include "support/temp_dir.h"

#include <QItemSelectionModel>
#include <QListView>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamberly {
namespace {

using namespace std::string_literals;

// The model pointer is read once, when the fixture is built. Later checks through it only hold if
// showEntries refills that same model rather than installing a new one.
struct ProxyListTest : ::testing::Test {
    QtTrayIcon tray{[] { return false; }, [] { return TrayHost::XEmbed; }};
    test::TempDir home;
    Settings settings{home.file("prefs.ini")};
    MainWindow window{tray, settings, [](Command) {}, [] {}};
    View& view = window;
    // The window must hold a QListView with this object name, because the next member dereferences
    // the pointer at once.
    QListView* list = window.findChild<QListView*>(QStringLiteral("proxyList"));
    QAbstractItemModel* model = list->model();
};

TEST_F(ProxyListTest, RowsKeepTheirBytesAndOrder) {
    // The s suffix keeps the embedded NUL in the std::string. Splitting on '*' gives "a:1", an
    // empty row from the doubled '*', a row that keeps its CR LF and trailing space, the UTF-8
    // row, and the row with the NUL. "tail" has no closing '*' and yields no row.
    const std::string text = "a:1**\r\nb:2 *\xC3\xA9:3*nul\0inside:4*tail"s;
    view.showEntries(splitListText(text));

    const std::vector<std::string> expected = {"a:1", "", "\r\nb:2 ", "\xC3\xA9:3", "nul\0inside:4"s};
    ASSERT_EQ(view.entryCount(), static_cast<int>(expected.size()));
    ASSERT_EQ(model->rowCount(), view.entryCount());
    for (int i = 0; i < view.entryCount(); ++i)
        EXPECT_EQ(view.entry(i), expected[static_cast<std::size_t>(i)]) << "row " << i;
    // The display data decodes the row's bytes as UTF-8, while entry returns the bytes themselves.
    EXPECT_EQ(model->index(3, 0).data().toString(), QString::fromUtf8("\xC3\xA9:3"));
    // A row outside the list on either side gives an empty string rather than failing.
    EXPECT_EQ(view.entry(-1), "");
    EXPECT_EQ(view.entry(5), "");
    // Only top-level indexes in column 0 exist, so a row past the end, a second column and a child
    // of a row are all invalid.
    EXPECT_FALSE(model->index(5, 0).isValid());
    EXPECT_FALSE(model->index(0, 1).isValid());
    EXPECT_FALSE(model->index(0, 0, model->index(0, 0)).isValid());
}

TEST_F(ProxyListTest, ARowIsShownWithItsControlsEscapedAndKeptAsItCame) {
    // U+202E would show "1.2.3.4:08" reversed, reading as another entry; C0 and a raw byte are escaped too.
    const std::string reversed = "1.2.3.4:\xE2\x80\xAE"
                                 "08";
    view.showEntries({reversed, "a:1\x1B[2J\x9B"});
    for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)}) {
        EXPECT_EQ(model->index(0, 0).data(role).toString(), QStringLiteral("1.2.3.4:\\u202E08"));
        EXPECT_EQ(model->index(1, 0).data(role).toString(), QStringLiteral("a:1\\x1B[2J\\x9B"));
    }
    EXPECT_EQ(view.entry(0), reversed) << "the entry itself is as it came";
}

TEST_F(ProxyListTest, ANewListDropsTheRowsAndTheSelection) {
    view.showEntries(splitListText("a:1*b:2*"));
    // Row 1 is selected through the selection model, as a click would do.
    list->selectionModel()->select(model->index(1, 0), QItemSelectionModel::ClearAndSelect);
    ASSERT_EQ(view.selectedRow(), 1);

    // An empty list clears both rows and selection. The following one-row list also starts
    // unselected, so no old selection carries over to the new rows.
    view.showEntries({});
    EXPECT_EQ(view.entryCount(), 0);
    EXPECT_EQ(view.selectedRow(), std::nullopt);
    view.showEntries(splitListText("c:3*"));
    EXPECT_EQ(view.entryCount(), 1);
    EXPECT_EQ(view.entry(0), "c:3");
    EXPECT_EQ(view.selectedRow(), std::nullopt);
}

TEST_F(ProxyListTest, ARowThatIsNoProxyAddressIsMarkedWhereNoVerdictStands) {
    // The rows' own text, the mark without a check, and the mark over a check's verdicts (rows 0 to 2 checked).
    struct Row {
        std::string text;
        const char* unchecked;
        RowMark verdict;
        const char* checked;
    };
    // Row 0 carries a failed verdict reading "refused", and every other row carries a default
    // RowMark. By the table, the marked rows are an out-of-range port, an empty row and a host
    // holding a space. A per-scheme list and a scheme URL with a bracketed host are not marked.
    const std::vector<Row> table = {
        {"10.0.0.1:80", "", {false, "refused"}, "refused"},
        {"host:99999", "not a proxy address", {}, "not a proxy address"},
        {"", "not a proxy address", {}, "not a proxy address"},
        {"http=a:1;https=b:2", "", {}, ""},
        {"socks5://[2001:db8::1]:1080", "", {}, ""},
        {"a b:80", "not a proxy address", {}, "not a proxy address"},
    };
    std::vector<std::string_view> rows;
    for (const Row& row : table)
        rows.push_back(row.text);
    view.showEntries(rows);
    // The same call also checks that every row shows its own text. None of these rows holds a
    // control character, so nothing in them is escaped.
    const auto marks = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < model->rowCount(); ++i) {
            out.push_back(model->index(i, 0).data(ProxyListModel::MarkRole).toString().toStdString());
            EXPECT_EQ(model->index(i, 0).data().toString().toStdString(), table[static_cast<std::size_t>(i)].text);
        }
        return out;
    };
    std::vector<std::string> unchecked, checked;
    std::vector<RowMark> verdicts;
    for (const Row& row : table) {
        unchecked.push_back(row.unchecked);
        checked.push_back(row.checked);
        verdicts.push_back(row.verdict);
    }
    EXPECT_EQ(marks(), unchecked);
    // Only rows 0 to 2 receive verdicts. Rows 3 to 5 keep their unchecked marks, and rows 1 and 2
    // keep the address mark, so a default verdict does not replace it.
    verdicts.resize(3);
    view.showMarks(verdicts);
    EXPECT_EQ(marks(), checked);
    // Row 1, which shows the address mark, is not flagged as working.
    EXPECT_FALSE(model->index(1, 0).data(ProxyListModel::MarkWorksRole).toBool());
    // Clearing the verdicts must bring back exactly the marks that need no check.
    view.clearMarks();
    EXPECT_EQ(marks(), unchecked);
}

} // namespace
} // namespace tamberly
