/*
 * Clamps colour components as they come in, converts hue, saturation and brightness to RGB, and
 * formats a colour as text.
 */
#include "platform/appkit/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace appkit {

static double clamp01(double v) {
    // NaN fails every comparison, so std::clamp would hand it back unchanged.
    if (std::isnan(v)) return 0;
    return std::clamp(v, 0.0, 1.0);
}

Color::Color(Space s, double r, double g, double b, double a)
    : space_(s), r_(clamp01(r)), g_(clamp01(g)), b_(clamp01(b)), a_(clamp01(a)) {}

static void hsbToRgb(double h, double s, double v, double& r, double& g, double& b) {
    h = clamp01(h);
    s = clamp01(s);
    v = clamp01(v);
    // Hue 1 is the same as hue 0 and is folded back to stay within the six sectors. Hue 0.5 at
    // full saturation and brightness gives sector 3 with f = 0, hence (0, 1, 1).
    double hh = (h >= 1.0 ? 0.0 : h) * 6.0;
    int i = static_cast<int>(std::floor(hh));
    double f = hh - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        default: r = v, g = p, b = q; break;
    }
}

Color Color::deviceHSB(double h, double s, double v, double a) {
    double r, g, b;
    hsbToRgb(h, s, v, r, g, b);
    return deviceRGB(r, g, b, a);
}

Color Color::calibratedHSB(double h, double s, double v, double a) {
    double r, g, b;
    hsbToRgb(h, s, v, r, g, b);
    return calibratedRGB(r, g, b, a);
}

std::string Color::describe() const {
    char buf[64];
    // Colour components keep two decimals, so 0.5 prints as 127.5; alpha stays on its 0...1 scale.
    std::snprintf(buf, sizeof buf, "(%g, %g, %g, %g)", std::round(r_ * 255 * 100) / 100, std::round(g_ * 255 * 100) / 100,
                  std::round(b_ * 255 * 100) / 100, a_);
    return buf;
}

}  // namespace appkit
