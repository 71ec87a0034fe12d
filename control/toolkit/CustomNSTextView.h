#pragma once

#include <memory>
#include <string>

#include "control/toolkit/HoverTracking.h"
#include "platform/appkit/TextView.h"

namespace zelmar {

// The application's static text label (titles, row labels, status lines), taking part in hover
// help like the drawn views. Its text, colours, font and editability are set by its builder.
class CustomNSTextView : public appkit::TextView {
public:
    explicit CustomNSTextView(appkit::Rect frame = {}) : TextView(frame) {}

    std::string thehoverHelpKey;

    void setHoverHelpKey(const std::string& key) {
        addOwnTrackingArea(*this, trackingForwarder_, kHoverTrackingOptions);
        thehoverHelpKey = key;
    }
    void mouseEntered(appkit::Event&) override { showHoverHelpFor(thehoverHelpKey); }
    void mouseExited(appkit::Event&) override { showHoverHelpFor(""); }

private:
    std::shared_ptr<TrackingForwarder> trackingForwarder_;
};

}  // namespace zelmar
