#pragma once

// PLACEHOLDER support: the common base of the stand-ins that hold the places of the pages,
// sidebars and windows of Zelmar Control until their own classes replace them.

#include <string>
#include <vector>

#include "control/toolkit/CustomNSView.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/GraphicsContext.h"

namespace zelmar {

// A flipped view of a fixed size with a plain fill that records the calls it gets.
class PlaceholderView : public CustomNSView {
public:
    PlaceholderView(appkit::Size size, appkit::Color fill) : CustomNSView({0, 0, size.width, size.height}), fill_(fill) {}
    bool isFlipped() const override { return true; }
    void drawRect(const appkit::Rect& dirty) override {
        appkit::setFillColor(fill_);
        appkit::rectFill(dirty);
    }
    // "populate", "layout", ... in the order they came.
    std::vector<std::string> calls;
    size_t count(const std::string& call) const {
        size_t n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }

private:
    appkit::Color fill_;
};

}  // namespace zelmar
