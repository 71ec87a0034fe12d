/*
 * Drives a text field with a number formatter through clicks and keystrokes in a window, and
 * checks its text, its reported ends and its committed values. Typed text has to pass the
 * formatter before the field shows it. Ending the editing tells the delegate how it ended; Return,
 * Tab and a loss of focus also send the field's action, which a handler on the content view
 * records, while Escape sends none. A case has to give the field the focus before it types. The
 * formatter's own writing and reading are checked without a window.
 */
#include "platform/appkit/tests/Fixture.h"
#include "platform/appkit/TextField.h"

using namespace appkit;
using namespace appkit::test;

namespace {

// Accepts "", "-" or a whole number, as the number fields of the system do.
class NumberEntryFormatter : public NumberFormatter {
public:
    NumberEntryFormatter() { maximumFractionDigits = 1; }
    bool isPartialStringValid(const std::string& s) const override {
        if (s.empty() || s == "-") return true;
        // Typing "12.5" passes through "12.", so a final point is allowed after a number. A lone
        // "." leaves "", which is no number, and is refused.
        return numberFromString(s).has_value() || (s.back() == '.' && numberFromString(s.substr(0, s.size() - 1)));
    }
};

// Keeps one entry for each end, in order, so an end reported twice shows as an extra entry.
struct EndLog : TextFieldDelegate {
    std::vector<int> movements;
    void controlTextDidEndEditing(TextField&, int movement) override { movements.push_back(movement); }
};

class TextEditing : public AppKitTest {
protected:
    TextEditing() {
        w = window({0, 0, 300, 100});
        field = std::make_shared<TextField>(Rect{10, 10, 80, 22});
        field->setFormatter(std::make_shared<NumberEntryFormatter>());
        field->setDelegate(ends);
        next = std::make_shared<TextField>(Rect{100, 10, 80, 22});
        field->setNextKeyView(next);
        w->contentView()->addSubview(field);
        w->contentView()->addSubview(next);
        field->setAction("commit:");
        // The value is read as the action arrives, so it must be set by then; a field without a
        // value records -999 and fails the comparison.
        w->contentView()->setActionHandler("commit:", [this](Object* sender) {
            if (sender == field.get()) commits.push_back(field->objectValue().value_or(-999));
        });
        w->makeKeyAndOrderFront();
    }
    std::shared_ptr<Window> w;
    std::shared_ptr<TextField> field, next;
    // Made before the constructor's body runs, which hands it to the field.
    std::shared_ptr<EndLog> ends = std::make_shared<EndLog>();
    std::vector<double> commits;
};

}  // namespace

TEST_F(TextEditing, TypingANumberAndReturnCommitsOnceWithMovementReturn) {
    click(*w, {20, 20});
    ASSERT_TRUE(field->currentEditor());
    type(*w, "12.5");
    EXPECT_EQ(field->stringValue(), "12.5");
    key(*w, KeyCode::Return, "\r");
    EXPECT_EQ(ends->movements, std::vector<int>{TextMovement::Return});
    EXPECT_EQ(commits, std::vector<double>{12.5});
    EXPECT_EQ(field->objectValue(), 12.5);
    // Leaving the field afterwards commits nothing more.
    w->makeFirstResponder(next.get());
    EXPECT_EQ(commits.size(), 1u);
    EXPECT_EQ(ends->movements.size(), 1u);
}

TEST_F(TextEditing, TabCommitsOnceAndMovesAlongTheKeyViewLoop) {
    w->makeFirstResponder(field.get());
    // The "-" typed first is no number yet; the formatter lets it through as a beginning.
    type(*w, "-3");
    key(*w, KeyCode::Tab, "\t");
    EXPECT_EQ(ends->movements, std::vector<int>{TextMovement::Tab});
    EXPECT_EQ(commits, std::vector<double>{-3});
    EXPECT_EQ(w->firstResponder(), next.get());
    EXPECT_FALSE(field->currentEditor());
    EXPECT_TRUE(next->currentEditor());
}

