/*
 * Checks, through a table of name pairs, the one label a linked stereo pair gets from
 * stereoString: usually the left name, a hyphen and the part of the right name that differs.
 */
#include <gtest/gtest.h>

#include "control/access/StereoPairLabel.h"

namespace zelmar::test {
namespace {

TEST(StereoString, JoinsThePairNamesAsOneLabel) {
    struct Case {
        std::optional<std::string> left, right;
        std::string label;
    };
    // Equal names collapse to one only without a closing number: "Keys" twice gives "Keys", but
    // "Mic 3" twice gives "Mic 3-3".
    const std::vector<Case> cases{
        {"Mic 1", "Mic 2", "Mic 1-2"},
        {"Guitar L", "Guitar R", "Guitar L-R"},
        {"Keys", "Keys", "Keys"},
        {"Mic 3", "Mic 3", "Mic 3-3"},
        {"Kick", "Snare", "Kick-Snare"},
        {"7", "8", "7-8"},
        {" 7", "8 ", "7-8"},
        {"-3", "+4", "-3-+4"},
        {"99999999999999999999", "1", "99999999999999999999-1"},
        {"  Vox  ", std::nullopt, "Vox"},
        {std::nullopt, "Bass", "-Bass"},
        {"", "", ""},
        {"abc", "abd", "abc-d"},
        {"Left", "left", "Left-left"},
        {"FP Mic L", "FP Mic R", "FP Mic L-R"},
        {"Drum\nA", "Drum\nB", "Drum\nA-B"},
        {"Synth\u00e91", "Synth\u00e82", "Synth\u00e91-\u00e82"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stereoString(c.left, c.right), c.label) << c.left.value_or("(none)") << " / " << c.right.value_or("(none)");
}

}  // namespace
}  // namespace zelmar::test
