#include "platform/appkit/qt/WindowPolicy.h"

#include <algorithm>
#include <vector>

namespace appkit::qt {

bool WindowPolicy::anotherProgramHoldsKeyboard(const Situation& s) {
    switch (s.keyboard) {
        case Keyboard::Unknown: return !s.programActive;
        case Keyboard::Nobody:
        case Keyboard::Ours: return false;
        case Keyboard::Another: return true;
    }
    return true;
}

bool WindowPolicy::userWorksHere(const Situation& s) {
    if (s.userRequest) return true;
    if (!s.activeOnce && s.startedByUser) return s.programActive;
    return !anotherProgramHoldsKeyboard(s);
}

WindowPolicy::Showing WindowPolicy::show(const Situation& s, bool activate, bool canBecomeKey) {
    Showing answer;
    // Shown while the user works in another program (a unit came back): the window waits below
    // that program's windows, marked as wanting attention.
    answer.waitBelowAndMark = !activate && !userWorksHere(s);
    // With no window active anywhere, a window that can take the keyboard takes it once it is on
    // screen: a question alone on screen answers its keys.
    answer.takeFreeKeyboard = !activate && !answer.waitBelowAndMark && canBecomeKey && keyboardFree(s);
    return answer;
}

bool WindowPolicy::keptHidden(bool programHidden) { return programHidden; }

WindowPolicy::KeysGoTo WindowPolicy::keysAfterBarMenu(BarMenuClosed how) {
    return how == BarMenuClosed::ToAnotherMenu ? KeysGoTo::Menus : KeysGoTo::WindowControls;
}

WindowPolicy::Dialog WindowPolicy::dialog(const Situation& s, bool servedWindowOnScreen) {
    // A dialog of no window on screen has nobody to wait below.
    if (userWorksHere(s) || !servedWindowOnScreen) return Dialog::ComeForward;
    return Dialog::WaitBelowAndMark;
}

std::optional<std::size_t> WindowPolicy::escapeButton(const std::vector<std::string>& buttons) {
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == "Cancel" || buttons[i] == "No") return i;
    if (buttons.size() <= 1) return 0;
    return std::nullopt;
}

WindowPolicy::Asks WindowPolicy::asks(Kind k, const Styles& s, int level, bool opaque, double backgroundAlpha) {
    Asks a;
    a.kind = k;
    if (k != Kind::Window) {
        // A pop-up and a tip lie past the window manager, with neither its frame nor a shadow.
        a.frameless = a.noShadow = true;
    } else if (!decorated(s)) {
        a.frameless = true;
    } else {
        // The title bar offers only the buttons the window's style names.
        a.titleBar = true;
        a.closeButton = s.closable;
        a.minimizeButton = s.miniaturizable;
        a.maximizeButton = s.resizable;
    }
    if (level > 0 && k == Kind::Window) {
        a.keptAbove = true;
        a.tool = !s.titled;
    }
    a.translucent = !opaque || backgroundAlpha < 1;
    return a;
}

WindowPolicy::Activation WindowPolicy::activation(Kind k) {
    switch (k) {
        // A tip never takes the keys. A pop-up has them while it is open without the window
        // system's activation: the window it belongs to stays active.
        case Kind::Tip: return Activation::None;
        case Kind::PopUp: return Activation::FocusOnly;
        case Kind::Window: return Activation::WindowSystem;
    }
    return Activation::None;
}

WindowPolicy::Area WindowPolicy::workArea(const Area& screen, const Area& available, WindowSystem ws, bool published) {
    // A work area smaller than the screen is the window manager's word.
    if (available != screen) return available;
    if (ws == WindowSystem::X11 || (ws == WindowSystem::XWayland && published)) return available;
    // A band of at most a quarter of a low screen.
    const double band = std::min(kUnpublishedPanelBand, static_cast<double>(static_cast<int>(available.height) / 4));
    return {available.x, available.y + band, available.width, available.height - band};
}

WindowPolicy::Area WindowPolicy::popUpPlace(const Area& asked, Point offset, const Area& work) {
    Area placed{asked.x + offset.x, asked.y + offset.y, asked.width, asked.height};
    if (work.width <= 0 || work.height <= 0) return placed;
    // Past the far edge first: a pop-up longer than the work area keeps its top (or left) in it.
    placed.x = std::max(std::min(placed.x, work.x + work.width - placed.width), work.x);
    placed.y = std::max(std::min(placed.y, work.bottom() - placed.height), work.y);
    return placed;
}

WindowPolicy::Placing WindowPolicy::placing(WindowSystem ws, Kind k, Mapping m, bool moved) {
    // Pop-ups and tips are placed past the window manager; a window off screen is made where its
    // frame says as it shows.
    if (ws != WindowSystem::XWayland || k != Kind::Window || m == Mapping::Off) return Placing::Configure;
    if (m == Mapping::Waiting) return Placing::Hold;
    return moved ? Placing::MakeAnew : Placing::Configure;
}

double WindowPolicy::topInWorkArea(double top, double band, const Area& work) {
    if (band <= 0) return top;
    top = std::min(top, work.bottom() - band);
    return std::max(top, work.y);
}

double WindowPolicy::contentLength(double frame, double needed, double available) {
    // Within a point of the whole work area: what the window system made of a frame fitted to it.
    if (frame >= needed || available <= 0 || frame + 1 < available) return frame;
    return needed;
}

WaitingDialogs::Id WaitingDialogs::wait() {
    waiting_.push_back(next_);
    return next_++;
}

void WaitingDialogs::ended(Id id) { std::erase(waiting_, id); }

std::optional<WaitingDialogs::Id> WaitingDialogs::forUserRequest() const {
    if (waiting_.empty()) return std::nullopt;
    return waiting_.back();
}

}  // namespace appkit::qt
