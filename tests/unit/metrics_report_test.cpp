/*
 * Checks two text builders without a window: the metrics report, fed by a lambda that stands in
 * for the system query and records the order of the indexes asked, and the message text's
 * line-break conversion, run over a table of inputs.
 */
#include "dialogs.h"
#include "sysmetrics.h"
#include "unit1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(MetricsReport, SixLabelledLinesJoinedByCarriageReturns) {
    const std::map<int32_t, int32_t> Values = {{SM_CYCAPTION, 23}, {SM_CYBORDER, 1},     {SM_CYFULLSCREEN, 1024},
                                               {SM_CYMAXIMIZED, 1000}, {SM_CYSCREEN, 768}, {SM_CYMENU, -5}};
    std::vector<int32_t> Asked;
    std::string Text = SystemMetricsReport([&](int32_t Index) {
        Asked.push_back(Index);
        // at() throws for an index outside the map, so a query for another metric fails the test.
        return Values.at(Index);
    });
    EXPECT_EQ(Text, "SM_CYCAPTION= 23\rSM_CYBORDER= 1\rSM_CYFULLSCREEN= 1024\rSM_CYMAXIMIZED= 1000\r"
                    "SM_CYSCREEN= 768\rSM_CYMENU= -5");
    EXPECT_EQ(std::count(Text.begin(), Text.end(), '\r'), 5);
    EXPECT_EQ(Text.find('\n'), std::string::npos);
    // The title bar is asked first: its measurement can change the border the later rows report.
    EXPECT_EQ(Asked, (std::vector<int32_t>{4, 6, 17, 62, 1, 15}));
}

TEST(ShowMessageText, EveryLineEndingBecomesOneLineFeed) {
    // A CR and an LF side by side, in either order, make one ending, while two equal characters
    // make two: "a\n\r\nb" holds one pair and a lone LF, hence two feeds.
    const std::pair<std::string, std::string> Cases[] = {
        {"a\rb\rc", "a\nb\nc"}, {"a\nb", "a\nb"},     {"a\r\nb", "a\nb"},   {"a\n\rb", "a\nb"},
        {"a\r\rb", "a\n\nb"},   {"a\n\nb", "a\n\nb"}, {"a\r\n\r\nb", "a\n\nb"}, {"\r", "\n"},
        {"a\n\r\nb", "a\n\nb"}, {"", ""},             {"plain", "plain"},
    };
    for (const auto &[In, Out] : Cases)
        EXPECT_EQ(Forms::NormalizeLineBreaks(In), Out) << testing::PrintToString(In);
}

} // namespace
