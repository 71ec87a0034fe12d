#pragma once

#include <memory>
#include <optional>
#include <string>

#include "control/toolkit/CustomNSView.h"
#include "control/toolkit/CustomTextView.h"

namespace zelmar {

class AudioInputChannel;
class TextBinding;

// The name band at the top of a mixer strip: the input's name, or one name for a linked pair,
// edited in place; the name shows through its binding, which follows both inputs' names, the
// link and the input type.
class ChannelHeader : public CustomNSView {
public:
    static std::shared_ptr<ChannelHeader> make(const std::shared_ptr<AudioInputChannel>& channel, int index,
                                               bool ignoreMixerStereo);
    ChannelHeader(std::shared_ptr<AudioInputChannel> channel, int index, bool ignoreMixerStereo);

    // True: digital and playback inputs are paired by their kind, not by the mixer's link.
    bool ignoreMixerStereo;
    std::shared_ptr<CustomTextView> channelLabel;
    double borderWidth = 2;
    std::shared_ptr<AudioInputChannel> channel;
    int channelIndex = 0;
    double textSize = 12;

    std::shared_ptr<TextBinding> nameBinding;

    bool isFlipped() const override { return true; }
    // The name the header shows: the input's, or one name for a pair (nothing where a pair's
    // names cannot be read).
    std::optional<std::string> shownName() const;
    // Writes the typed name (to both inputs of a linked pair when typed on its left strip).
    void channelLabelAction();

private:
    void build();
    bool paired() const;
    void writeName(const std::string& text);
};

}  // namespace zelmar
