/*
 * Keeps one process-wide list of screens, filled from Qt, by a test, or with a single fixed screen
 * when there is no display to ask. The list is filled on first use and stays until it is refreshed
 * or set again, so references from screens() and mainScreen() must not be kept across such a
 * change.
 */
#include "platform/appkit/Screen.h"

#include <QGuiApplication>
#include <QScreen>

#include <mutex>

#include "platform/appkit/Application.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/qt/QtSupport.h"

namespace appkit {

namespace {
std::vector<Screen>& screenList() {
    static std::vector<Screen> list;
    return list;
}
bool gTestScreens = false;
}  // namespace

void Screen::refresh() {
    auto& list = screenList();
    list.clear();
    if (!gTestScreens && Application::shared().onScreen() && QGuiApplication::instance()) {
        const auto qscreens = QGuiApplication::screens();
        QScreen* primary = QGuiApplication::primaryScreen();
        if (primary) {
            // Qt's global space is y-down from the top of the primary screen; ours is y-up from its bottom.
            const double primaryHeight = primary->geometry().height();
            // A 900 high screen directly below a 1080 high primary has y 1080 in Qt and gets 1080
            // - 1080 - 900 = -900 here.
            auto flip = [&](const QRect& r) {
                return Rect(r.x(), primaryHeight - r.y() - r.height(), r.width(), r.height());
            };
            // The primary goes in first because mainScreen falls back to the front of the list.
            list.emplace_back(flip(primary->geometry()), flip(qt::workArea(*primary)), qt::ss(primary->name()));
            for (QScreen* s : qscreens)
                if (s != primary) list.emplace_back(flip(s->geometry()), flip(qt::workArea(*s)), qt::ss(s->name()));
        }
    }
    // Guarantees at least one entry, which front() in mainScreen relies on.
    if (list.empty()) list.emplace_back(Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1050}, "headless");
}

const std::vector<Screen>& Screen::screens() {
    if (screenList().empty()) refresh();
    return screenList();
}

const Screen& Screen::mainScreen() {
    const auto& list = screens();
    if (Window* key = Application::shared().keyWindow())
        if (const Screen* s = key->screen()) return *s;
    return list.front();
}

bool windowPlacesKnown() {
    if (gTestScreens || !Application::shared().onScreen() || !QGuiApplication::instance()) return true;
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void Screen::setScreensForTesting(std::vector<Screen> screens) {
    // Read before the move, which may leave the argument empty. An empty list ends the test setup
    // and fills the list anew.
    gTestScreens = !screens.empty();
    screenList() = std::move(screens);
    if (!gTestScreens) refresh();
}

}  // namespace appkit
