#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "control/toolkit/ButtonVariants.h"
#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomNSTextView.h"
#include "device-model/ChangeSubscription.h"
#include "platform/appkit/ScrollView.h"

namespace zelmar {

class AudioInputChannel;
class ButtonBinding;

// The list of the mixer input picker: one switch per mixer input of the first device (masters
// excepted) with its name, in three columns (analog, digital, playback); one switch for a linked
// pair. A switch shows or hides its input's strip ("ZFMv"); with Command every input of its kind.
// Changes of the inputs' links and names are gathered for a second, then shown; a switch shows
// its input's state at once.
class InputButtonContentView : public appkit::View {
public:
    explicit InputButtonContentView(appkit::Rect frame = {});

    std::vector<std::shared_ptr<SquareCircleButton>> buttons;
    std::vector<std::shared_ptr<CustomNSTextView>> buttonLabels;

    bool isFlipped() const override { return true; }
    // Builds the switches for the first device and follows its inputs.
    void populate();
    // Sets each label to its input's name, where the name reads.
    void updateChannelLabels();
    // Shows the inputs' pairs and names, places the rows and takes the list's height (each
    // switch's binding shows its input's state).
    void hardwareSync();

    // The key under which this view's change notices are gathered: a number of its own, never
    // shared with a view made later.
    int64_t groupingKey() const { return groupingKey_; }

private:
    // An input's switch bound to whether the input shows: a click writes it (with Command, every
    // input of its kind), a state the unit did not keep is shown again at once, and the mixer page
    // and the Essentials page are laid out again after every click.
    void bindInput(const std::shared_ptr<SquareCircleButton>& button, const std::shared_ptr<AudioInputChannel>& input);

    int64_t groupingKey_;
    // The switches' bindings, one per entry of `buttons`.
    std::vector<std::shared_ptr<ButtonBinding>> inputBindings_;
    // What the last populate() follows.
    ChangeSubscriptions populated_;
};

// The picker's scrolling area: vertical only, its scroller outside the window's content.
class InputButtonScrollView : public appkit::ScrollView {
public:
    explicit InputButtonScrollView(appkit::Rect frame = {});

    std::shared_ptr<InputButtonContentView> inputButtonContentView;

    bool isFlipped() const override { return true; }
    // Closes an open drop-down menu, then scrolls.
    void scrollWheel(appkit::Event& event) override;
};

// The mixer input picker shown in the mixer input window: three column titles over the list of
// input switches. Rebuilt whole by every populate.
class MixerInputView : public CustomNSView {
public:
    explicit MixerInputView(appkit::Rect frame = {});

    std::vector<std::shared_ptr<CustomNSTextView>> headlabels;
    int lineYPos = 0;
    std::shared_ptr<InputButtonScrollView> inputButtonScrollView;

    bool isFlipped() const override { return true; }
    // Builds a new list for the current devices, the titles, and sizes the picker and its
    // window's content to 350 × 400.
    void populate();
    // The titles' underlines.
    void drawRect(const appkit::Rect& dirtyRect) override;
};

}  // namespace zelmar
