#pragma once

#include <functional>
#include <memory>

namespace zelmar {

class AudioInputChannel;
class ChangeSubscriptions;

// Runs `callback` on a change of any setting an input's control block shows: its gain and trim, its
// switches (phantom power, polarity, soft limit, group, high-pass filter, insert) and its name, for
// as long as `into` holds the registrations.
void followInputBlockSettings(ChangeSubscriptions& into, const std::shared_ptr<AudioInputChannel>& channel,
                              const std::function<void()>& callback);

}  // namespace zelmar
