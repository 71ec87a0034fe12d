#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "catalogue/ElementRules.h"
#include "emulator/EmulatedValue.h"
#include "platform/coreaudio/CoreAudioTypes.h"

namespace zelmar::catalogue {
enum class ZelmarModel;  // catalogue/ZelmarModel.h
}  // namespace zelmar::catalogue

namespace zelmar::emulator {

using platform::AudioObjectID;
using platform::AudioObjectPropertyAddress;
using platform::OSStatus;
using catalogue::ZelmarModel;

// An address inside one object or unit: the element without the unit byte.
struct PropertyKey {
    uint32_t selector = 0;
    uint32_t scope = 0;
    uint32_t element = 0;
    auto operator<=>(const PropertyKey&) const = default;
};

// One entry of a selection list: the ID and its name.
struct Choice {
    uint32_t id = 0;
    std::string name;
    bool operator==(const Choice&) const = default;
};

// A stored property. For a selection triple the slot sits at the value selector's key and holds
// the choices; the IDs and names selectors are answered from it.
struct PropertySlot {
    EmulatedValue value;
    bool settable = false;
    bool snapshot = false;  // part of the model state: an accepted write sets the dirty flag
    std::vector<Choice> choices;
};

using PropertyTable = std::map<PropertyKey, PropertySlot>;

// State that other source files attach to a unit or object, made on first use:
//   auto& fw = unit.extension<FirmwareUpdateState>();
class Extensible {
public:
    template <typename T>
    T& extension() {
        auto& slot = extensions_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }
    template <typename T>
    T* findExtension() const {
        auto it = extensions_.find(std::type_index(typeid(T)));
        return it == extensions_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

private:
    std::map<std::type_index, std::shared_ptr<void>> extensions_;
};

// The channel layout and fixed facts of one model, as the emulated units report them.
// Firmware versions a unit reports (major, minor, build) per part: hardware, PSoC, FPGA, resource.
struct FirmwareVersions {
    uint8_t hardware[3], psoc[3], fpga[3], resource[3];
};

struct ModelLayout {
    ZelmarModel model;
    std::string_view unitName = {};  // "ZUna"
    int analogInputs = 0;     // elements 1..analogInputs
    int micPres = 0;          // the first micPres analog inputs have preamps
    int digitalInputs = 0;    // following the analog inputs
    int playbackInputs = 0;   // following the digital inputs
    int analogOutputs = 0;    // elements 1..analogOutputs
    int digitalOutputs = 0;   // following the analog outputs
    int mixers = 0;           // mix 0 is the main mix
    bool hasHP2 = false;
    bool hasAltOutput = false;   // alternate output meters and source ("ZFrO" outp u(2))
    bool chorale = false;        // larger-interface features
    FirmwareVersions firmware = {{1, 0, 0}, {1, 9, 4}, {0, 0x31, 0}, {0, 3, 0}};

    int firstDigitalInput() const { return analogInputs + 1; }
    int firstPlaybackInput() const { return analogInputs + digitalInputs + 1; }
    int lastInput() const { return analogInputs + digitalInputs + playbackInputs; }
    int lastOutput() const { return analogOutputs + digitalOutputs; }
    // Monitor words of the meter block: main, alternate, HP1, HP2 (two each).
    int monitorWords() const { return 2 + (hasAltOutput ? 2 : 0) + 2 + (hasHP2 ? 2 : 0); }
};

const ModelLayout& layoutFor(ZelmarModel model);

// What a moving meter word is made of, from the unit's serial and the word's place (see
// MeterBlock): its hash, the phase and rate of its slow swell, the rate of its flutter, the level
// it swings about.
struct MeterWordShape {
    uint32_t hash = 0;
    double phase = 0, swell = 0, flutter = 0, middle = 0;
};

// Live meter state of a unit.
struct MeterState {
    std::map<size_t, uint16_t> pinnedWords;  // words set by a test, kept until cleared
    bool frozen = false;                     // levels stop moving (pinned words still apply)
    double frozenAt = 0;
    std::optional<size_t> truncateTo;        // answer a block cut to this many bytes
    // The shapes of the unit's words for the serial `shapesOf`, worked out at the first block:
    // they are the same at every tick.
    std::vector<MeterWordShape> shapes;
    uint32_t shapesOf = 0;
};

// One unit of a system. It is no object of its own: its settings lie on the parent device with
// its top byte in the element.
class EmulatedUnit : public Extensible {
public:
    uint32_t unitID = 0;
    ZelmarModel model{};  // set when the unit is made
    AudioObjectID parentID = 0;
    bool listed = true;    // present in the parent's "ZMOw"
    bool offline = false;  // "Zfln": known but not connected
    bool firmwareMismatch = false;  // runs firmware that does not match the installed software
    uint32_t serial = 0;   // tells units apart in texts and UIDs
    PropertyTable properties;
    MeterState meters;

    const ModelLayout& layout() const { return layoutFor(model); }
    uint32_t unitByte() const { return unitID & 0xFF000000u; }
    uint32_t element(uint32_t local) const { return catalogue::subDeviceElement(unitID, local); }
};

enum class ObjectKind { System, PlugIn, SystemDevice, Stream, OtherDevice };

class EmulatedObject : public Extensible {
public:
    AudioObjectID id = 0;
    ObjectKind kind = ObjectKind::System;
    uint32_t classID = 0;
    AudioObjectID ownerID = 0;  // the device of a stream; the system for devices
    bool present = true;        // listed in the system's (or its device's) owned objects
    PropertyTable properties;
    std::vector<uint32_t> customSelectors;  // the "cust" list; empty: everything is plain data
    std::vector<std::shared_ptr<EmulatedUnit>> units;  // system devices: every known unit, in unit order
    std::vector<AudioObjectID> streams;                // devices: their streams

    bool isCustom(uint32_t selector) const;
    std::vector<uint32_t> listedUnitIDs() const;
};

}  // namespace zelmar::emulator
