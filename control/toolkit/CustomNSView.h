#pragma once

#include <functional>
#include <memory>
#include <string>

#include "control/toolkit/HoverTracking.h"
#include "platform/appkit/Palette.h"
#include "platform/appkit/View.h"

namespace zelmar {

// The dark translucent cover of a view whose unit is offline. It takes every mouse event that
// reaches it and does nothing with it, the click that activates the window included.
class OfflineOverlay : public appkit::View {
public:
    explicit OfflineOverlay(appkit::Rect frame = {}) : View(frame) {}

    void drawRect(const appkit::Rect& dirtyRect) override;
    void mouseDown(appkit::Event&) override {}
    void mouseDragged(appkit::Event&) override {}
    void mouseUp(appkit::Event&) override {}
    void mouseEntered(appkit::Event&) override {}
    void mouseExited(appkit::Event&) override {}
    void mouseMoved(appkit::Event&) override {}
    bool acceptsFirstMouse(const appkit::Event*) override { return true; }

    static appkit::Color color() { return appkit::palette::windowBackground().withAlpha(0.75); }
};

// Base of the application's drawn views: a hover-help key, the Option-click and
// Option+Command-click callbacks, the offline overlay and a few screen-coordinate helpers.
// Not flipped; subclasses that lay out from the top left say so.
class CustomNSView : public appkit::View {
public:
    explicit CustomNSView(appkit::Rect frame = {});

    std::string thehoverHelpKey;
    // Set by the mixer and output content views on the header that starts a second unit's strips.
    bool firstInDevice = false;
    std::function<void()> optionClickAction;
    std::function<void()> optionCommandClickAction;
    std::shared_ptr<OfflineOverlay> offlineOverlay;
    // A free tag for owners ("analog", "MeterBlock", ...); the view never reads it.
    std::string descriptor;

    // The offline state; the overlay follows it at the next layout pass.
    bool offline() const { return _offline; }
    void setOffline(bool offline) { _offline = offline; }

    // Adds one more tracking area over the visible rectangle (entry and exit while the
    // application is active) and stores the key.
    void setHoverHelpKey(const std::string& key);

    void mouseUp(appkit::Event& event) override;
    void mouseEntered(appkit::Event& event) override;
    void mouseExited(appkit::Event& event) override;
    // Covers the whole view with the overlay, in front of every subview, while offline.
    void layout() override;

    // Screen-coordinate helpers; a view outside any window contains nothing and sits at 0.
    bool containsGlobalPoint(appkit::Point point) const;
    double getScreenX() const;
    double getScreenY() const;

protected:
    // Adds a tracking area that this view owns.
    void addOwnTrackingArea(unsigned options) { zelmar::addOwnTrackingArea(*this, trackingForwarder_, options); }

private:
    bool screenRect(appkit::Rect& out) const;
    bool _offline = false;
    std::shared_ptr<TrackingForwarder> trackingForwarder_;
};

// Runs the Option-click or Option+Command-click callback that the modifier flags select.
void runOptionClickAction(uint64_t modifierFlags, const std::function<void()>& optionClickAction,
                          const std::function<void()>& optionCommandClickAction);

}  // namespace zelmar
