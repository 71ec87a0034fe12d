#pragma once

#include <string>

namespace appkit {

// An RGB colour with alpha. Components are clamped to 0...1 when made. Device and calibrated
// colours render alike but stay apart, so that tests and equality can tell them apart.
class Color {
public:
    enum class Space { DeviceRGB, CalibratedRGB, GenericRGB };

    Color() = default;
    static Color deviceRGB(double r, double g, double b, double a = 1.0) { return Color(Space::DeviceRGB, r, g, b, a); }
    static Color calibratedRGB(double r, double g, double b, double a = 1.0) {
        return Color(Space::CalibratedRGB, r, g, b, a);
    }
    static Color genericRGB(double r, double g, double b, double a = 1.0) { return Color(Space::GenericRGB, r, g, b, a); }
    // Components given on the 0...255 scale (alpha stays 0...1).
    static Color rgb255(double r, double g, double b, double a = 1.0) { return deviceRGB(r / 255, g / 255, b / 255, a); }
    static Color calibrated255(double r, double g, double b, double a = 1.0) {
        return calibratedRGB(r / 255, g / 255, b / 255, a);
    }
    // Hue, saturation and brightness in 0...1.
    static Color deviceHSB(double h, double s, double v, double a = 1.0);
    static Color calibratedHSB(double h, double s, double v, double a = 1.0);

    static Color black() { return calibratedRGB(0, 0, 0); }
    static Color white() { return calibratedRGB(1, 1, 1); }
    static Color clear() { return calibratedRGB(0, 0, 0, 0); }
    static Color gray() { return calibratedRGB(0.5, 0.5, 0.5); }
    static Color orange() { return calibratedRGB(1.0, 0.5, 0.0); }
    static Color redColor() { return calibratedRGB(1, 0, 0); }
    static Color greenColor() { return calibratedRGB(0, 1, 0); }
    static Color blueColor() { return calibratedRGB(0, 0, 1); }
    static Color darkGray() { return calibratedRGB(1.0 / 3, 1.0 / 3, 1.0 / 3); }
    static Color lightGray() { return calibratedRGB(2.0 / 3, 2.0 / 3, 2.0 / 3); }

    Color withAlpha(double a) const { return Color(space_, r_, g_, b_, a); }

    double red() const { return r_; }
    double green() const { return g_; }
    double blue() const { return b_; }
    double alpha() const { return a_; }
    Space space() const { return space_; }
    bool isClear() const { return a_ == 0; }

    // Equal in colour space and every component.
    bool operator==(const Color&) const = default;
    // Equal components whatever the colour space.
    bool sameComponents(const Color& o) const { return r_ == o.r_ && g_ == o.g_ && b_ == o.b_ && a_ == o.a_; }
    // Components as 0...255 integers, for logs and tests.
    std::string describe() const;

private:
    Color(Space s, double r, double g, double b, double a);
    Space space_ = Space::DeviceRGB;
    double r_ = 0, g_ = 0, b_ = 0, a_ = 1;
};

}  // namespace appkit
