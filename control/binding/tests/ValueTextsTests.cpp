/*
 * Checks three level-to-text functions against a table of exact strings; holding each function as
 * a std::function lets one loop serve them all.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "control/binding/ValueTexts.h"

namespace zelmar::test {
namespace {

// Each kind of value's text: halves away from zero, no negative zero, no level as minus
// infinity.
TEST(ValueTexts, EachKindOfValue) {
    struct Case {
        const char* kind;
        std::function<std::string(double)> text;
        double level;
        const char* shown;
    };
    // The levels sit on the edges of the rounding: 0.25 gives "0.3" where rounding to even would
    // give "0.2", and -0.05 keeps its sign as "-0.1" while -0.04 loses it. The typed text drops a
    // zero tenth, so 6 stays "6".
    for (const Case& c : {
             Case{"tenth", tenthText, -3.46, "-3.5"}, Case{"tenth", tenthText, -3.45, "-3.5"},
             Case{"tenth", tenthText, -0.04, "0.0"}, Case{"tenth", tenthText, -0.0, "0.0"},
             Case{"tenth", tenthText, -0.05, "-0.1"}, Case{"tenth", tenthText, 0.25, "0.3"},
             Case{"tenth", tenthText, -64, "-64.0"}, Case{"tenth", tenthText, -INFINITY, "-\u221e"},
             Case{"whole", wholeText, 32, "32"}, Case{"whole", wholeText, -20, "-20"}, Case{"whole", wholeText, 0, "0"},
             Case{"typed", typedLevelText, 6, "6"}, Case{"typed", typedLevelText, -3.46, "-3.5"},
             Case{"typed", typedLevelText, -0.04, "0"}, Case{"typed", typedLevelText, -INFINITY, "-\u221e"},
         })
        EXPECT_EQ(c.text(c.level), c.shown) << c.kind << " " << c.level;
}

}  // namespace
}  // namespace zelmar::test
