/*
 * Shows a fixed screen in place of the mixer: a narrow system column, a dark area with a waiting
 * message and a short divider between their tops. The constructors set texts, colours and
 * provisional frames, and NoHardwareView::layout then gives both children their real places. The
 * column's width of 130 carries through from its constructor, and the divider and the dark area's
 * width repeat that number, so a change to it has to be made in each place.
 */
#include "control/shell/NoHardwareView.h"

#include "control/toolkit/Ui.h"
#include "platform/appkit/BezierPath.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/GraphicsContext.h"

namespace zelmar {
namespace {


// Takes a level from 0 for black to 1 for white.
appkit::Color grey(double v) { return appkit::Color::deviceRGB(v, v, v); }

}  // namespace

SystemSidebar_Stripped::SystemSidebar_Stripped(appkit::Rect frame)
    : CustomNSView(frame),
      header(std::make_shared<CustomTextView>(appkit::Rect{0, 0, 130, ui::headerHeight}, false)),
      statusLabel(std::make_shared<CustomNSTextView>(appkit::Rect{0, ui::headerHeight + 6 + 20, 130, 12})) {
    // Replaces the size passed in. The width of 130 is kept by the parent's layout, while the
    // height and the origin are overwritten there.
    setFrameSize({130, 100});
    setFrameOrigin({100, 100});
    setWantsLayer(true);
    header->setStringValue("System");
    header->setSelectable(false);
    header->setEditable(false);
    header->setBackgroundColor(appkit::Color::genericRGB(0, 0, 0));
    header->setDrawsBackground(true);
    header->setFont(appkit::fonts::helveticaNeue(10));
    // Light on the dark header band, as every text of the program.
    header->setTextColor(grey(0.5));
    addSubview(header);
    statusLabel->setBackgroundColor(appkit::Color::clear());
    statusLabel->setTextColor(grey(0.5));
    statusLabel->setString("No System");
    statusLabel->setAlignment(appkit::TextAlignment::Center);
    statusLabel->setFont(appkit::fonts::helveticaNeue(10));
    addSubview(statusLabel);
}

void SystemSidebar_Stripped::drawRect(const appkit::Rect& dirtyRect) {
    appkit::setFillColor(appkit::Color::rgb255(26, 26, 28));
    appkit::rectFill(dirtyRect);
    appkit::setStrokeColor(appkit::Color::rgb255(62, 62, 62));
    // The box spans x 11 to 119, so its middle is at 65, the middle of the 130-point column. Its
    // top is 20 points above the status label's.
    appkit::strokePath(appkit::BezierPath::roundedRect({11, ui::headerHeight + 6, 108, 46}, 2, 2));
    appkit::setFillColor(appkit::Color::rgb255(237, 28, 36));
    // The dot spans x 61 to 69, centred on the same 65, and ends 6 points above the label.
    appkit::fillPath(appkit::BezierPath::oval({61, ui::headerHeight + 12, 8, 8}));
}

LargeBackground::LargeBackground(appkit::Rect frame)
    : CustomNSView(frame), noHardwareTitle(std::make_shared<CustomNSTextView>(appkit::Rect{50, 10, 130, 20})) {
    // Provisional like the title's frame above; the parent's layout sets both.
    setFrameSize({130, 100});
    setFrameOrigin({100, 100});
    setWantsLayer(true);
    noHardwareTitle->setBackgroundColor(appkit::Color::clear());
    noHardwareTitle->setTextColor(grey(0.5));
    noHardwareTitle->setString("Waiting for Zelmar Thunderbolt Device");
    noHardwareTitle->setAlignment(appkit::TextAlignment::Center);
    noHardwareTitle->setFont(appkit::fonts::helveticaNeue(14));
    addSubview(noHardwareTitle);
}

void LargeBackground::drawRect(const appkit::Rect& dirtyRect) {
    // The background is opaque and drawn here, since the title has a clear one.
    appkit::setFillColor(appkit::Color::rgb255(26, 26, 28));
    appkit::rectFill(dirtyRect);
}

NoHardwareView::NoHardwareView(appkit::Rect frame)
    : CustomNSView(frame),
      systemSidebar(std::make_shared<SystemSidebar_Stripped>()),
      backgroundLarge(std::make_shared<LargeBackground>()) {
    setFrameSize({ui::setElsewhere, ui::setElsewhere});
    setFrameOrigin({0, 0});
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::genericRGB(0, 0, 0));
    setLayerCornerRadius(0);
    setLayerBorderWidth(0);
    addSubview(systemSidebar);
    addSubview(backgroundLarge);
}

void NoHardwareView::layout() {
    const appkit::Rect f = frame();
    systemSidebar->setFrame({0, 0, systemSidebar->frame().width(), f.height()});
    // The column's width plus a one-point gap, so 131. The black layer shows through the gap below
    // the divider.
    const double x = systemSidebar->frame().width() + 1;
    backgroundLarge->setFrame({x, ui::headerHeight, f.maxX() - 130, f.maxY()});
    const appkit::Rect visible = backgroundLarge->visibleRect();
    // Centres in the part that can be seen rather than in the whole frame, which may reach
    // further. With 400 points visible, the title's box runs from 180 to 200 and so ends at the
    // middle. This has to follow the setFrame above, which decides what is visible.
    backgroundLarge->noHardwareTitle->setFrame({0, visible.height() * 0.5 - 20, visible.width(), 20});
}

void NoHardwareView::drawRect(const appkit::Rect&) {
    appkit::setFillColor(appkit::Color::rgb255(62, 62, 62));
    // Fills the gap at x 130 from y 1 to 20.
    appkit::rectFill({130, 1, 1, 19});
}

}  // namespace zelmar
