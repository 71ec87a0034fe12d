#include "control/toolkit/CustomTextView.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "control/toolkit/BlockStyle.h"
#include "control/toolkit/CustomNSView.h"
#include "control/toolkit/CustomSlider.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/BezierPath.h"
#include "platform/appkit/Window.h"

namespace zelmar {

namespace {
// ASCII without white space: what a partial entry may hold before the number reader looks at it.
bool asciiWithoutWhiteSpace(const std::string& text) {
    for (unsigned char c : text) {
        if (c > 0x7F || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') return false;
    }
    return true;
}

// Only what plain decimal notation uses: no letters of "nan", "inf" or hexadecimal numbers, no
// white space, nothing outside ASCII. A committed value must be a plain finite number.
bool plainNumberCharacters(const std::string& text) {
    for (unsigned char c : text) {
        const bool ok = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
        if (!ok) return false;
    }
    return true;
}

// Whether strtof/strtod in the "C" locale consume the whole text.
template <typename Parse>
bool readsWhole(const std::string& text, Parse parse) {
    if (text.empty()) return false;
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    char* end = nullptr;
    parse(text.c_str(), &end, cLocale);
    return end == text.c_str() + text.size();
}
}  // namespace

bool OnlyNumberFormatter::isPartialStringValid(const std::string& partial) const {
    // Typing may pass through anything the number reader takes whole ("inf", "nan", "0x1p3"
    // among them); what is committed is checked again by numberFromEntry.
    if (partial.empty() || partial == "-") return true;
    if (!asciiWithoutWhiteSpace(partial)) return false;
    return readsWhole(partial, [](const char* s, char** end, locale_t l) { return strtof_l(s, end, l); });
}

std::optional<double> numberFromEntry(const std::string& text) {
    if (!plainNumberCharacters(text)) return std::nullopt;
    double value = 0;
    if (!readsWhole(text, [&](const char* s, char** end, locale_t l) { return value = strtod_l(s, end, l); }))
        return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

void RoundedTextFieldCell::drawWithFrame(const appkit::Rect& cellFrame, CustomTextView& view) const {
    if (auto* g = appkit::GraphicsContext::current())
        g->clipToPath(appkit::BezierPath::roundedRect(cellFrame, cornerRadius, cornerRadius));
    view.drawAsPlainField(cellFrame);
}

CustomTextView::CustomTextView(appkit::Rect frame, bool) : TextField(frame), cell(std::make_shared<RoundedTextFieldCell>()) {
    setDrawsBackground(false);
    setBordered(false);
    setBezeled(false);
    setWantsLayer(true);
    setFocusRingType(appkit::FocusRingType::None);
    setAlignment(appkit::TextAlignment::Center);
    setUsesSingleLineMode(true);
    setLineBreakMode(appkit::LineBreakMode::TruncatingMiddle);
    setSendsActionOnEndEditing(true);
}

void CustomTextView::setHoverHelpKey(const std::string& key) {
    addOwnTrackingArea(*this, trackingForwarder_,
                       appkit::TrackingOptions::MouseEnteredAndExited | appkit::TrackingOptions::ActiveAlways |
                           appkit::TrackingOptions::InVisibleRect);
    thehoverHelpKey = key;
}

void CustomTextView::keyDown(appkit::Event& event) {
    auto keep = shared_from_this();
    const bool editing = currentEditor() != nullptr;
    TextField::keyDown(event);
    auto* w = window();
    if (!editing || currentEditor() || !w || w->firstResponder() != this) return;
    // The edit ended and nobody took the keys: they go back to the view around the field that
    // takes them, or to the window.
    for (appkit::View* v = superview(); v; v = v->superview()) {
        if (v->acceptsFirstResponder()) {
            w->makeFirstResponder(v);
            return;
        }
    }
    w->makeFirstResponder(nullptr);
}

void CustomTextView::mouseEntered(appkit::Event& event) {
    TextField::mouseEntered(event);
    showHoverHelpFor(thehoverHelpKey);
    setBackgroundColor(hoverBackground());
}

void CustomTextView::mouseExited(appkit::Event&) {
    showHoverHelpFor("");
    if (!currentEditor()) setBackgroundColor(appkit::Color::black());
}

void CustomTextView::mouseUp(appkit::Event& event) {
    auto option = optionClickAction;
    auto optionCommand = optionCommandClickAction;
    runOptionClickAction(event.modifierFlags, option, optionCommand);
}

bool CustomTextView::performKeyEquivalent(appkit::Event& event) {
    if (event.type == appkit::EventType::KeyDown && (event.modifierFlags & commandKey)) {
        const std::string& key = event.charactersIgnoringModifiers;
        const char* action = key == "x" ? "cut:" : key == "c" ? "copy:" : key == "v" ? "paste:" : key == "a" ? "selectAll:" : nullptr;
        if (action && appkit::Application::shared().sendAction(action, nullptr, this)) return true;
    }
    return TextField::performKeyEquivalent(event);
}

void CustomTextView::drawRect(const appkit::Rect& dirty) {
    cell->drawWithFrame(bounds(), *this);
    (void)dirty;
}

CustomTextView_Gain::CustomTextView_Gain(appkit::Rect frame, const std::shared_ptr<CustomSlider>& knob, bool rounded)
    : CustomTextView(frame, rounded), gainKnob(knob), myNumberFormatter(std::make_shared<OnlyNumberFormatter>()) {
    setControlSize(appkit::ControlSize::Small);
    myNumberFormatter->numberStyle = appkit::NumberStyle::Decimal;
    myNumberFormatter->maximumFractionDigits = 1;
    setFormatter(myNumberFormatter);
    setEditable(false);
}

void CustomTextView_Gain::setGreyed(bool greyed) {
    dcEditable = !greyed;
    if (greyed == greyed_) return;
    greyed_ = greyed;
    if (greyed) ungreyedText_ = textColor();
    setTextColor(greyed ? blocks::buttonText() : ungreyedText_);
}

void CustomTextView_Gain::mouseUp(appkit::Event& event) {
    CustomTextView::mouseUp(event);
    if (dcEditable && event.clickCount == 2) {
        setEditable(true);
        if (auto* w = window()) {
            // A field that already holds the focus as a readout takes it again, to start typing.
            if (w->firstResponder() == this && !currentEditor()) w->makeFirstResponder(nullptr);
            w->makeFirstResponder(this);
        }
    }
}

void CustomTextView_Gain::mouseDragged(appkit::Event& event) {
    if (auto knob = gainKnob.lock()) knob->mouseDragged(event);
}

}  // namespace zelmar
