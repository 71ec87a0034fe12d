/*
 * Pins down exact results for the value types beneath the views: rectangles and their text forms,
 * colours, and font lookup and measurement. The tests work on plain values, with no window or
 * application fixture.
 */
#include <gtest/gtest.h>

#include "platform/appkit/Color.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/Geometry.h"

using namespace appkit;

TEST(Geometry, ContainmentIsHalfOpen) {
    // Spans x 10...40 and y 20...60. With the maximum edges left out, a point on the border
    // between two adjoining rectangles belongs to just one of them.
    const Rect r{10, 20, 30, 40};
    EXPECT_TRUE(r.contains({10, 20}));       // minimum edges inside
    EXPECT_FALSE(r.contains({40, 30}));      // maximum x outside
    EXPECT_FALSE(r.contains({20, 60}));      // maximum y outside
    EXPECT_TRUE(r.contains({39.999, 59.999}));
    EXPECT_TRUE(r.containsIncludingEdges({40, 60}));
    // A negative width is kept as given and still spans its area.
    const Rect neg{50, 0, -20, 10};
    EXPECT_EQ(neg.width(), -20);
    // The width runs leftwards from x 50, so the smallest x is 50 - 20 = 30.
    EXPECT_EQ(neg.minX(), 30);
    EXPECT_TRUE(neg.contains({31, 5}));
}

TEST(Geometry, UnionIntersectionAndInsets) {
    const Rect a{0, 0, 10, 10}, b{5, 5, 10, 10};
    EXPECT_EQ(a.unionWith(b), Rect(0, 0, 15, 15));
    EXPECT_EQ(a.intersection(b), Rect(5, 5, 5, 5));
    EXPECT_EQ(a.intersection({20, 20, 5, 5}), Rect());
    EXPECT_EQ(a.unionWith(Rect()), a);
    // The inset applies to both sides: the width is 10 - 2 * 2 = 6 and the height 10 - 2 * 3 = 4.
    EXPECT_EQ(a.insetBy(2, 3), Rect(2, 3, 6, 4));
    // The insets are in the order top, left, bottom, right. The origin moves by left 2 and bottom
    // 3, the width is 10 - 2 - 4 = 4 and the height 10 - 1 - 3 = 6.
    EXPECT_EQ(insetRect(a, {1, 2, 3, 4}), Rect(2, 3, 4, 6));
}

TEST(Geometry, SavedFrameStrings) {
    // The window's frame comes first, then the screen's. Coordinates are rounded to whole numbers,
    // so 10.4 becomes 10 and 20.6 becomes 21.
    EXPECT_EQ(stringWithSavedFrame({10.4, 20.6, 300, 200}, {0, 0, 1440, 875}), "10 21 300 200 0 0 1440 875");
    auto sf = parseSavedFrame("10 21 300 200 0 0 1440 875");
    ASSERT_TRUE(sf);
    EXPECT_EQ(sf->frame, Rect(10, 21, 300, 200));
    EXPECT_EQ(sf->screenFrame, Rect(0, 0, 1440, 875));
    // The screen's four numbers may be absent, and a negative origin is valid.
    EXPECT_TRUE(parseSavedFrame("-5 7 300 200"));
    // Rejected are counts other than four or eight, separators other than spaces, a negative size,
    // text after a number, and number forms such as nan or exponents.
    for (const char* bad : {"", "1 2 3", "1 2 3 4 5", "1 2 3 4 5 6 7 8 9", "a b c d", "1,2 3 4", "1 2 -3 4", "1 2 3 4x",
                            "nan 2 3 4", "1e3 2 3 4"})
        EXPECT_FALSE(parseSavedFrame(bad)) << bad;
    // Unlike the saved frame, this form keeps fractions in both directions.
    EXPECT_EQ(rectFromString("{{1, 2}, {30, 40.5}}"), Rect(1, 2, 30, 40.5));
    EXPECT_EQ(stringFromRect({1, 2, 30, 40.5}), "{{1, 2}, {30, 40.5}}");
    EXPECT_FALSE(rectFromString("{{1, 2}, {30}}"));
    EXPECT_FALSE(rectFromString("{{1, 2}, {30, 40}} trailing"));
}

TEST(Colour, ClampsKeepsSpaceAndCopiesAlpha) {
    const Color c = Color::calibrated255(255, 300, -4);
    EXPECT_EQ(c.red(), 1.0);
    EXPECT_EQ(c.green(), 1.0);
    EXPECT_EQ(c.blue(), 0.0);
    // Equality takes the colour space into account; sameComponents compares the numbers alone.
    EXPECT_NE(Color::calibratedRGB(0, 0, 0), Color::deviceRGB(0, 0, 0));
    EXPECT_TRUE(Color::calibratedRGB(0, 0, 0).sameComponents(Color::deviceRGB(0, 0, 0)));
    EXPECT_EQ(Color::black(), Color::calibratedRGB(0, 0, 0));
    const Color half = Color::orange().withAlpha(0.5);
    EXPECT_EQ(half.alpha(), 0.5);
    EXPECT_EQ(half.space(), Color::Space::CalibratedRGB);
    EXPECT_TRUE(Color::calibratedHSB(0, 0, 0, 0).isClear());
}

TEST(Fonts, SystemNamesMapAndUnknownNamesAreAbsent) {
    for (const char* name : {"Helvetica", "Helvetica Bold", "Helvetica Neue", "Helvetica Neue Medium",
                             "Helvetica Neue Bold", "STIXGeneral-Regular"}) {
        auto f = Font::named(name, 10);
        ASSERT_TRUE(f) << name;
        EXPECT_EQ(f->pointSize(), 10);
        EXPECT_GT(f->widthOfString("Mixer"), 10) << name;
    }
    EXPECT_EQ(Font::named("Helvetica Neue Bold", 12)->weight(), 700);
    // An unknown name gives an empty result rather than a substitute font, so callers must check
    // before using it.
    EXPECT_FALSE(Font::named("No Such Face", 12));
    auto f = *Font::named("Helvetica Neue", 12);
    EXPECT_GT(f.widthOfString("WWWW"), f.widthOfString("iiii"));
    EXPECT_GT(f.lineHeight(), 10);
}

// Widths are remembered per font: a string measured in one font and then in another gets each
// font's own width, and a string measured again after thousands of others gets the same width.
TEST(Fonts, RememberedWidthsAreEachFontsOwn) {
    const Font small = Font::systemFont(9), large = Font::systemFont(18), bold = Font::boldSystemFont(9);
    const double inSmall = small.widthOfString("Headphones 1");
    // Twice the point size should give about twice the width. The tolerance is a tenth of the
    // small width, since scaling need not be exact.
    EXPECT_NEAR(large.widthOfString("Headphones 1"), 2 * inSmall, 0.1 * inSmall);
    EXPECT_GT(bold.widthOfString("Headphones 1"), inSmall);
    // Exact equality is intended: measuring the same text in two other fonts must not disturb this
    // font's remembered width.
    EXPECT_EQ(small.widthOfString("Headphones 1"), inSmall);
    for (int i = 0; i < 3000; ++i) EXPECT_GT(small.widthOfString("Input " + std::to_string(i)), 0);
    EXPECT_EQ(small.widthOfString("Headphones 1"), inSmall);
    // One of these was measured early in the loop and the other last, so this also checks that
    // different strings do not get each other's widths.
    EXPECT_LT(small.widthOfString("Input 7"), small.widthOfString("Input 2999"));
    EXPECT_EQ(small.widthOfString(""), 0);
}
