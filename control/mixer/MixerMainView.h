#pragma once

#include <memory>
#include <vector>

#include "control/toolkit/CustomNSTextView.h"
#include "control/toolkit/Meter.h"
#include "control/toolkit/MixerIOScrollView.h"

namespace zelmar {

class CustomButton;
class MixerDeviceView;

// The mixer page's document: one column of strips, built for the first device of the list.
class MixerMainContentView : public appkit::View {
public:
    explicit MixerMainContentView(appkit::Rect frame = {});

    std::vector<std::shared_ptr<MixerDeviceView>> mixerDeviceViews;

    bool isFlipped() const override { return true; }
    // Places the columns side by side and takes their total width and the last one's height.
    void layout() override;
    // Rebuilds the column for the current first device (nothing without devices).
    void populate();
    // The send blocks of the first strip that are shown; 0 without a strip.
    int getNumberOfDisplayedAuxMixers() const;
    // The height of the first column; 0 without one.
    double mixerViewHeight() const;
    // Shows (button on) or hides (off) the block of one mix in every strip, by the strip's rule.
    void hideChannelBlock(const CustomButton& button);
};

// The mixer page: a MixerIOScrollView over its content view `cV`.
class MixerMainView : public MixerIOScrollView {
public:
    explicit MixerMainView(appkit::Rect frame = {});

    std::shared_ptr<MixerMainContentView> cV;

    void layout() override;
};

// The thin black separator with a letter, between the sections of two devices.
class mixerIOSeparatorView : public appkit::View {
public:
    explicit mixerIOSeparatorView(appkit::Rect frame = {});

    std::shared_ptr<CustomNSTextView> letter;

    // The letter across the top, 4 points below the upper edge.
    void layout() override;
    void drawRect(const appkit::Rect& dirtyRect) override;
};

// Gives a strip's input meter block its height for its layout type, from the sends shown on
// the mixer page and whether the first device is the larger interface; the width stays.
void resizeToSpec(appkit::View& view, MeterLayoutType layoutType);

namespace mixer {
// Lays the mixer page out again (its scroll view, then its content), so that strips merge,
// split, appear or vanish.
void relayoutMixerPage();
}  // namespace mixer

}  // namespace zelmar
