#pragma once

#include <memory>

#include "control/access/HoverHelpAccess.h"
#include "platform/appkit/View.h"

namespace zelmar {

// The owner of a view's own tracking areas. A view cannot hand out a reference to itself while
// it is being built, so its tracking areas name this small responder, which the view keeps for
// its whole life and which passes pointer entry, exit and movement on to the view.
class TrackingForwarder : public appkit::Responder {
public:
    explicit TrackingForwarder(appkit::Responder* target) : target_(target) {}
    void mouseEntered(appkit::Event& e) override { target_->mouseEntered(e); }
    void mouseExited(appkit::Event& e) override { target_->mouseExited(e); }
    void mouseMoved(appkit::Event& e) override { target_->mouseMoved(e); }

private:
    appkit::Responder* target_;
};

// Adds one tracking area over the view's visible rectangle, owned (through `forwarder`, made on
// first use) by the view itself.
inline void addOwnTrackingArea(appkit::View& view, std::shared_ptr<TrackingForwarder>& forwarder, unsigned options) {
    if (!forwarder) forwarder = std::make_shared<TrackingForwarder>(&view);
    view.addTrackingArea(appkit::zeroRect(), options, std::weak_ptr<appkit::Responder>(forwarder));
}

// Pointer entry and exit while the application is active, over the visible rectangle (0x241).
constexpr unsigned kHoverTrackingOptions = appkit::TrackingOptions::MouseEnteredAndExited |
                                           appkit::TrackingOptions::ActiveInActiveApp |
                                           appkit::TrackingOptions::InVisibleRect;

}  // namespace zelmar
