/*
 * Turns presses and drags into a working value reported through the change callback, and paints a
 * separately held position that setUIValue supplies. A drag alone changes _value and calls
 * reportChange; the picture moves only after a new position arrives. The fader and pan variants
 * share that path but slide one cap picture instead of choosing a strip frame. Drawing places its
 * pictures through drawnPosition, so a position that is not a number is shown as 0.
 */
#include "control/toolkit/CustomSlider.h"

#include <algorithm>
#include <cmath>

#include "control/toolkit/CustomTextView.h"
#include "control/toolkit/ToolkitResources.h"
#include "platform/appkit/FontTable.h"

namespace zelmar {

CustomSlider::CustomSlider(appkit::Rect frame, const std::string& path, int frameHeight) : CustomNSView(frame) {
    highlightImage = toolkitImageOrEmpty("orange-highlight-ring-standard");
    setSliderGraphic(path, frameHeight);
}

void CustomSlider::setSliderGraphic(const std::string& path, int frameHeight) {
    graphicPath_ = path;
    frameHeight_ = frameHeight;
    const auto greyedForm = greyed_ ? toolkitImageNamed(path + "-bw") : std::nullopt;
    // A frame height that is not positive stands for the whole picture.
    capImage = greyedForm ? *greyedForm : toolkitImageOrEmpty(path);
    offset = frameHeight > 0 ? frameHeight : std::max(1, static_cast<int>(capImage.size().height));
    // A strip 1280 points high with 64-point frames gives 20 positions. An empty picture gives 0
    // here, which frameIndex treats as one frame.
    positions = static_cast<int>(static_cast<float>(capImage.size().height) / static_cast<float>(offset));
}

void CustomSlider::setGreyed(bool greyed) {
    if (greyed == greyed_) return;
    greyed_ = greyed;
    // Reloads from the remembered path and frame height. setSliderGraphic asks for no redraw
    // itself, so the next line is needed.
    setSliderGraphic(graphicPath_, frameHeight_);
    setNeedsDisplay(true);
}

void CustomSlider::setStringValue(const std::string& text) {
    _stringValue = text;
    if (auto label = externalLabel.lock()) label->setStringValue(text);
}

void CustomSlider::setLabel(const std::shared_ptr<CustomTextView_Gain>& label) {
    externalLabel = label;
    if (label) label->setStringValue(_stringValue);
}

void CustomSlider::setUIValue(double x) {
    // Showing the same position again leaves _value alone, so the small steps a drag has gathered
    // survive when the model repeats a coarser position.
    if (x != _uiValue || std::isnan(x) || std::isnan(_uiValue)) _value = x;
    _uiValue = x;
    setNeedsDisplay(true);
}

void CustomSlider::setValue(double v, Notify notify) {
    // Stored as given, without holding it to the range; the drawn position stays as it was.
    _value = v;
    if (notify == Notify::Yes) reportChange();
}

void CustomSlider::setRange(double minimum, double maximum) {
    _minimum = minimum;
    _maximum = maximum;
}

double CustomSlider::drawnPosition() const {
    if (std::isnan(_uiValue)) return 0;
    return std::clamp(_uiValue, 0.0, 1.0);
}

int CustomSlider::frameIndex() const {
    const int last = std::max(positions, 1) - 1;
    const double position = drawnPosition();
    // Frame 0 is the highest position unless reversed. With 20 frames and position 0.25, 19 * 0.75
    // = 14.25 picks frame 14; reversed, 4.75 picks frame 5.
    const double k = reversed ? last * position : last * (1 - position);
    return std::clamp(static_cast<int>(std::round(k)), 0, last);
}

void CustomSlider::drawRect(const appkit::Rect& rect) {
    auto* g = appkit::GraphicsContext::current();
    if (!g) return;
    if (!capImage.isEmpty()) {
        const appkit::Rect source{0, static_cast<double>(frameIndex()) * offset,
                                  std::trunc(capImage.size().width), static_cast<double>(offset)};
        g->drawImage(capImage, rect, source);
    }
    if (externalLabel.expired()) {
        appkit::TextAttributes attributes;
        attributes.font = appkit::fonts::helveticaBold(11);
        attributes.color = appkit::Color::white();
        attributes.alignment = appkit::TextAlignment::Center;
        appkit::drawString(_stringValue, {0, rect.height() * 0.5 - 5, rect.width(), 13}, attributes);
    }
    if (selected && !highlightImage.isEmpty()) g->drawImage(highlightImage, rect);
}

void CustomSlider::reportChange() {
    // The callback may drop the slider's last owner or replace itself.
    auto keepAlive = weak_from_this().lock();
    if (onChange) {
        auto callback = onChange;
        callback(*this);
    }
}

void CustomSlider::mouseDown(appkit::Event&) {
    // A press reports the unchanged working value, so the owner hears of it before any drag.
    reportChange();
}

void CustomSlider::moveValueBy(double delta) {
    // A working value that is not a number starts again from the bottom of the range.
    const double from = std::isfinite(_value) ? _value : _minimum;
    const double v = from + delta;
    // Each step is clamped, so dragging past an end stores no excess and turning back responds at
    // once.
    _value = v < _minimum ? _minimum : std::min(_maximum, v);
}

void CustomSlider::mouseDragged(appkit::Event& event) {
    // The step ignores the range's width: 200 points of travel cross a range of 0 to 1.
    moveValueBy(-0.005 * event.deltaY);
    reportChange();
}

namespace {
// Black means no level bar.
bool isLevelBarColor(const appkit::Color& c) {
    return !c.sameComponents(appkit::Color::black());
}
}  // namespace

void FaderSlider::drawRect(const appkit::Rect&) {
    // Must come before the bar, which is measured from the cap. A 200-point frame with a 30-point
    // cap leaves 170 points of travel, so position 0.5 puts the cap at 85.
    faderRect.origin = {0, std::trunc((frame().height() - faderRect.height()) * drawnPosition())};
    if (isLevelBarColor(backgroundColor)) {
        appkit::setFillColor(backgroundColor);
        // The bar reaches 2 points under the cap's lower edge, leaving no gap between them.
        appkit::rectFill({backgroundRect.minX(), backgroundRect.minY(), backgroundRect.width(),
                          faderRect.minY() + 2 - backgroundRect.minY()});
    }
    if (auto* g = appkit::GraphicsContext::current(); g && !capImage.isEmpty()) g->drawImage(capImage, faderRect);
}

void PanSlider::drawRect(const appkit::Rect&) {
    faderRect.origin = {std::trunc((frame().width() - faderRect.width()) * drawnPosition()), 0};
    if (isLevelBarColor(backgroundColor)) {
        const double centre = frame().width() * 0.5;
        appkit::setFillColor(backgroundColor);
        appkit::rectFill({centre, backgroundRect.minY(), faderRect.minX() - centre, backgroundRect.height()});
    }
    if (auto* g = appkit::GraphicsContext::current(); g && !capImage.isEmpty()) g->drawImage(capImage, faderRect);
}

void PanSlider::mouseDragged(appkit::Event& event) {
    // Twice the step of the vertical drag: 100 points sideways cross a range of 0 to 1.
    moveValueBy(0.01 * event.deltaX);
    reportChange();
}

}  // namespace zelmar
