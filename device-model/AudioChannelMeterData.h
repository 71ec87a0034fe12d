#pragma once

#include <memory>
#include <vector>

#include "device-model/MeterTypes.h"
#include "platform/runloop/Clock.h"

namespace zelmar {

// The peak and over hold modes of one refresh, read once for all the meters it updates.
struct MeterHoldModes {
    std::optional<meterMode> peak;
    std::optional<meterMode> over;
    static MeterHoldModes of(meterModeProtocol& owner) { return {owner.peakMode(), owner.overMode()}; }
};

// The meter state of one meter point: level and held peak (linear 0..16383) and the over
// indication, with the times they were last raised. The owner (a channel or a unit) supplies the
// hold modes and outlives its meter data.
class AudioChannelMeterData {
public:
    explicit AudioChannelMeterData(meterModeProtocol* owner);

    void clearOversAndPeaks();
    // The level and peak mapped through the meter scale: 0..1.
    double level() const;
    double peak() const;
    bool over() const { return _over; }
    void setOver(bool over) { _over = over; }
    static double transformAbsToNormalizedScale(float absolute);

    // One refresh with meter word `word` at `now` (seconds on the run loop's clock), under the
    // owner's hold modes.
    void update(uint16_t word, double now, const MeterHoldModes& holds);
    // The clear pass: level 0, and peak and over reset unless their hold is infinite.
    void reset(double now, const MeterHoldModes& holds);

    meterModeProtocol* _owner;
    double rawLevel_ = 0;
    double _rawPeak = 0;
    double _peakDate = 0;
    bool _over = false;
    double _overDate = 0;
};

// The meter data of one unit's channels, laid side by side. The meter tick updates every meter
// point of every unit 20 times a second, each time 50 ms after the last, when little of what it
// touched is left in the caches: in a few blocks of memory a unit's data costs the tick a few
// streamed reads, where data inside each channel object cost a cache miss (and mostly a page
// walk) a channel. A channel takes its data from its unit's bank when it is made and holds the
// block it lies in for as long as it lives; the bank never moves what it has handed out.
class MeterDataBank {
public:
    std::shared_ptr<AudioChannelMeterData> take(meterModeProtocol* owner);

private:
    std::shared_ptr<std::vector<AudioChannelMeterData>> block_;
};

}  // namespace zelmar
