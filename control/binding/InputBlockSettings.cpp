#include "control/binding/InputBlockSettings.h"

#include "device-model/AudioInputChannel.h"
#include "device-model/ChangeSubscription.h"

namespace zelmar {

void followInputBlockSettings(ChangeSubscriptions& into, const std::shared_ptr<AudioInputChannel>& channel,
                              const std::function<void()>& callback) {
    into.add(channel->gain(), "FacetControl", callback);
    into.add(channel->phantomPower(), "FacetControl", callback);
    into.add(channel->phaseInvert(), "FacetControl", callback);
    into.add(channel->softLimit(), "FacetControl", callback);
    into.add(channel->group(), "FacetControl", callback);
    into.add(channel->topLabel(), "FacetControl", callback);
    into.add(channel->highPassFilter(), "FacetControl", callback);
    into.add(channel->insertEnable(), "FacetControl", callback);
    into.add(channel->trim(), "FacetControl", callback);
}

}  // namespace zelmar
