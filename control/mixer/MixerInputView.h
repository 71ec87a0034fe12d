#pragma once

#include <memory>

#include "control/toolkit/CustomNSView.h"
#include "platform/appkit/ScrollView.h"

namespace zelmar {

// The view inside the picker's scroll view that holds the input switches.
class InputButtonContentView : public CustomNSView {
public:
    explicit InputButtonContentView(appkit::Rect frame = {}) : CustomNSView(frame) {}
    bool isFlipped() const override { return true; }
};

// The scroll view of the picker's switches.
class InputButtonScrollView : public appkit::ScrollView {
public:
    explicit InputButtonScrollView(appkit::Rect frame = {});
    std::shared_ptr<InputButtonContentView> inputButtonContentView;
};

// The mixer input picker shown in the mixer input window: which inputs the mixer page shows.
// For now it only takes its size and its window's: the switches come with the picker itself.
class MixerInputView : public CustomNSView {
public:
    explicit MixerInputView(appkit::Rect frame = {});

    std::shared_ptr<InputButtonScrollView> inputButtonScrollView;

    bool isFlipped() const override { return true; }
    // Sizes the view and its window's content to 350 × 400.
    void populate();
    void drawRect(const appkit::Rect& dirtyRect) override;
};

}  // namespace zelmar
