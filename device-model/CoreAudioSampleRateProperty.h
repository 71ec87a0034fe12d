#pragma once

#include "catalogue/StandardSelectors.h"
#include "device-model/CompositeProperty.h"
#include "device-model/CoreAudioValueArrayProperty.h"

namespace zelmar {

// The nominal sample rate ("nsrt") as a choice among the available ranges ("nsr#"): the texts
// come from each range's maximum ("44.1kHz", "48kHz"), a choice writes the range's minimum.
class CoreAudioSampleRateProperty : public CompositeProperty, public TripletPropertyProtocol {
public:
    static std::shared_ptr<CoreAudioSampleRateProperty> make(const std::shared_ptr<AudioObject>& owner) {
        return makeStarted<CoreAudioSampleRateProperty>(owner, catalogue::kNominalSampleRate, std::nullopt, std::nullopt);
    }

    void installListener() override;
    std::optional<int> selectedIndex() const override;
    void setSelectedIndex(std::optional<int> index);
    std::optional<std::vector<std::string>> selections() const override;
    // The menu text of a rate range's maximum.
    static std::string rateText(double maximum);

    const std::shared_ptr<CoreAudioValueProperty<double>>& nominalRate() const { return _nominalRate; }
    const std::shared_ptr<CoreAudioValueArrayProperty<AudioValueRange>>& rateRanges() const { return _rateRanges; }

protected:
    friend class CoreAudioProperty;
    using CompositeProperty::CompositeProperty;
    std::shared_ptr<CoreAudioValueProperty<double>> _nominalRate;
    std::shared_ptr<CoreAudioValueArrayProperty<AudioValueRange>> _rateRanges;
};

}  // namespace zelmar
