#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/Control.h"
#include "platform/appkit/NumberFormatter.h"

namespace appkit {

class TextField;

// How editing ended, as told to the delegate.
namespace TextMovement {
constexpr int Other = 0;
constexpr int Return = 16;
constexpr int Tab = 17;
constexpr int Backtab = 18;
constexpr int Cancel = 23;
}  // namespace TextMovement

enum class FocusRingType { Default = 0, None = 1, Exterior = 2 };

// The text of the clipboard, shared by every field editor of the process (and the desktop's
// clipboard when windows are on screen).
class Pasteboard {
public:
    static std::string string();
    static void setString(const std::string& s);
};

// The one text editor a window lends to the field being edited: its text, caret and selection.
// Positions count Unicode characters.
class FieldEditor {
public:
    void begin(TextField* client, const std::string& text);
    void end();
    TextField* client() const { return client_; }
    bool isEditing() const { return client_ != nullptr; }

    std::string string() const;
    void setString(const std::string& s);
    size_t length() const { return text_.size(); }
    size_t selectionStart() const { return selStart_; }
    size_t selectionLength() const { return selLength_; }
    size_t caret() const { return selStart_ + selLength_; }
    void setSelectedRange(size_t start, size_t length);
    std::string selectedText() const;

    // Replaces the selection with text, as typing does.
    void insertText(const std::string& s);
    void deleteBackward();
    void deleteForward();
    void moveLeft(bool extend);
    void moveRight(bool extend);
    void moveToBeginning(bool extend);
    void moveToEnd(bool extend);
    void selectAll();
    void copy() const;
    void cut();
    void paste();

    // The colour of the caret (the text colour when unset).
    std::optional<Color> insertionPointColor() const { return insertionPointColor_; }
    void setInsertionPointColor(std::optional<Color> c) { insertionPointColor_ = c; }

    // The text that replacing the selection with `s` would give (for formatter checks).
    std::string proposedString(const std::string& s) const;
    // The text before the caret / the selection start, as UTF-8.
    std::string prefix(size_t count) const;

private:
    TextField* client_ = nullptr;
    std::u32string text_;
    size_t selStart_ = 0, selLength_ = 0;
    size_t anchor_ = 0;
    std::optional<Color> insertionPointColor_;
};

// Told when editing of a text field ends: movement is one of TextMovement.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual void controlTextDidBeginEditing(TextField&) {}
    virtual void controlTextDidChange(TextField&) {}
    virtual void controlTextDidEndEditing(TextField&, int movement) { (void)movement; }
};

// A text field: a label, or an editable field edited in its window's field editor. Editing
// starts when the field becomes first responder and ends on Return, Tab, Backtab, Escape or
// when another view becomes first responder; at the end the field's formatter reads the text,
// the action is sent, and the delegate hears controlTextDidEndEditing with the movement.
class TextField : public Control {
public:
    explicit TextField(Rect frame = {});
    // A static label (not editable, no border, no background).
    static std::shared_ptr<TextField> label(const std::string& text, Rect frame = {});

    bool isEditable() const { return editable_; }
    void setEditable(bool e);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool s) { selectable_ = s; }
    bool isBordered() const { return bordered_; }
    void setBordered(bool b) { bordered_ = b; setNeedsDisplay(true); }
    bool isBezeled() const { return bezeled_; }
    void setBezeled(bool b) { bezeled_ = b; setNeedsDisplay(true); }
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool d) { drawsBackground_ = d; setNeedsDisplay(true); }
    Color backgroundColor() const { return background_; }
    void setBackgroundColor(const Color& c) { background_ = c; setNeedsDisplay(true); }
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& c) { textColor_ = c; setNeedsDisplay(true); }
    const std::string& placeholderString() const { return placeholder_; }
    void setPlaceholderString(std::string p) { placeholder_ = std::move(p); setNeedsDisplay(true); }
    FocusRingType focusRingType() const { return focusRing_; }
    void setFocusRingType(FocusRingType t) { focusRing_ = t; }
    bool usesSingleLineMode() const { return singleLine_; }
    void setUsesSingleLineMode(bool s) { singleLine_ = s; }
    bool sendsActionOnEndEditing() const { return sendsOnEnd_; }
    void setSendsActionOnEndEditing(bool s) { sendsOnEnd_ = s; }

    std::shared_ptr<NumberFormatter> formatter() const { return formatter_; }
    void setFormatter(std::shared_ptr<NumberFormatter> f) { formatter_ = std::move(f); }
    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }

    // The text shown (the editor's while editing).
    std::string stringValue() const override;
    void setStringValue(const std::string& s) override;
    // The number the formatter reads from the text (0 when none).
    double doubleValue() const override;
    // Shows the number through the formatter.
    void setDoubleValue(double v) override;
    // The value the formatter read at the end of the last editing (absent when it refused the text).
    std::optional<double> objectValue() const { return objectValue_; }

    // The window's field editor while this field is being edited.
    FieldEditor* currentEditor() const;
    // Selects the whole text, starting editing when editable.
    void selectText();
    // Ends editing as if another view became first responder.
    void abortEditing();

    bool acceptsFirstResponder() const override { return isEnabled() && (editable_ || selectable_); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void keyDown(Event& e) override;
    void mouseDown(Event& e) override;
    bool performKeyEquivalent(Event& e) override;
    void drawRect(const Rect& dirty) override;

    // Where the text is drawn inside the bounds.
    virtual Rect textRect() const;

protected:
    // Ends the editing session with the movement; answers whether the text was committed.
    void endEditing(int movement);

private:
    void startEditing(bool selectAll);
    void registerEditActions();
    void edited();
    bool editable_ = true;
    bool selectable_ = true;
    bool bordered_ = false;
    bool bezeled_ = true;
    bool drawsBackground_ = true;
    Color background_ = Color::white();
    Color textColor_ = Color::black();
    std::string placeholder_;
    FocusRingType focusRing_ = FocusRingType::Default;
    bool singleLine_ = true;
    bool sendsOnEnd_ = true;
    std::shared_ptr<NumberFormatter> formatter_;
    std::weak_ptr<TextFieldDelegate> delegate_;
    std::optional<double> objectValue_;
    bool editing_ = false;
    bool changedInSession_ = false;
    bool restartedSession_ = false;
    std::string textBeforeEditing_;
};

}  // namespace appkit
