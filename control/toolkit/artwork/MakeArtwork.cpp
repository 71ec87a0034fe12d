// Draws the artwork of the control application's toolkit (knob strips, fader and pan caps,
// button icons, menu marks, meter marks and dots) with the application's own drawing layer and
// writes one PNG per image name into a folder:
//   toolkit-artwork OUTPUT_FOLDER
// The images in resources/control/images were made with it.

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include <algorithm>

#include "platform/foundation/ProgramStart.h"
#include "platform/appkit/BezierPath.h"
#include "platform/appkit/Bitmap.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/Palette.h"

using namespace appkit;

namespace {

std::string gFolder;
int gWritten = 0;

Color rgb(double r, double g, double b, double a = 1) {
    return Color::rgb255(r, g, b, a);
}
const Color kGlyphOn = rgb(240, 240, 242);
const Color kGlyphOff = rgb(166, 168, 171);
const Color kTeal = rgb(0, 206, 195);
const Color kOrange = rgb(255, 130, 46);

// Draws into a transparent bitmap of `size` points (two pixels per point for the icons, so that
// they stay sharp where the window system scales) and writes it as NAME.png.
void image(const std::string& name, Size size, const std::function<void(GraphicsContext&)>& draw, double scale = 1) {
    Bitmap bitmap(size, scale);
    {
        PainterContext g(bitmap);
        draw(g);
    }
    const std::string path = gFolder + "/" + name + (scale == 2 ? "@2x" : "") + ".png";
    if (!bitmap.writePNG(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    ++gWritten;
}

void fillOval(GraphicsContext& g, Rect r, const Color& c) {
    g.setFillColor(c);
    g.fillPath(BezierPath::oval(r));
}
void fillRounded(GraphicsContext& g, Rect r, double radius, const Color& c) {
    g.setFillColor(c);
    g.fillPath(BezierPath::roundedRect(r, radius, radius));
}
void strokeLine(GraphicsContext& g, Point a, Point b, double width, const Color& c) {
    BezierPath p;
    p.moveTo(a);
    p.lineTo(b);
    p.setLineWidth(width);
    g.setStrokeColor(c);
    g.strokePath(p);
}
void strokeArc(GraphicsContext& g, Point centre, double radius, double from, double to, double width, const Color& c,
               bool clockwise = true) {
    BezierPath p;
    p.appendArc(centre, radius, from, to, clockwise);
    p.setLineWidth(width);
    g.setStrokeColor(c);
    g.strokePath(p);
}
void strokeOval(GraphicsContext& g, Rect r, double width, const Color& c) {
    BezierPath p = BezierPath::oval(r);
    p.setLineWidth(width);
    g.setStrokeColor(c);
    g.strokePath(p);
}
void text(GraphicsContext& g, const std::string& s, Rect r, const Color& c, const Font& font) {
    TextAttributes a;
    a.font = font;
    a.color = c;
    a.alignment = TextAlignment::Center;
    g.drawText(s, r, a);
}

// One knob at position p (0 at the lower left, 1 at the lower right, turning clockwise) centred
// in the square `frame`.
enum class KnobStyle { Gain, GainGrey, Calibration, Output };
void knob(GraphicsContext& g, Rect frame, double p, KnobStyle style) {
    const double s = frame.width();
    const Point c{frame.midX(), frame.midY()};
    const double angle = 225 - 270 * p;
    const double trackRadius = s * 0.42;
    const Color accent = style == KnobStyle::GainGrey ? rgb(200, 200, 204) : style == KnobStyle::Output ? kOrange : kTeal;
    if (style == KnobStyle::Calibration) {
        for (int i = 0; i <= 10; ++i) {
            const double a = (225 - 27.0 * i) * M_PI / 180;
            const double inner = s * (i % 5 == 0 ? 0.37 : 0.40);
            strokeLine(g, {c.x + inner * std::cos(a), c.y + inner * std::sin(a)},
                       {c.x + s * 0.45 * std::cos(a), c.y + s * 0.45 * std::sin(a)}, 1.2, rgb(123, 123, 137));
        }
    } else {
        strokeArc(g, c, trackRadius, 225, -45, s * 0.05, rgb(26, 26, 28));
        if (p > 0.002) strokeArc(g, c, trackRadius, 225, angle, s * 0.05, accent);
    }
    const double body = s * 0.33;
    fillOval(g, {c.x - body - 1.5, c.y - body - 1.5, 2 * body + 3, 2 * body + 3}, rgb(84, 84, 90));
    fillOval(g, {c.x - body, c.y - body, 2 * body, 2 * body}, rgb(44, 44, 48));
    fillOval(g, {c.x - body * 0.8, c.y - body * 0.8 + 1, body * 1.6, body * 1.6}, rgb(38, 38, 41));
    // Every knob shows its value as text in its middle: its pointer stands outside the body,
    // over the trim dial's scale or across the others' track, where the text never covers it.
    const double a = angle * M_PI / 180;
    const bool scale = style == KnobStyle::Calibration;
    const double from = scale ? s * 0.34 : body + 2.5;
    strokeLine(g, {c.x + from * std::cos(a), c.y + from * std::sin(a)},
               {c.x + s * 0.47 * std::cos(a), c.y + s * 0.47 * std::sin(a)}, s * 0.05, scale ? kTeal : rgb(235, 235, 238));
}

// A vertical strip of `frames` knobs, frame k counted from the bottom. Not reversed, the bottom
// frame shows the highest position; reversed, the top frame does.
void knobStrip(const std::string& name, int frameSize, int frames, bool reversed, KnobStyle style) {
    image(name, {double(frameSize), double(frameSize) * frames}, [&](GraphicsContext& g) {
        for (int k = 0; k < frames; ++k) {
            const double t = double(k) / (frames - 1);
            knob(g, {0, double(k) * frameSize, double(frameSize), double(frameSize)}, reversed ? t : 1 - t, style);
        }
    });
}

void faderCap(const std::string& name, const Color& line) {
    image(name, {30, 49}, [&](GraphicsContext& g) {
        fillRounded(g, {1, 1, 28, 47}, 3, rgb(20, 20, 22, 0.6));
        fillRounded(g, {0, 2, 30, 47}, 3, rgb(92, 92, 98));
        fillRounded(g, {1, 3, 28, 45}, 2.5, rgb(70, 70, 75));
        for (double y : {10.0, 16.0, 33.0, 39.0}) strokeLine(g, {4, y}, {26, y}, 1, rgb(56, 56, 60));
        strokeLine(g, {2, 25.5}, {28, 25.5}, 2, line);
    });
}

// A stereo fader cap: the mono cap with its line doubled.
void stereoFaderCap(const std::string& name, const Color& line) {
    image(name, {30, 49}, [&](GraphicsContext& g) {
        fillRounded(g, {1, 1, 28, 47}, 3, rgb(20, 20, 22, 0.6));
        fillRounded(g, {0, 2, 30, 47}, 3, rgb(92, 92, 98));
        fillRounded(g, {1, 3, 28, 45}, 2.5, rgb(70, 70, 75));
        for (double y : {10.0, 39.0}) strokeLine(g, {4, y}, {26, y}, 1, rgb(56, 56, 60));
        strokeLine(g, {2, 22.5}, {28, 22.5}, 2, line);
        strokeLine(g, {2, 28.5}, {28, 28.5}, 2, line);
    });
}

// The panel behind a mixer block's controls: a slightly lighter rounded field with the scale
// marks of its fader track (from `trackTop`, `trackHeight` long, at `trackX`).
void mixerBackground(const std::string& name, Size size, double trackX, double trackTop, double trackHeight) {
    image(name, size, [&](GraphicsContext& g) {
        fillRounded(g, {0, 0, size.width, size.height}, 3, rgb(44, 44, 48));
        fillRounded(g, {1, 1, size.width - 2, size.height - 2}, 2.5, rgb(40, 40, 44));
        for (int k = 0; k <= 8; ++k) {
            const double y = trackTop + trackHeight * k / 8.0;
            const double w = k % 2 ? 3 : 5;
            strokeLine(g, {trackX - 4 - w, y}, {trackX - 4, y}, 1, rgb(90, 90, 96));
            strokeLine(g, {trackX + 4, y}, {trackX + 4 + w, y}, 1, rgb(90, 90, 96));
        }
    });
}

// The toolbar icons: a glyph drawn in the on or the off colour.
void toolbarIcon(const std::string& base, const std::function<void(GraphicsContext&, const Color&)>& glyph) {
    image("icon-" + base + "-on", {28, 28}, [&](GraphicsContext& g) { glyph(g, kGlyphOn); }, 2);
    image("icon-" + base + "-off-hover", {28, 28}, [&](GraphicsContext& g) { glyph(g, kGlyphOff); }, 2);
}

void speaker(GraphicsContext& g, const Color& c, double x, double y, double s) {
    BezierPath p;
    p.moveTo({x, y + 0.35 * s});
    p.lineTo({x + 0.25 * s, y + 0.35 * s});
    p.lineTo({x + 0.55 * s, y + 0.1 * s});
    p.lineTo({x + 0.55 * s, y + 0.9 * s});
    p.lineTo({x + 0.25 * s, y + 0.65 * s});
    p.lineTo({x, y + 0.65 * s});
    p.close();
    g.setFillColor(c);
    g.fillPath(p);
}

void stereoLink(const std::string& side, const std::string& state, const Color& c) {
    const bool left = side == "left";
    image("input-stereo-toggle-buttons-" + side + "-" + state, {16, 14}, [&](GraphicsContext& g) {
        const double cx = left ? 9 : 7;
        strokeArc(g, {cx, 7}, 4, left ? 90 : -90, left ? 270 : 90, 2, c, false);
        strokeLine(g, {cx, 11}, {left ? 16.0 : 0.0, 11}, 2, c);
        strokeLine(g, {cx, 3}, {left ? 16.0 : 0.0, 3}, 2, c);
    }, 2);
}

// Position of a level of d dB on the meter travel (0 at the bottom, 1 at the top), at the
// segment ends of the meter scale: 1 dB per 1/33 down to -12 dB, then 2, 3 and 6 dB per 1/22.
double meterFraction(double d) {
    if (d >= -12) return 1 + d / 33;
    if (d >= -24) return 14.0 / 22 + (d + 12) / 2 / 22;
    if (d >= -36) return 8.0 / 22 + (d + 24) / 3 / 22;
    return std::max(0.0, 4.0 / 22 + (d + 36) / 6 / 22);
}

// The scale beside a meter of height h: the bar runs from 5 points below the top edge (a 4-point
// over box and a gap above it) down to the bottom edge; a tick and its figure for each mark.
void meterMarks(const std::string& name, int h) {
    image(name, {22, double(h)}, [&](GraphicsContext& g) {
        const double travel = h - 5;
        std::vector<int> marks = {0, -6, -12, -18, -24, -36, -60};
        if (h >= 148) marks = {0, -3, -6, -9, -12, -18, -24, -30, -36, -48, -60};
        double lastLabel = 1e9;
        for (int d : marks) {
            const double y = meterFraction(d) * travel;
            strokeLine(g, {0, y}, {3, y}, 1, rgb(123, 123, 137));
            // Figures closer than 8 points to the one above are left out.
            if (lastLabel - y < 8) continue;
            lastLabel = y;
            TextAttributes a;
            a.font = fonts::helveticaNeue(7);
            a.color = rgb(123, 123, 137);
            a.alignment = TextAlignment::Left;
            // Centred on its mark, but kept whole inside the image: the lowest figure ("60")
            // sits on the bottom edge instead of half below it.
            const double top = std::clamp(y + 4.5, 9.0, double(h));
            g.drawText(std::to_string(-d), {5, top - 9, 17, 9}, a);
        }
    }, 2);
}

}  // namespace

int main(int argc, char** argv) {
    platform::ProgramStart start({.name = "toolkit-artwork",
                                  .synopsis = "toolkit-artwork OUTPUT_FOLDER",
                                  .description = "Draws the control toolkit's images into OUTPUT_FOLDER.\n",
                                  .minArguments = 1,
                                  .maxArguments = 1});
    if (auto exit = start.parse(argc, argv)) return *exit;
    gFolder = start.arguments()[0];

    // Knobs and their highlight ring.
    knobStrip("input-gain-knob", 57, 64, false, KnobStyle::Gain);
    knobStrip("calibrationDial", 57, 64, false, KnobStyle::Calibration);
    knobStrip("output-volume-knob-main", 71, 64, false, KnobStyle::Output);
    knobStrip("gain-knob-reversed", 57, 64, true, KnobStyle::Gain);
    knobStrip("gain-knob-reversed-bw", 57, 64, true, KnobStyle::GainGrey);
    image("orange-highlight-ring-standard", {57, 57},
          [](GraphicsContext& g) { strokeOval(g, {3.5, 3.5, 50, 50}, 2.5, kOrange); });

    // Fader and pan caps.
    faderCap("input-fader-cap-main", rgb(240, 240, 242));
    faderCap("fader-cap-aux", kTeal);
    stereoFaderCap("input-fader-cap-stereo-main", rgb(240, 240, 242));
    stereoFaderCap("input-fader-cap-stereo-aux", kTeal);

    // Backgrounds of the mixer blocks, at the blocks' sizes: the main mix (input and master) and
    // the sends (input and master).
    mixerBackground("input-main-mixer-background", {58, 268}, 29, 53, 134);
    mixerBackground("input-master-mixer-background", {98, 244}, 69, 29, 134);
    mixerBackground("aux-background", {54, 88}, 41, 30, 48);
    mixerBackground("input-aux-master-mixer-background", {77, 74}, 64, 14, 48);
    image("pan-cap-aux", {12, 24}, [](GraphicsContext& g) {
        fillRounded(g, {0, 0, 12, 24}, 2.5, rgb(92, 92, 98));
        fillRounded(g, {1, 1, 10, 22}, 2, rgb(70, 70, 75));
        strokeLine(g, {6, 3}, {6, 21}, 2, kTeal);
    });

    // Toolbar.
    toolbarIcon("settings", [](GraphicsContext& g, const Color& c) {
        for (int i = 0; i < 3; ++i) {
            const double y = 7 + 7 * i, knobX = i == 1 ? 17 : i == 0 ? 9 : 13;
            strokeLine(g, {4, y}, {24, y}, 2, c);
            fillOval(g, {knobX - 3, y - 3, 6, 6}, c);
        }
    });
    toolbarIcon("device", [](GraphicsContext& g, const Color& c) {
        BezierPath p = BezierPath::roundedRect({3, 8, 22, 12}, 2, 2);
        p.setLineWidth(2);
        g.setStrokeColor(c);
        g.strokePath(p);
        fillOval(g, {7, 12, 4, 4}, c);
        fillOval(g, {13, 12, 4, 4}, c);
        strokeLine(g, {19, 14}, {22, 14}, 2, c);
    });
    toolbarIcon("essentials", [](GraphicsContext& g, const Color& c) {
        for (double x : {5.0, 15.0})
            for (double y : {5.0, 15.0}) fillRounded(g, {x, y, 8, 8}, 1.5, c);
    });
    toolbarIcon("remote", [](GraphicsContext& g, const Color& c) {
        strokeOval(g, {8, 8, 12, 12}, 2, c);
        strokeLine(g, {14, 16}, {14, 19}, 2, c);
        for (double a = 45; a < 360; a += 90) {
            const double r = a * M_PI / 180;
            fillOval(g, {14 + 11 * std::cos(r) - 1.8, 14 + 11 * std::sin(r) - 1.8, 3.6, 3.6}, c);
        }
    });
    toolbarIcon("clear", [](GraphicsContext& g, const Color& c) {
        for (int i = 0; i < 3; ++i) fillRounded(g, {5.0 + 5 * i, 4, 3, 8.0 + 5 * i}, 1, c);
        strokeLine(g, {17, 17}, {24, 24}, 2, c);
        strokeLine(g, {24, 17}, {17, 24}, 2, c);
    });
    toolbarIcon("talkback", [](GraphicsContext& g, const Color& c) {
        fillRounded(g, {10, 11, 8, 13}, 4, c);
        strokeArc(g, {14, 15}, 7, 180, 360, 2, c, false);
        strokeLine(g, {14, 8}, {14, 4}, 2, c);
        strokeLine(g, {10, 4}, {18, 4}, 2, c);
    });
    toolbarIcon("hoverhelp", [](GraphicsContext& g, const Color& c) {
        strokeOval(g, {3, 3, 22, 22}, 2, c);
        text(g, "?", {3, 6, 22, 18}, c, fonts::helveticaBold(15));
    });
    image("icon-muteall-off-hover", {28, 28}, [](GraphicsContext& g) {
        speaker(g, kGlyphOff, 4, 4, 20);
        strokeLine(g, {17, 10}, {24, 18}, 2, kGlyphOff);
        strokeLine(g, {24, 10}, {17, 18}, 2, kGlyphOff);
    }, 2);
    // Plain names rather than structured bindings in these loops: the drawing lambdas capture them.
    for (const auto& entry : {std::pair{"out", "OUTPUT"}, std::pair{"mix", "MIXER"}}) {
        const char* base = entry.first;
        const char* label = entry.second;
        // As wide as the 40-point buttons that show them: a wider image is cut at the button's edges.
        image(std::string(base) + " button label on", {40, 20},
              [&](GraphicsContext& g) { text(g, label, {0, 4, 40, 12}, kGlyphOn, fonts::helveticaNeueMedium(8.5)); }, 2);
        image(std::string(base) + " button label off-hover", {40, 20},
              [&](GraphicsContext& g) { text(g, label, {0, 4, 40, 12}, kGlyphOff, fonts::helveticaNeueMedium(8.5)); }, 2);
    }

    // Speaker sets.
    for (int i = 1; i <= 3; ++i) {
        const std::string digit = std::to_string(i);
        image("spSet" + digit, {26, 18}, [&](GraphicsContext& g) {
            BezierPath p = BezierPath::roundedRect({1, 1, 24, 16}, 3, 3);
            p.setLineWidth(1.5);
            g.setStrokeColor(kGlyphOff);
            g.strokePath(p);
            text(g, digit, {0, 2, 26, 14}, kGlyphOff, fonts::helveticaNeueMedium(11));
        }, 2);
        image("spSetON" + digit, {26, 18}, [&](GraphicsContext& g) {
            fillRounded(g, {1, 1, 24, 16}, 3, kOrange);
            text(g, digit, {0, 2, 26, 14}, rgb(34, 31, 31), fonts::helveticaNeueMedium(11));
        }, 2);
    }

    // Window close and offline-unit delete.
    for (const auto& entry : {std::pair{"close_button_off", rgb(90, 90, 95)}, std::pair{"close_button_hover", rgb(255, 95, 87)}}) {
        const char* name = entry.first;
        const auto fill = entry.second;
        image(name, {12, 12}, [&](GraphicsContext& g) {
            fillOval(g, {0, 0, 12, 12}, fill);
            strokeLine(g, {3.5, 3.5}, {8.5, 8.5}, 1.3, rgb(30, 30, 32));
            strokeLine(g, {8.5, 3.5}, {3.5, 8.5}, 1.3, rgb(30, 30, 32));
        }, 2);
    }
    for (const auto& entry : {std::pair{"delete icon button", kGlyphOff}, std::pair{"delete icon button hover", kGlyphOn}}) {
        const char* name = entry.first;
        const auto c = entry.second;
        image(name, {16, 16}, [&](GraphicsContext& g) {
            fillRounded(g, {4, 1, 8, 11}, 1.5, c);
            strokeLine(g, {2, 13}, {14, 13}, 1.5, c);
            strokeLine(g, {6.5, 15}, {9.5, 15}, 1.5, c);
            for (double x : {6.0, 8.0, 10.0}) strokeLine(g, {x, 3}, {x, 10}, 0.8, palette::windowBackground());
        }, 2);
    }

    // Mixer strip: stereo link halves, mono and stereo rings.
    for (const char* side : {"left", "right"}) {
        stereoLink(side, "on", kTeal);
        stereoLink(side, "off", rgb(123, 123, 137));
        stereoLink(side, "hover", kGlyphOff);
    }
    image("input-aux-mixer-stereo-rings", {22, 12}, [](GraphicsContext& g) {
        strokeOval(g, {2, 1, 10, 10}, 1.5, kGlyphOn);
        strokeOval(g, {10, 1, 10, 10}, 1.5, kGlyphOn);
    }, 2);
    image("input-aux-mixer-mono-ring", {22, 12}, [](GraphicsContext& g) { strokeOval(g, {6, 1, 10, 10}, 1.5, kGlyphOff); }, 2);

    // Essentials orientation.
    image("essentials-horizontal", {16, 16}, [](GraphicsContext& g) {
        for (int i = 0; i < 3; ++i) fillRounded(g, {1.0 + 5 * i, 3, 4, 10}, 1, kGlyphOn);
    }, 2);
    image("essentials-vertical", {16, 16}, [](GraphicsContext& g) {
        for (int i = 0; i < 3; ++i) fillRounded(g, {3, 1.0 + 5 * i, 10, 4}, 1, kGlyphOff);
    }, 2);

    // Menus: the check mark of the selected entry and the dot of the category that holds it.
    image("settingCheck", {14, 20}, [](GraphicsContext& g) {
        BezierPath p;
        p.moveTo({3.5, 10});
        p.lineTo({6, 7});
        p.lineTo({11, 13.5});
        p.setLineWidth(1.6);
        g.setStrokeColor(kGlyphOn);
        g.strokePath(p);
    }, 2);
    image("categoryDot", {14, 20}, [](GraphicsContext& g) { fillOval(g, {4.5, 7.5, 5, 5}, kGlyphOn); }, 2);

    // Meter blocks: channel and output icons, the dots of the dot meter, the scale marks.
    image("input-icon-mic", {14, 14}, [](GraphicsContext& g) {
        fillRounded(g, {5, 5, 4, 8}, 2, kGlyphOff);
        strokeArc(g, {7, 8}, 4, 180, 360, 1.2, kGlyphOff, false);
        strokeLine(g, {7, 4}, {7, 1.5}, 1.2, kGlyphOff);
    }, 2);
    image("input-icon-line", {14, 14}, [](GraphicsContext& g) {
        strokeOval(g, {3, 3, 8, 8}, 1.4, kGlyphOff);
        fillOval(g, {5.5, 5.5, 3, 3}, kGlyphOff);
    }, 2);
    image("input-icon-instrument", {14, 14}, [](GraphicsContext& g) {
        fillRounded(g, {5.5, 1, 3, 8}, 1, kGlyphOff);
        fillRounded(g, {4.5, 9, 5, 4}, 1, kGlyphOff);
    }, 2);
    image("output-icon-speaker", {14, 14}, [](GraphicsContext& g) {
        speaker(g, kGlyphOff, 1, 1, 12);
        strokeArc(g, {8, 7}, 3.5, 60, -60, 1.2, kGlyphOff);
    }, 2);
    image("output-icon-headphones", {14, 14}, [](GraphicsContext& g) {
        strokeArc(g, {7, 6}, 5, 180, 0, 1.4, kGlyphOff);
        fillRounded(g, {1, 2, 3, 5}, 1, kGlyphOff);
        fillRounded(g, {10, 2, 3, 5}, 1, kGlyphOff);
    }, 2);
    // The Main output's icon while its level cannot be read: a line-level jack.
    image("altSectionLineIcon", {14, 14}, [](GraphicsContext& g) {
        strokeOval(g, {1.5, 3.5, 7, 7}, 1.4, kGlyphOff);
        fillOval(g, {3.5, 5.5, 3, 3}, kGlyphOff);
        strokeLine(g, {8.5, 7}, {13, 7}, 1.4, kGlyphOff);
    }, 2);
    image("dot-meter-off", {10, 10}, [](GraphicsContext& g) { fillOval(g, {1, 1, 8, 8}, rgb(62, 62, 66)); });
    image("dot-meter-green", {10, 10}, [](GraphicsContext& g) { fillOval(g, {1, 1, 8, 8}, rgb(40, 220, 90)); });
    image("dot-meter-red", {10, 10}, [](GraphicsContext& g) { fillOval(g, {1, 1, 8, 8}, rgb(255, 59, 48)); });
    for (int h : {70, 94, 116, 148, 160, 182, 204, 226, 248}) meterMarks("meter marks " + std::to_string(h), h);
    meterMarks("input-meter-marks", 70);

    std::printf("%d images written to %s\n", gWritten, gFolder.c_str());
    return 0;
}
