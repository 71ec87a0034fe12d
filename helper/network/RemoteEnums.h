#pragma once

#include <cstdint>
#include <optional>

namespace zelmar::network {

// The enumerations of the remote device description. Their raw values travel in the JSON
// dictionaries; making one from a raw value outside its list gives no value.

enum class RemoteDeviceModelType : int { Unknown = 0, FacetA = 1, FacetB = 2, FacetC = 3, Chorale2 = 4, CantataX = 5 };
enum class RemoteMonitorType : int { Main = 0, HP1 = 1, HP2 = 2, Alt = 3, SpeakerSel = 4 };
enum class RemoteMainOutMode : int { Line = 0, Speaker = 1, TwoSpeaker = 2, ThreeSpeaker = 3 };
// A bit set: 1 main, 2 alt1, 4 alt2.
enum class RemoteSpeakerSet : int { main = 1, alt1 = 2, alt2 = 4, mainAlt1 = 3, mainAlt2 = 5, alt1Alt2 = 6, all = 7 };
enum class RemoteHardwareChannelType : int { isAnalog = 0, isDigital = 1, isPlayBack = 2, isMaster = 3, isBlank = 4 };
enum class RemoteAnalogInputType : int { isMic = 0, isLine = 1, isInstrument = 2 };

// Names every model type. A type added to the enum and not here is a warning (-Wswitch), which
// is an error in every build of the project; the range below follows from it, and each model's
// type is checked where the models are mapped (RemoteModelBuilding.cpp: one type per model).
constexpr bool isRemoteModelType(RemoteDeviceModelType type) {
    switch (type) {
    case RemoteDeviceModelType::Unknown:
    case RemoteDeviceModelType::FacetA:
    case RemoteDeviceModelType::FacetB:
    case RemoteDeviceModelType::FacetC:
    case RemoteDeviceModelType::Chorale2:
    case RemoteDeviceModelType::CantataX: return true;
    }
    return false;
}

template <typename E>
struct RemoteEnumRange;
// The model types run from Unknown (0) up to the last of the types named above, numbered in turn.
template <> struct RemoteEnumRange<RemoteDeviceModelType> {
    static constexpr int64_t first = static_cast<int64_t>(RemoteDeviceModelType::Unknown);
    static constexpr int64_t last = [] {
        int64_t i = first;
        while (isRemoteModelType(static_cast<RemoteDeviceModelType>(i + 1))) ++i;
        return i;
    }();
};
template <> struct RemoteEnumRange<RemoteMonitorType> { static constexpr int64_t first = 0, last = 4; };
template <> struct RemoteEnumRange<RemoteMainOutMode> { static constexpr int64_t first = 0, last = 3; };
template <> struct RemoteEnumRange<RemoteSpeakerSet> { static constexpr int64_t first = 1, last = 7; };
template <> struct RemoteEnumRange<RemoteHardwareChannelType> { static constexpr int64_t first = 0, last = 4; };
template <> struct RemoteEnumRange<RemoteAnalogInputType> { static constexpr int64_t first = 0, last = 2; };

template <typename E>
std::optional<E> fromRawValue(int64_t raw) {
    if (raw < RemoteEnumRange<E>::first || raw > RemoteEnumRange<E>::last) return std::nullopt;
    return static_cast<E>(raw);
}

template <typename E>
int rawValue(E e) {
    return static_cast<int>(e);
}

// A value range as the device reports it (in dB for levels, in gain steps for gains).
struct RemoteValueRange {
    double mMinimum = 0;
    double mMaximum = 0;
};

}  // namespace zelmar::network