TEST_F(TextEditing, RefusedKeystrokesLeaveTheTextAndOtherEndsAreReported) {
    w->makeFirstResponder(field.get());
    type(*w, "1x2");
    // "1" is taken, "1x" refused with one beep, then "12" taken.
    EXPECT_EQ(field->stringValue(), "12");
    EXPECT_EQ(Application::shared().beepCount(), 1);
    key(*w, KeyCode::Delete, "\x7f");
    EXPECT_EQ(field->stringValue(), "1");
    key(*w, KeyCode::Escape, "\x1b");
    EXPECT_EQ(ends->movements, std::vector<int>{TextMovement::Cancel});
    EXPECT_TRUE(commits.empty());
    // Cancelling brings back the text from before the editing, here none.
    EXPECT_EQ(field->stringValue(), "");
    // Another view becoming first responder ends editing with movement 0.
    w->makeFirstResponder(next.get());
    w->makeFirstResponder(field.get());
    type(*w, "7");
    w->makeFirstResponder(next.get());
    // The list still begins with the Cancel from above, so just the latest end is compared.
    EXPECT_EQ(ends->movements.back(), TextMovement::Other);
    EXPECT_EQ(commits, std::vector<double>{7});
}

TEST_F(TextEditing, EditShortcutsActOnTheFieldEditor) {
    w->makeFirstResponder(field.get());
    type(*w, "42");
    key(*w, KeyCode::A, "a", ModifierFlags::Command);
    key(*w, KeyCode::C, "c", ModifierFlags::Command);
    EXPECT_EQ(Pasteboard::string(), "42");
    key(*w, KeyCode::X, "x", ModifierFlags::Command);
    EXPECT_EQ(field->stringValue(), "");
    key(*w, KeyCode::V, "v", ModifierFlags::Command);
    key(*w, KeyCode::V, "v", ModifierFlags::Command);
    // The second paste adds to the first: had the pasted text stayed selected, it would have been
    // replaced, leaving "42".
    EXPECT_EQ(field->stringValue(), "4242");
    // The same through an action sent by name.
    EXPECT_TRUE(Application::shared().sendAction("selectAll:", nullptr, nullptr));
    EXPECT_EQ(field->currentEditor()->selectionLength(), 4u);
}

TEST(NumberFormatting, FixedDecimalPointRoundingAndStrictReading) {
    NumberFormatter f;
    f.maximumFractionDigits = 1;
    // 3.25 is exact in binary, so this is a true tie: it rounds away from zero, where rounding to
    // even would give 3.2.
    EXPECT_EQ(f.stringFromNumber(3.25), "3.3");
    EXPECT_EQ(f.stringFromNumber(-3.25), "-3.3");
    EXPECT_EQ(f.stringFromNumber(2.0), "2");
    // What rounds to zero loses its minus sign.
    EXPECT_EQ(f.stringFromNumber(-0.04), "0");
    EXPECT_EQ(f.stringFromNumber(1234.56), "1234.6");
    f.maximumFractionDigits = 0;
    EXPECT_EQ(f.stringFromNumber(2.5), "3");
    // The limit of 0 fraction digits holds for writing; reading still takes "12.5".
    EXPECT_EQ(f.numberFromString("12.5"), 12.5);
    EXPECT_EQ(f.numberFromString("-0.5"), -0.5);
    for (const char* bad : {"", "-", ".", "nan", "inf", "-inf", "0x1p3", "1e5", " 1", "1 ", "1,5", "12.5.1", "١٢"})
        EXPECT_FALSE(f.numberFromString(bad)) << bad;
}

// A click outside the field being edited, on a view that does not take the keys, ends the editing
// and commits; the view the field's owner hands the keys to meanwhile keeps them.
TEST_F(TextEditing, AClickOutsideTheFieldEndsTheEditing) {
    click(*w, {20, 20});
    type(*w, "5");
    // This point lies right of and above both fields, so the click meets neither.
    click(*w, {250, 80});
    EXPECT_FALSE(field->currentEditor());
    EXPECT_EQ(ends->movements, std::vector<int>{TextMovement::Other});
    EXPECT_EQ(commits, std::vector<double>{5});
    EXPECT_EQ(w->firstResponder(), w.get());

    field->setAction("commitAndMove:");
    w->contentView()->setActionHandler("commitAndMove:", [this](Object*) { w->makeFirstResponder(next.get()); });
    click(*w, {20, 20});
    type(*w, "6");
    // The commit runs the handler within this click, so the click must not give the keys to the
    // window afterwards.
    click(*w, {250, 80});
    EXPECT_FALSE(field->currentEditor());
    EXPECT_EQ(w->firstResponder(), next.get());
}
