/*
 * Checks number entry in the gain text field, from the filter on each keystroke to the parsing of
 * the committed text. Two plain tests cover the formatter and numberFromEntry by table; the rest
 * put a field without a knob in a window and send it clicks, keys and mouse moves. Entry opens on
 * a double click, the formatter then screens each typed character, and Return fires the field's
 * action. The filter is looser than the final parse, so text that could be typed may still yield
 * no number.
 */
#include "control/toolkit/CustomTextView.h"
#include "control/toolkit/tests/ToolkitTestSupport.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/TextField.h"

namespace zelmar::test {
namespace {

TEST(NumberEntry, PartialStringsThatMayStand) {
    OnlyNumberFormatter f;
    // Whatever the number reader takes whole may stand while typing, "inf", "nan" and hexadecimal
    // floats included; the commit path refuses those (below).
    for (const char* ok : {"", "-", "-1.5", "12", "5.", ".5", "1e5", "+3", "1E-3", "-0", "inf", "nan", "-inf", "0x1p3"})
        EXPECT_TRUE(f.isPartialStringValid(ok)) << ok;
    // The whole string is judged, not the last character: "5." may stand but a lone "." may not,
    // and an exponent needs digits after it. Spaces are refused at either end.
    for (const char* bad : {".", "-.", "1e", "0x", " 5", "5 ", "1e+", "1,5", "abc", "1\t", "5-", "1.2.3", "\xc2\xbd",
                            "\xef\xbc\x95" /* a full-width digit */})
        EXPECT_FALSE(f.isPartialStringValid(bad)) << bad;
}

TEST(NumberEntry, CommittedTextsReadAsNumbersOrNothing) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // The parse must consume the entire text and give a finite decimal number. So "5dB" yields
    // nothing instead of 5, and "1e999", beyond the range of a double, yields nothing instead of
    // infinity. A lone "-" passes the typing filter but has no value here.
    for (const Case& c : std::vector<Case>{{"12", 12.0}, {"-1.5", -1.5}, {"+3", 3.0}, {".5", 0.5}, {"1e2", 100.0},
                                           {"", std::nullopt}, {"-", std::nullopt}, {"nan", std::nullopt},
                                           {"inf", std::nullopt}, {"-inf", std::nullopt}, {"0x10", std::nullopt},
                                           {"0x1p3", std::nullopt}, {"1e999", std::nullopt},
                                           {" 5", std::nullopt}, {"5dB", std::nullopt}, {"1,5", std::nullopt}}) {
        EXPECT_EQ(numberFromEntry(c.text), c.value) << c.text;
    }
}

class TextFieldTest : public ToolkitTest {
protected:
    std::shared_ptr<CustomTextView_Gain> field = std::make_shared<CustomTextView_Gain>(Rect{10, 10, 60, 16}, nullptr, false);
};

TEST_F(TextFieldTest, BuiltAsACentredRoundedReadout) {
    EXPECT_EQ(field->cell->cornerRadius, 2.0);
    EXPECT_FALSE(field->isEditable());
    EXPECT_FALSE(field->drawsBackground());
    EXPECT_FALSE(field->isBordered());
    EXPECT_EQ(field->alignment(), appkit::TextAlignment::Center);
    EXPECT_EQ(field->lineBreakMode(), appkit::LineBreakMode::TruncatingMiddle);
    EXPECT_EQ(field->controlSize(), appkit::ControlSize::Small);
    // The field must hold the very same formatter object, so that settings made through
    // myNumberFormatter also apply to typing.
    EXPECT_EQ(field->formatter(), field->myNumberFormatter);
    EXPECT_EQ(field->myNumberFormatter->maximumFractionDigits, 1);
    field->setStringValue("3.5");
    auto clips = field->record()->operationsNamed("clip");
    ASSERT_FALSE(clips.empty());
    // The clip is in the field's own coordinates, so it starts at 0, 0 although the frame sits at
    // 10, 10.
    EXPECT_EQ(clips[0].rect, (Rect{0, 0, 60, 16}));
}

TEST_F(TextFieldTest, DoubleClickOpensEntryAndTypingIsFiltered) {
    auto w = windowWith(field);
    int commits = 0;
    auto target = std::make_shared<appkit::Object>();
    target->setActionHandler("gainLabelAction:", [&](appkit::Object*) { ++commits; });
    field->setTarget(target);
    field->setAction("gainLabelAction:");

    // The last argument is the click count. Exactly two clicks open the entry, and dcEditable can
    // switch even that off.
    click(*w, {20, 18}, 0, 3);  // a triple click does not open it
    EXPECT_FALSE(field->isEditable());
    field->dcEditable = false;
    click(*w, {20, 18}, 0, 2);
    EXPECT_FALSE(field->isEditable());
    field->dcEditable = true;
    click(*w, {20, 18}, 0, 2);
    ASSERT_TRUE(field->isEditable());
    ASSERT_NE(field->currentEditor(), nullptr);

    // With everything selected, the first typed character replaces the old text instead of joining
    // it.
    field->currentEditor()->selectAll();
    // The "x" would make "-1x", which the formatter refuses, so the text stays "-1" and the next
    // keys build "-1." and "-1.5".
    for (char c : std::string("-1x.5"))
        w->sendEvent(*std::make_unique<Event>(Event::key(EventType::KeyDown, appkit::KeyCode::forCharacter(c), std::string(1, c))));
    EXPECT_EQ(field->stringValue(), "-1.5");
    Event ret = Event::key(EventType::KeyDown, appkit::KeyCode::Return, "\r");
    w->sendEvent(ret);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(numberFromEntry(field->stringValue()), -1.5);
}

TEST_F(TextFieldTest, OptionClicksEditShortcutsAndHoverBackground) {
    auto w = windowWith(field);
    int option = 0, optionCommand = 0;
    field->optionClickAction = [&] { ++option; };
    field->optionCommandClickAction = [&] { ++optionCommand; };
    click(*w, {20, 18}, Mod::Option);
    // The two actions exclude each other: Option with Command must not count as a plain Option
    // click too, and Command alone triggers neither.
    click(*w, {20, 18}, Mod::Option | Mod::Command);
    click(*w, {20, 18}, Mod::Command);
    EXPECT_EQ(option, 1);
    EXPECT_EQ(optionCommand, 1);

    int copies = 0;
    appkit::Application::shared().setActionHandler("copy:", [&](appkit::Object*) { ++copies; });
    Event copy = Event::key(EventType::KeyDown, appkit::KeyCode::C, "c", Mod::Command);
    EXPECT_TRUE(field->performKeyEquivalent(copy));
    EXPECT_EQ(copies, 1);
    // An extra Shift makes it a different shortcut, so the copy count has to stay at 1.
    Event shifted = Event::key(EventType::KeyDown, appkit::KeyCode::C, "C", Mod::Command | Mod::Shift);
    field->performKeyEquivalent(shifted);
    EXPECT_EQ(copies, 1);

    field->setHoverHelpKey("InputGainControl");
    EXPECT_EQ(field->trackingAreas().back()->options(), 0x281u);
    // The point lies inside the field, which spans x 10 to 70 and y 10 to 26; 300, 200 is well
    // outside it.
    moveTo(*w, {20, 18});
    EXPECT_EQ(field->backgroundColor(), CustomTextView::hoverBackground());
    moveTo(*w, {300, 200});
    EXPECT_EQ(field->backgroundColor(), appkit::Color::black());
    // While being edited, leaving keeps the hover background.
    moveTo(*w, {20, 18});
    field->setEditable(true);
    // Focus is dropped and given back after setEditable, so that the field gains focus while
    // already editable and an editor opens.
    w->makeFirstResponder(nullptr);
    w->makeFirstResponder(field.get());
    ASSERT_NE(field->currentEditor(), nullptr);
    moveTo(*w, {300, 200});
    EXPECT_EQ(field->backgroundColor(), CustomTextView::hoverBackground());
}

}  // namespace
}  // namespace zelmar::test
