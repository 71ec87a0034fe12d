#pragma once

// Internal to the layer: the Qt side of fonts, images and painting.

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QRegion>
#include <QScreen>
#include <QString>

#include <string>
#include <vector>

#include "platform/appkit/BezierPath.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/qt/WindowPolicy.h"

namespace appkit::qt {

// The region that the rectangles cover, built in one sweep down their rows: the same region, in
// the same bands and rectangles, as Qt builds by joining them one by one, without the copies
// each join makes. Empty rectangles add nothing.
QRegion regionOf(const std::vector<QRect>& rects);

// Makes sure a Qt application object exists (fonts and widgets need one). Without a display it
// uses the offscreen platform.
void ensureApplication();
// The program's name users see ("Zelmar Control"): the title of its alerts.
std::string programName();
// What the window manager shows for a window (taskbars, window lists): its own title, else the
// program's name.
QString windowManagerTitle(const std::string& title);
// The palette, style and font of Qt's own widgets (menus, alerts, file panels), set once.
void applyLook();
// Whether windows can be shown on a real display (not the offscreen platform).
bool hasDisplay();
// Whether the window system may send a held key's repeats as a release and a press each, the
// release not marked as a repeat: an X server that did not take the program's request for
// presses alone. Under Wayland Qt makes the repeats itself and marks both.
bool keyRepeatsSendReleases();
// The window system the program's windows are on, for a screen of it.
WindowPolicy::WindowSystem windowSystem(const QScreen& screen);
// The part of a screen that windows may take, in Qt's coordinates (WindowPolicy::workArea): the
// work area the window manager publishes, or the screen without the band a panel takes where the
// window system tells of none.
QRect workArea(const QScreen& screen);
// The program's icon on its windows and alerts, set once: the "AppIcon" image of its resources,
// else the initials of its name on the views' dark ground.
void ensureProgramIcon();
// The initials drawn on that icon: the first letters of the first two words of a name
// ("Zelmar Control" gives "ZC", "toolkit-gallery" gives "TG"), upper case.
std::string iconInitials(const std::string& name);

inline QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string ss(const QString& s) { return s.toStdString(); }
QColor toQColor(const Color& c);
// The Qt font and its metrics for a font, made once per font and thread.
const QFont& toQFont(const Font& f);
const QFontMetricsF& fontMetrics(const Font& f);
// The advance of a string on one line in the font, remembered for the strings measured lately.
double widthOfString(const Font& f, const std::string& text);
QPainterPath toQPath(const BezierPath& p);

}  // namespace appkit::qt

namespace appkit {
struct Image::Data {
    std::string name;
    std::string path;        // for images that read their file when first used
    mutable QImage image;
    mutable bool loaded = false;
    double scale = 1.0;      // pixels per point
    const QImage& get() const;
};
}  // namespace appkit
