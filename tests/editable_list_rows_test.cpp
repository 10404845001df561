// The editable list's rows: the trailing empty row, the duplicate and check
// refusals, deletion and moves; and the safe-port check the Monitor page
// gives it.
#include "app/shell/monitor_options.h"
#include "app/shell/editable_list_rows.h"

#include <gtest/gtest.h>

namespace nivlor {
namespace {

using Rows = std::vector<std::string>;

// Each case starts from a fresh object, so a row index counts from its own starting list. An index
// equal to the number of rows means the empty row at the end: with {"139"}, row 1 adds and row 2
// is out of range.
TEST(EditableListRowsTest, EditsFollowTheRowsRules) {
    struct Case {
        const char* pszName;
        Rows astrBefore;
        int nRow;
        std::string strText;
        RowEditResult result;
        Rows astrAfter;
    };
    const Case aCases[] = {
        {"the empty row adds", {"139"}, 1, "80", RowEditResult::Changed, {"139", "80"}},
        {"a row is replaced", {"139", "80"}, 0, "21", RowEditResult::Changed, {"21", "80"}},
        {"an emptied row goes", {"139", "80"}, 0, "", RowEditResult::Changed, {"80"}},
        {"the empty row left empty", {"139"}, 1, "", RowEditResult::Unchanged, {"139"}},
        {"the same text", {"139"}, 0, "139", RowEditResult::Unchanged, {"139"}},
        {"a duplicate", {"139", "80"}, 0, "80", RowEditResult::Duplicate, {"139", "80"}},
        {"a duplicate at the empty row", {"80"}, 1, "80", RowEditResult::Duplicate, {"80"}},
        {"a duplicate in another case", {"abc"}, 1, "ABC", RowEditResult::Duplicate, {"abc"}},
        {"beyond the empty row", {"80"}, 2, "21", RowEditResult::Unchanged, {"80"}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        CEditableListRows rows;
        rows.SetRows(c.astrBefore);
        EXPECT_EQ(rows.SetText(c.nRow, c.strText), c.result);
        EXPECT_EQ(rows.Rows(), c.astrAfter);
        // The empty row is counted in what is displayed but is not part of Rows(): two stored rows
        // display as three.
        EXPECT_EQ(rows.DisplayedRowCount(), static_cast<int>(c.astrAfter.size()) + 1);
        EXPECT_EQ(rows.TextOf(rows.RowCount()), "");
    }
}

TEST(EditableListRowsTest, TheCheckRefusesAndSaysWhy) {
    CEditableListRows rows;
    rows.SetCheck(CheckSafePortText);
    rows.SetRows({"80"});
    // A refused edit must leave the old text in place, so the row still reads "80" afterwards.
    EXPECT_EQ(rows.SetText(0, "http"), RowEditResult::Refused);
    EXPECT_EQ(rows.RefusalText(), kSafePortRefused);
    EXPECT_EQ(rows.Rows(), Rows{"80"});
    // The list still holds one row, so row 1 is the empty one and this appends.
    EXPECT_EQ(rows.SetText(1, "139"), RowEditResult::Changed);
}

TEST(EditableListRowsTest, DeleteAndMovesKeepTheEmptyRowLast) {
    CEditableListRows rows;
    rows.SetRows({"1", "2", "3", "4"});
    // Indexes refer to the list before the call. Row 4 is the empty row and is skipped, the
    // repeated 1 counts once, and rows 3 and 1 go, leaving "1" and "3".
    EXPECT_TRUE(rows.Delete({3, 1, 1, 4}));
    EXPECT_EQ(rows.Rows(), (Rows{"1", "3"}));
    EXPECT_FALSE(rows.Delete({2}));
    // The first row cannot rise, the last real row cannot sink below the empty one, and the empty
    // row itself, now row 2, cannot move.
    EXPECT_FALSE(rows.MoveUp(0));
    EXPECT_FALSE(rows.MoveDown(1));
    EXPECT_FALSE(rows.MoveUp(2));
    EXPECT_TRUE(rows.MoveDown(0));
    EXPECT_EQ(rows.Rows(), (Rows{"3", "1"}));
    EXPECT_TRUE(rows.MoveUp(1));
    EXPECT_EQ(rows.Rows(), (Rows{"1", "3"}));
}

TEST(SafePortCheckTest, OnlyPortNumbersFrom1To65535) {
    // Leading zeros are accepted as long as the value fits: "00080" is port 80.
    for (const char* pszPort : {"1", "80", "139", "12345", "65535", "00080"})
        EXPECT_EQ(CheckSafePortText(pszPort), "") << pszPort;
    // Each of these would be read as 0, or as another port than typed.
    for (const char* pszText :
         {"0", "00000", "65536", "99999", "123456", "http", "80a", "-80", " 80", "8 0", "0x50", ""})
        EXPECT_EQ(CheckSafePortText(pszText), kSafePortRefused) << '"' << pszText << '"';
}

} // namespace
} // namespace nivlor
