#pragma once

#include <memory>
#include <optional>
#include <string>

#include "control/toolkit/CustomNSView.h"
#include "control/toolkit/CustomTextView.h"

namespace zelmar {

class AudioOutputChannel;
class TextBinding;

// The name band at the top of an output strip; digital and playback outputs show their pair's
// joint name, through the name's binding (which follows both outputs' names). Not editable.
class OutputChannelHeader : public CustomNSView {
public:
    static std::shared_ptr<OutputChannelHeader> make(const std::shared_ptr<AudioOutputChannel>& channel, int index);
    OutputChannelHeader(std::shared_ptr<AudioOutputChannel> channel, int index);

    std::shared_ptr<CustomTextView> channelLabel;
    double borderWidth = 2;
    double componentHeight = 20;
    std::shared_ptr<AudioOutputChannel> channel;
    int channelIndex = 0;
    double textSize = 12;

    std::shared_ptr<TextBinding> nameBinding;

    bool isFlipped() const override { return true; }
    // The name the header shows: the output's, or its pair's joint name (nothing where a pair's
    // names cannot be read).
    std::optional<std::string> shownName() const;

private:
    void build();
};

}  // namespace zelmar
