// The column widths kept in "21e": what is read back from the stored text,
// and a round trip through the profile.
#include "app/shell/column_width_memory.h"
#include "settings/profile.h"
#include "support/temp_registry.h"

#include <gtest/gtest.h>

namespace nivlor {
namespace {

using Widths = std::vector<std::optional<int>>;

// The result has one entry per column, and a bad field leaves its own entry empty without shifting
// the later ones. Usable widths run from 8 to 4000. A field must be digits throughout, so " 55"
// and "100px" are dropped whole, as is a number too large for an int. Fields beyond the column
// count are ignored.
TEST(ColumnWidthMemoryTest, ReadsEachUsableWidthAndSkipsTheRest) {
    const struct {
        const char* m_pszText;
        std::size_t m_nColumns;
        Widths m_anExpected;
    } aCases[] = {
        {"170,300", 2, {170, 300}},
        {"", 2, {std::nullopt, std::nullopt}},
        {"55", 3, {55, std::nullopt, std::nullopt}},
        {"55,170,170,100", 2, {55, 170}},
        {"55,,100", 3, {55, std::nullopt, 100}},
        {" 55,x,100px", 3, {std::nullopt, std::nullopt, std::nullopt}},
        {"7,8,4000,4001,-20", 5, {std::nullopt, 8, 4000, std::nullopt, std::nullopt}},
        {"99999999999999999999,60", 2, {std::nullopt, 60}},
        {"60,", 3, {60, std::nullopt, std::nullopt}},
        {"60", 0, {}},
    };
    for (const auto& test : aCases)
        EXPECT_EQ(ParseColumnWidths(test.m_pszText, test.m_nColumns), test.m_anExpected)
            << '"' << test.m_pszText << '"';
}

TEST(ColumnWidthMemoryTest, WrittenWidthsAreReadBackFromTheMainWindowsSection) {
    test::TempRegistry registry;
    // With nothing stored yet, both columns come back without a width.
    EXPECT_EQ(ReadColumnWidths("NetstatColumns", 2), (Widths{std::nullopt, std::nullopt}));
    WriteColumnWidths("NetstatColumns", {80, 150, 150});
    // Looks at the stored text itself, since a mistake shared by writing and reading would survive
    // the round trip.
    EXPECT_EQ(GetProfileString("21e", "NetstatColumns", ""), "80,150,150");
    EXPECT_EQ(ReadColumnWidths("NetstatColumns", 3), (Widths{80, 150, 150}));
}

} // namespace
} // namespace nivlor
