/*
 * Implements text fields that are edited through one editor borrowed from their window, plus the
 * clipboard behind cut, copy and paste. While a session runs, the editor holds the live text and
 * the field's string_ is only brought up to date when the session ends or the value is set from
 * code. Gaining focus starts a session; keys, clicks and the named edit actions then change the
 * editor, with the formatter able to refuse a change beforehand. Ending the session takes the text
 * back, formats it, sends the action and tells the delegate. Since fields share the editor, one
 * field's session must end before another's begins.
 */
#include "platform/appkit/TextField.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

#include "platform/appkit/Application.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/qt/QtSupport.h"
#include "platform/foundation/TextCoding.h"

namespace appkit {

namespace {

// A function-local static is built on first use, so callers do not depend on the order in which
// globals are initialised.
std::string& clipboardText() {
    static std::string s;
    return s;
}

}  // namespace

std::string Pasteboard::string() {
    if (Application::shared().onScreen() && QGuiApplication::clipboard())
        return qt::ss(QGuiApplication::clipboard()->text());
    return clipboardText();
}

void Pasteboard::setString(const std::string& s) {
    // The process copy is written even when the desktop clipboard is used, so string() still has
    // the last copied text if it has to fall back.
    clipboardText() = s;
    if (Application::shared().onScreen() && QGuiApplication::clipboard())
        QGuiApplication::clipboard()->setText(qt::qs(s));
}

// --- FieldEditor ---

void FieldEditor::begin(TextField* client, const std::string& text) {
    // The caret colour belongs to the window's editor and outlives each session.
    client_ = client;
    // Decoded to UTF-32 so that every index is one code point: "é" stored as two UTF-8 bytes is
    // one position here. An accent stored as a separate combining character still takes its own
    // position.
    text_ = platform::utf8ToUtf32(text);
    selStart_ = text_.size();
    selLength_ = 0;
    anchor_ = selStart_;
}

// Only the client is dropped. The text stays until the next begin(), but currentEditor() stops
// handing the editor to the field at once.
void FieldEditor::end() {
    client_ = nullptr;
}

std::string FieldEditor::string() const {
    return platform::utf32ToUtf8(text_);
}

void FieldEditor::setString(const std::string& s) {
    text_ = platform::utf8ToUtf32(s);
    setSelectedRange(text_.size(), 0);
}

void FieldEditor::setSelectedRange(size_t start, size_t length) {
    // Start is clamped first so that the subtraction below cannot wrap under zero. With 5
    // characters, (3, 10) becomes (3, 2) and (9, 1) becomes (5, 0).
    selStart_ = std::min(start, text_.size());
    selLength_ = std::min(length, text_.size() - selStart_);
    anchor_ = selStart_;
}

std::string FieldEditor::selectedText() const {
    return platform::utf32ToUtf8(text_.substr(selStart_, selLength_));
}

// Works on a copy, so keyDown can show the formatter the whole resulting text before anything
// changes.
std::string FieldEditor::proposedString(const std::string& s) const {
    std::u32string t = text_;
    t.replace(selStart_, selLength_, platform::utf8ToUtf32(s));
    return platform::utf32ToUtf8(t);
}

// The width of prefix(i) is the horizontal offset of position i; mouseDown and drawRect both place
// things this way.
std::string FieldEditor::prefix(size_t count) const {
    return platform::utf32ToUtf8(text_.substr(0, std::min(count, text_.size())));
}

void FieldEditor::insertText(const std::string& s) {
    auto ins = platform::utf8ToUtf32(s);
    text_.replace(selStart_, selLength_, ins);
    // The caret lands after the new text: in "abcd" with "bc" selected, inserting "X" gives "aXd"
    // and a caret at 2.
    selStart_ += ins.size();
    selLength_ = 0;
    anchor_ = selStart_;
}

// A selection is removed as a whole and the caret stays at its start; otherwise the character
// before the caret goes. At position 0 with nothing selected the text is unchanged.
void FieldEditor::deleteBackward() {
    if (selLength_ > 0) {
        text_.erase(selStart_, selLength_);
    } else if (selStart_ > 0) {
        text_.erase(selStart_ - 1, 1);
        --selStart_;
    }
    selLength_ = 0;
    anchor_ = selStart_;
}

void FieldEditor::deleteForward() {
    if (selLength_ > 0)
        text_.erase(selStart_, selLength_);
    else if (selStart_ < text_.size())
        text_.erase(selStart_, 1);
    selLength_ = 0;
    anchor_ = selStart_;
}

// Orders the two ends so that the unsigned length cannot underflow: anchor 3 and position 1 give
// start 1, length 2.
static void extendTo(size_t anchor, size_t pos, size_t& start, size_t& len) {
    start = std::min(anchor, pos);
    len = std::max(anchor, pos) - start;
}

void FieldEditor::moveLeft(bool extend) {
    if (!extend) {
        // Without extending, an existing selection collapses to its left edge instead of moving
        // one further.
        size_t pos = selLength_ > 0 ? selStart_ : (selStart_ > 0 ? selStart_ - 1 : 0);
        setSelectedRange(pos, 0);
        return;
    }
    // The head is the end opposite the anchor, and only it moves. With anchor 2 and selection 2 to
    // 5, the head goes from 5 to 4 and the selection shrinks; with anchor 5 and selection 2 to 5,
    // it goes from 2 to 1 and the selection grows.
    size_t head = (anchor_ == selStart_) ? selStart_ + selLength_ : selStart_;
    if (head > 0) --head;
    extendTo(anchor_, head, selStart_, selLength_);
}

void FieldEditor::moveRight(bool extend) {
    if (!extend) {
        // Mirrors moveLeft: a selection collapses to its right edge, and a plain caret stops at
        // the end of the text.
        size_t pos = selLength_ > 0 ? selStart_ + selLength_ : std::min(selStart_ + 1, text_.size());
        setSelectedRange(pos, 0);
        return;
    }
    size_t head = (anchor_ == selStart_) ? selStart_ + selLength_ : selStart_;
    if (head < text_.size()) ++head;
    extendTo(anchor_, head, selStart_, selLength_);
}

void FieldEditor::moveToBeginning(bool extend) {
    if (!extend) return setSelectedRange(0, 0);
    // The anchor is left alone, so a following extended move still pivots on the same position.
    extendTo(anchor_, 0, selStart_, selLength_);
}

void FieldEditor::moveToEnd(bool extend) {
    if (!extend) return setSelectedRange(text_.size(), 0);
    extendTo(anchor_, text_.size(), selStart_, selLength_);
}

void FieldEditor::selectAll() {
    selStart_ = 0;
    selLength_ = text_.size();
    anchor_ = 0;
}

void FieldEditor::copy() const {
    // An empty selection leaves the clipboard's contents in place.
    if (selLength_ > 0) Pasteboard::setString(selectedText());
}

void FieldEditor::cut() {
    // Needed because deleteBackward() with no selection would erase the character before the
    // caret.
    if (selLength_ == 0) return;
    copy();
    deleteBackward();
}

void FieldEditor::paste() {
    std::string s = Pasteboard::string();
    // A single-line field takes the first line only.
    auto nl = s.find_first_of("\r\n");
    // "12\r\n34" is cut to "12". Text that begins with a line break becomes empty, and pasting it
    // just removes the selection.
    if (nl != std::string::npos) s.resize(nl);
    insertText(s);
}

// --- TextField ---

TextField::TextField(Rect frame) : Control(frame) {
    setLineBreakMode(LineBreakMode::Clipping);
    registerEditActions();
}

std::shared_ptr<TextField> TextField::label(const std::string& text, Rect frame) {
    // Shared ownership matters: keyDown and endEditing call shared_from_this(), which requires the
    // field to be held by a shared_ptr.
    auto f = std::make_shared<TextField>(frame);
    f->setEditable(false);
    f->setSelectable(false);
    f->setBezeled(false);
    f->setBordered(false);
    f->setDrawsBackground(false);
    f->setStringValue(text);
    return f;
}

// Turns editor methods into handlers under the action names that performKeyEquivalent later looks
// up. Each handler asks for the current editor when it runs, so one registration serves all
// sessions of the field.
void TextField::registerEditActions() {
    auto run = [this](void (FieldEditor::*op)(), const std::function<bool()>& allowed) {
        return [this, op, allowed](Object*) {
            if (FieldEditor* e = currentEditor()) {
                if (!allowed || allowed()) {
                    std::string before = e->string();
                    if (formatter_) {
                        // Let the formatter refuse what a cut or paste would leave.
                        FieldEditor probe = *e;
                        (probe.*op)();
                        // The operation has run on a copy of the editor, so a refusal leaves the
                        // field's text and selection as they were.
                        if (!formatter_->isPartialStringValid(probe.string())) {
                            Application::shared().beep();
                            return;
                        }
                    }
                    (e->*op)();
                    // Select all goes through here too but leaves the text equal, so the delegate
                    // hears of no change.
                    if (e->string() != before) edited();
                    setNeedsDisplay(true);
                }
            } else if (selectable_ && op == &FieldEditor::selectAll) {
                return;
            }
        };
    };
    setActionHandler("cut:", run(&FieldEditor::cut, nullptr));
    setActionHandler("paste:", run(&FieldEditor::paste, nullptr));
    setActionHandler("selectAll:", run(&FieldEditor::selectAll, nullptr));
    // Registered apart from the others because it also works without a session, taking the field's
    // whole string when it is selectable.
    setActionHandler("copy:", [this](Object*) {
        if (FieldEditor* e = currentEditor())
            e->copy();
        else if (selectable_)
            Pasteboard::setString(string_);
    });
}

void TextField::setEditable(bool e) {
    editable_ = e;
    // Ends as Other, which commits the typed text rather than discarding it.
    if (!e && editing_) endEditing(TextMovement::Other);
    setNeedsDisplay(true);
}

std::string TextField::stringValue() const {
    if (FieldEditor* e = currentEditor()) return e->string();
    return string_;
}

void TextField::setStringValue(const std::string& s) {
    string_ = s;
    // A running session takes the new text with its caret at the end. edited() is not called, so a
    // value set from code does not count as typing.
    if (FieldEditor* e = currentEditor()) e->setString(s);
    setNeedsDisplay(true);
}

double TextField::doubleValue() const {
    if (formatter_) {
        // Reads the live text, so during a session this is the number typed so far. Unreadable
        // text gives 0.0, the same as a real zero.
        auto v = formatter_->numberFromString(stringValue());
        return v ? *v : 0.0;
    }
    return Control::doubleValue();
}

void TextField::setDoubleValue(double v) {
    // Keeps the number as given, whereas doubleValue() reads the formatted text back and may
    // return a rounded one.
    objectValue_ = v;
    if (formatter_)
        setStringValue(formatter_->stringFromNumber(v));
    else
        Control::setDoubleValue(v);
}

FieldEditor* TextField::currentEditor() const {
    // editing_ alone is not enough: the editor is shared by the window's fields, and without the
    // client check below a field could read or change another field's text.
    if (!editing_ || !window() || !window()->hasFieldEditor()) return nullptr;
    FieldEditor& e = window()->fieldEditor();
    return e.client() == this ? &e : nullptr;
}

void TextField::startEditing(bool selectAll) {
    if (!window()) return;
    FieldEditor& e = window()->fieldEditor();
    // The other field must finish first, because begin() overwrites the text that its endEditing()
    // still has to read.
    if (e.client() && e.client() != this) e.client()->endEditing(TextMovement::Other);
    e.begin(this, string_);
    if (selectAll) e.selectAll();
    editing_ = true;
    changedInSession_ = false;
    // Kept for Escape, which puts this text back.
    textBeforeEditing_ = string_;
    setNeedsDisplay(true);
}

void TextField::selectText() {
    if (window() && window()->firstResponder() != this) {
        // Gaining focus starts a session with everything selected, so nothing is left to do here.
        window()->makeFirstResponder(this);
        return;
    }
    if (FieldEditor* e = currentEditor()) e->selectAll();
    setNeedsDisplay(true);
}

void TextField::abortEditing() {
    if (editing_) endEditing(TextMovement::Other);
}

bool TextField::becomeFirstResponder() {
    // A session begun by gaining focus commits when it ends, even if nothing was typed.
    restartedSession_ = false;
    if (editable_ && isEnabled()) startEditing(true);
    return true;
}

bool TextField::resignFirstResponder() {
    if (editing_) endEditing(TextMovement::Other);
    return true;
}

void TextField::edited() {
    // The delegate hears of the beginning at the first change, not on focus. The flag is set
    // before the call so that a change made inside it does not announce the beginning again.
    if (!changedInSession_) {
        changedInSession_ = true;
        if (auto d = delegate()) d->controlTextDidBeginEditing(*this);
    }
    if (auto d = delegate()) d->controlTextDidChange(*this);
}

void TextField::endEditing(int movement) {
    if (!editing_) return;
    // The action or the delegate may release the last outside reference to the field; this one
    // keeps it alive until the method returns.
    auto keep = shared_from_this();
    std::string text = string_;
    if (window() && window()->hasFieldEditor()) {
        FieldEditor& e = window()->fieldEditor();
        if (e.client() == this) {
            text = e.string();
            e.end();
        }
    }
    // Cleared before any outside code is called, so a handler that ends editing again returns at
    // the first line.
    editing_ = false;
    setNeedsDisplay(true);
    if (movement == TextMovement::Cancel) {
        // Cancelling sends no action and leaves objectValue_ alone; only the delegate is told.
        string_ = textBeforeEditing_;
        if (auto d = delegate()) d->controlTextDidEndEditing(*this, movement);
        return;
    }
    string_ = text;
    // A session started again after Return commits only when something was typed since.
    if (restartedSession_ && !changedInSession_) return;
    if (formatter_) {
        // Text the formatter cannot read clears objectValue_ but stays in the field as typed;
        // readable text is rewritten in the formatter's style.
        objectValue_ = formatter_->numberFromString(text);
        if (objectValue_) string_ = formatter_->stringFromNumber(*objectValue_);
    }
    // Runs after string_ and objectValue_ are settled, so the action and then the delegate see the
    // committed value.
    if (sendsOnEnd_) sendAction();
    if (auto d = delegate()) d->controlTextDidEndEditing(*this, movement);
}

// The order of checks matters: editing keys come first, then Command and Control combinations are
// passed on, then unprintable characters, and only what remains is inserted as text.
void TextField::keyDown(Event& e) {
    FieldEditor* ed = currentEditor();
    if (!ed) {
        Control::keyDown(e);
        return;
    }
    const bool shift = e.has(ModifierFlags::Shift);
    auto keep = shared_from_this();
    switch (e.keyCode) {
        case KeyCode::Return:
        case KeyCode::KeypadEnter:
            endEditing(TextMovement::Return);
            // Handlers run by endEditing may have moved the focus or made the field read-only, so
            // both are tested again before a new session starts.
            if (editable_ && window() && window()->firstResponder() == this) {
                startEditing(true);
                // Stops a second commit: typing 12, then Return, then Tab with nothing more typed
                // sends the action once.
                restartedSession_ = true;
            }
            return;
        case KeyCode::Tab: {
            // Fetched before endEditing, whose handlers may take the field out of its window.
            Window* w = window();
            endEditing(shift ? TextMovement::Backtab : TextMovement::Tab);
            if (w) {
                if (shift)
                    w->selectPreviousKeyView(this);
                else
                    w->selectNextKeyView(this);
                // If the focus did not move, the field carries on with a fresh session, as after
                // Return.
                if (editable_ && w->firstResponder() == this) {
                    startEditing(true);
                    restartedSession_ = true;
                }
            }
            return;
        }
        // No session is restarted here, so later keys go to Control until editing starts again.
        case KeyCode::Escape: endEditing(TextMovement::Cancel); return;
        case KeyCode::Delete:
        case KeyCode::ForwardDelete: {
            FieldEditor probe = *ed;
            e.keyCode == KeyCode::Delete ? probe.deleteBackward() : probe.deleteForward();
            if (formatter_ && !formatter_->isPartialStringValid(probe.string())) {
                Application::shared().beep();
                return;
            }
            // Compared before the copy is taken over. Backspace at position 0 changes nothing and
            // is not reported as an edit.
            const bool changed = probe.string() != ed->string();
            *ed = probe;
            if (changed) edited();
            setNeedsDisplay(true);
            return;
        }
        case KeyCode::LeftArrow: ed->moveLeft(shift); setNeedsDisplay(true); return;
        case KeyCode::RightArrow: ed->moveRight(shift); setNeedsDisplay(true); return;
        case KeyCode::UpArrow:
        case KeyCode::Home: ed->moveToBeginning(shift); setNeedsDisplay(true); return;
        case KeyCode::DownArrow:
        case KeyCode::End: ed->moveToEnd(shift); setNeedsDisplay(true); return;
        default: break;
    }
    if (e.has(ModifierFlags::Command) || e.has(ModifierFlags::Control)) {
        Control::keyDown(e);
        return;
    }
    const std::u32string chars = platform::utf8ToUtf32(e.characters);
    // Control characters, DEL and the private-use range AppKit assigns to function keys are not
    // text. Only the first character is tested.
    if (chars.empty() || chars[0] < 0x20 || chars[0] == 0x7f || (chars[0] >= 0xF700 && chars[0] <= 0xF8FF)) {
        Control::keyDown(e);
        return;
    }
    // The formatter judges the whole result, not the key: "." typed between the digits of "12" is
    // checked as "1.2".
    const std::string proposed = ed->proposedString(e.characters);
    if (formatter_ && !formatter_->isPartialStringValid(proposed)) {
        // The text stays as it was before the keystroke.
        Application::shared().beep();
        return;
    }
    ed->insertText(e.characters);
    edited();
    setNeedsDisplay(true);
}

bool TextField::performKeyEquivalent(Event& e) {
    // Returning false leaves the key for others. Without a session, even Command-C is not taken
    // here.
    if (!currentEditor() || !e.has(ModifierFlags::Command) || e.has(ModifierFlags::Option) || e.has(ModifierFlags::Control))
        return false;
    const std::string& c = e.charactersIgnoringModifiers;
    const char* action = c == "x" ? "cut:" : c == "c" ? "copy:" : c == "v" ? "paste:" : c == "a" ? "selectAll:" : nullptr;
    if (!action) return false;
    return tryToPerform(action, this);
}

Rect TextField::textRect() const {
    const Rect b = bounds();
    // Vertical room is given up only when a border is drawn. Hit testing and drawing both use this
    // rectangle.
    return b.insetBy(2, (bezeled_ || bordered_) ? 2 : 0);
}

void TextField::mouseDown(Event& e) {
    FieldEditor* ed = currentEditor();
    if (!ed) {
        Control::mouseDown(e);
        return;
    }
    if (e.clickCount >= 2) {
        ed->selectAll();
        setNeedsDisplay(true);
        return;
    }
    // The caret goes to the character boundary nearest the click.
    const Point p = convertPointFromView(e.locationInWindow, nullptr);
    const Font f = resolvedFont();
    const Rect tr = textRect();
    const std::string text = ed->string();
    // Must match the start computed in drawRect, or clicks would land beside the visible
    // characters. For a rectangle from 2 to 102 and text 40 wide, centred text starts at 32 and
    // right-aligned text at 62.
    double start = tr.minX();
    const double full = f.widthOfString(text);
    if (alignment() == TextAlignment::Center) start = tr.midX() - full / 2;
    if (alignment() == TextAlignment::Right) start = tr.maxX() - full;
    size_t best = 0;
    double bestDist = 1e18;
    // Includes i equal to the length, the position after the last character. With boundaries at 10
    // and 18, a click at 13 picks the first; on a tie the strict comparison keeps the earlier one.
    for (size_t i = 0; i <= ed->length(); ++i) {
        double x = start + f.widthOfString(ed->prefix(i));
        double d = std::abs(x - p.x);
        if (d < bestDist) bestDist = d, best = i;
    }
    ed->setSelectedRange(best, 0);
    setNeedsDisplay(true);
}

void TextField::drawRect(const Rect&) {
    auto* g = GraphicsContext::current();
    const Rect b = bounds();
    if (drawsBackground_) {
        g->setFillColor(background_);
        g->fillRect(b);
    }
    if (bezeled_ || bordered_) {
        g->setStrokeColor(Color::calibratedRGB(0.55, 0.55, 0.55));
        g->strokeRect(b.insetBy(0.5, 0.5), 1);
    }
    const Rect tr = textRect();
    const Font f = resolvedFont();
    TextAttributes a;
    a.font = f;
    a.color = isEnabled() ? textColor_ : textColor_.withAlpha(textColor_.alpha() * 0.5);
    a.alignment = alignment();
    // Only word wrapping is replaced in single-line mode; other modes pass through.
    a.lineBreak = singleLine_ && lineBreakMode() == LineBreakMode::WordWrapping ? LineBreakMode::Clipping : lineBreakMode();
    FieldEditor* ed = currentEditor();
    const std::string text = ed ? ed->string() : string_;
    // The placeholder disappears as soon as a session starts, even while the text is still empty.
    if (text.empty() && !placeholder_.empty() && !ed) {
        TextAttributes p = a;
        p.color = Color::calibratedRGB(0.6, 0.6, 0.6);
        g->drawText(placeholder_, tr, p);
        return;
    }
    if (!ed) {
        g->drawText(text, tr, a);
        return;
    }
    // Editing: selection, text and caret, on one line.
    const double full = f.widthOfString(text);
    double start = tr.minX();
    if (a.alignment == TextAlignment::Center) start = tr.midX() - full / 2;
    if (a.alignment == TextAlignment::Right) start = tr.maxX() - full;
    const double lineH = f.lineHeight();
    // In an unflipped view y grows upward, so the line's rectangle begins one line height below
    // the top edge.
    const double top = isFlipped() ? tr.minY() : tr.maxY() - lineH;
    // x0 and x1 are the selection's edges. They coincide when nothing is selected, which makes x1
    // the caret's place.
    const double x0 = start + f.widthOfString(ed->prefix(ed->selectionStart()));
    const double x1 = start + f.widthOfString(ed->prefix(ed->selectionStart() + ed->selectionLength()));
    const bool active = window() && window()->isKeyWindow();
    if (ed->selectionLength() > 0) {
        g->setFillColor(active ? Color::rgb255(64, 128, 216, 0.6) : Color::rgb255(128, 128, 128, 0.5));
        g->fillRect({x0, top, x1 - x0, lineH});
    }
    TextAttributes plain = a;
    // Alignment is already worked into start; applying it again would shift the text away from its
    // selection and caret.
    plain.alignment = TextAlignment::Left;
    plain.lineBreak = LineBreakMode::Clipping;
    g->drawText(text, {start, tr.y(), std::max(full + 2, tr.width()), tr.height()}, plain);
    if (active && ed->selectionLength() == 0) {
        g->setFillColor(ed->insertionPointColor().value_or(a.color));
        g->fillRect({x1, top, 1, lineH});
    }
}

}  // namespace appkit
