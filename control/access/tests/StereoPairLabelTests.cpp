#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "control/access/StereoPairLabel.h"

namespace zelmar {
namespace {

struct Case {
    std::optional<std::string> left, right;
    std::string label;
};

TEST(StereoPairLabel, PairsReadAsOneLabel) {
    const Case cases[] = {
        {"Mic 1", "Mic 2", "Mic 1-2"},                    // shared word and space written once
        {"Guitar L", "Guitar R", "Guitar L-R"},           // shared start, differing last letter
        {"Synth Left", "Synth Right", "Synth Left-Right"},
        {"Bass", "Bass", "Bass"},                         // identical names without a number
        {"Mic 1", "Mic 1", "Mic 1-1"},                    // identical names ending in the same number
        {"Kick", "Snare", "Kick-Snare"},                  // nothing in common
        {"1", "2", "1-2"},                                // bare numbers
        {" 1", "2 ", "1-2"},                              // bare numbers with spaces: trimmed, same result
        {"-3", "+4", "-3-+4"},                            // signs belong to the numbers
        {"  Vox ", std::nullopt, "Vox"},                  // absent right name
        {"Vox", "", "Vox"},
        {"", " Vox", "-Vox"},                             // empty left name
        {std::nullopt, std::nullopt, ""},
        {"Line3", "Line4", "Line3-4"},                    // prefix shared by character, not by word
        {"abc", "aBc", "abc-Bc"},                         // case-sensitive
        {"Mic\t7", "Mic\t8", "Mic\t7-8"},                 // tab is whitespace
        {"In 99999999999999999999", "In 2", "In 99999999999999999999-2"},  // out of range: no number
        {"Ch\xC2\xA0" "1", "Ch\xC2\xA0" "2", "Ch\xC2\xA0" "1-2"},          // no-break space separates
        {"Caf\xC3\xA9", "Caf\xC3\xA8", "Caf\xC3\xA9-\xC3\xA8"},            // a character is shared whole or not at all
    };
    for (const auto& c : cases)
        EXPECT_EQ(stereoString(c.left, c.right), c.label)
            << (c.left ? *c.left : "(none)") << " | " << (c.right ? *c.right : "(none)");
}

}  // namespace
}  // namespace zelmar
