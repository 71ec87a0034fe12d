/*
 * Sends a control's action through the shared Application and converts its value between text and
 * number. The text is the stored form: setDoubleValue writes it and doubleValue parses it.
 */
#include "platform/appkit/Control.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/appkit/Application.h"

namespace appkit {

bool Control::sendAction() {
    if (action_.empty() || !enabled_) return false;
    // Keeps the control alive if the action drops its last other owner. The control must therefore
    // be owned by a shared_ptr.
    auto keep = shared_from_this();
    return Application::shared().sendAction(action_, target_.lock().get(), this);
}

void Control::setEnabled(bool e) {
    enabled_ = e;
    setNeedsDisplay(true);
}

void Control::setFont(std::optional<Font> f) {
    font_ = std::move(f);
    setNeedsDisplay(true);
}

void Control::setAlignment(TextAlignment a) {
    alignment_ = a;
    setNeedsDisplay(true);
}

void Control::setStringValue(const std::string& s) {
    string_ = s;
    setNeedsDisplay(true);
}

double Control::doubleValue() const {
    // A leading number, read in the C locale; 0 when there is none.
    const std::string s = stringValue();
    // from_chars accepts neither leading spaces nor a plus sign, so both are skipped first: " +2.5
    // kg" reads as 2.5.
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i < s.size() && s[i] == '+') ++i;
    double v = 0;
    auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
    return (r.ec != std::errc() || !std::isfinite(v)) ? 0.0 : v;
}

void Control::setDoubleValue(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    setStringValue(std::string(buf, r.ptr));
}

}  // namespace appkit
