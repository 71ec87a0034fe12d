#pragma once

#include <memory>
#include <optional>

#include "control/toolkit/CustomNSTextView.h"
#include "control/toolkit/CustomNSView.h"

namespace zelmar {

// The row labels beside the output page: for the top row and the bottom row of outputs a title,
// "Analog Level" and "Source", each placed from the first strip of the page, with a black header
// band and a short divider between the rows. Reads no setting; its texts follow the number of
// devices. Flipped.
class IoSidebar : public CustomNSView {
public:
    explicit IoSidebar(appkit::Rect frame = {});

    // y of the divider between the rows; none until a layout has found a strip.
    std::optional<double> inOutDividerYPos;
    std::shared_ptr<CustomNSTextView> topOutputsLabel;
    std::shared_ptr<CustomNSTextView> topAnalogLevelLabel;
    std::shared_ptr<CustomNSTextView> topSourceLabel;
    std::shared_ptr<CustomNSTextView> bottomOutputsLabel;
    std::shared_ptr<CustomNSTextView> bottomAnalogLevelLabel;
    std::shared_ptr<CustomNSTextView> bottomSourceLabel;

    // Places the labels and the divider from the first strip of the output page; without one,
    // everything stays where it is.
    void layout() override;
    void populate() { layout(); }
    bool isFlipped() const override { return true; }
    void drawRect(const appkit::Rect& dirtyRect) override;
};

}  // namespace zelmar
