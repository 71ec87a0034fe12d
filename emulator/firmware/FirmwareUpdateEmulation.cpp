/*
 * Emulates how a unit takes new firmware through one property: element 0 switches updating on and
 * off, and each part's own element takes its image piece by piece. Writes gather the pieces in the
 * unit's FirmwareUpdateState, an empty write closes the transfer and has the image checked, and a
 * good image waits in `pending`. It becomes the unit's version only when unplugForReplug() takes
 * the unit away, by a direct call or by the timer started when updating ends. The public functions
 * lock the emulator's mutex before they touch this state.
 */
#include "emulator/firmware/FirmwareUpdateEmulation.h"

#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/ModelTable.h"
#include "catalogue/StandardSelectors.h"
#include "catalogue/ZelmarModel.h"

#include <cstdlib>

#include "catalogue/FirmwareLimits.h"

namespace zelmar::emulator::firmware {

using namespace platform;
namespace cat = catalogue;
using Status = cat::ZelmarProgressStatus;

namespace {

using namespace cat::scope_letters;
// The largest packet of an FPGA or resource image the unit takes.
constexpr size_t kMaxPacket = 256;
constexpr size_t kMaxLine = cat::kLongestPSoCImageLine;

constexpr cat::FirmwarePart kParts[] = {cat::FirmwarePart::MainHardware, cat::FirmwarePart::MainPSoC,
                                        cat::FirmwarePart::MainFPGA, cat::FirmwarePart::MainResource};

// Emulator-wide settings, kept with the system object.
struct ReplugSettings {
    // Empty means that units are not replugged by themselves.
    std::optional<double> delaySeconds;
};

std::optional<cat::FirmwarePart> partForUpdateElement(cat::ZelmarModel model, uint32_t element) {
    for (auto part : kParts) {
        // An update element of 0 marks a part the model can't update; it must not match, as
        // element 0 is the updating switch.
        const uint32_t e = cat::firmwareElements(model, part).update;
        if (e != 0 && e == element) return part;
    }
    return std::nullopt;
}

// Checks the gathered image and settles the transfer. A failed check also marks it closed, so the
// next empty write opens a new transfer at once.
void finishTransfer(EmulatedUnit& unit, FirmwareUpdateState& state, cat::FirmwarePart part, PartTransfer& t) {
    const ImageCheck check = part == cat::FirmwarePart::MainPSoC ? checkPSoCImage(t.lines, unit.model)
                                                                 : checkBinaryImage(t.bytes, part, unit.model);
    if (!check.version) {
        t.status = Status::Failed;
        t.error = check.error;
        t.closed = true;
        return;
    }
    t.status = Status::Done;
    // A unit set to refuse images still reports Done, but nothing becomes pending, so it comes
    // back with its old version.
    if (!state.refusesImages[part]) state.pending[part] = *check.version;
}

OSStatus writeUpdate(PropertyRequest& r, const EmulatedValue& in) {
    EmulatedUnit& unit = *r.unit;
    auto& state = unit.extension<FirmwareUpdateState>();
    const Bytes& bytes = in.rawBytes();
    if (r.key.scope != G) return kStatusUnknownProperty;

    if (r.key.element == 0) {
        auto value = fromBytes<uint32_t>(bytes);
        if (!value || *value > 1) return kStatusIllegal;
        state.updating = *value == 1;
        if (state.updating) {
            // A new round of updating starts every part afresh.
            state.parts.clear();
        } else {
            // Transfers left open when updating ends are abandoned.
            for (auto& [part, t] : state.parts) {
                if (t.status == Status::InProgress) {
                    t.status = Status::Failed;
                    t.error = "updating ended during the transfer";
                }
            }
            // The settings object is absent until setAutoReplug() has been called, hence the null
            // test.
            const auto* settings = r.emulator.object(Emulator::kSystemObjectID)->findExtension<ReplugSettings>();
            if (settings && settings->delaySeconds) {
                // The timers hold the emulator weakly and the unit by ID, so neither is kept alive
                // by a replug still to come.
                std::weak_ptr<Emulator> weak = r.emulator.weak_from_this();
                const uint32_t unitID = unit.unitID;
                const Duration delay = seconds(*settings->delaySeconds);
                r.emulator.keepTimer(r.emulator.queue().after(delay, [weak, unitID, delay] {
                    auto e = weak.lock();
                    // If the unit is already gone, no return is planned either. The delay counts
                    // twice: at 2 s the unit leaves 2 s after updating ended and is back after 4
                    // s.
                    if (!e || !unplugForReplug(*e, unitID)) return;
                    e->keepTimer(e->queue().after(delay, [weak, unitID] {
                        if (auto again = weak.lock()) again->plugUnit(unitID);
                    }));
                }));
            }
        }
        r.emulator.notify(r.object.id, r.address);
        return kAudioHardwareNoError;
    }

    auto part = partForUpdateElement(unit.model, r.key.element);
    if (!part) return kStatusUnknownProperty;
    // Parts take data only while updating is switched on; an unknown element is reported as such
    // before this.
    if (!state.updating) return kStatusIllegal;
    PartTransfer& t = state.parts[*part];

    if (bytes.empty()) {
        // An empty value stops an open transfer and starts a new one otherwise; after a failed
        // transfer it only closes it, so the failure stays visible.
        if (t.status == Status::InProgress) {
            finishTransfer(unit, state, *part, t);
        } else if (t.status == Status::Failed && !t.closed) {
            t.closed = true;
        } else {
            t = PartTransfer{};
            t.status = Status::InProgress;
        }
    } else if (*part == cat::FirmwarePart::MainPSoC) {
        // A PSoC transfer needs no opening empty write: the first line starts it.
        if (t.status != Status::InProgress) {
            t = PartTransfer{};
            t.status = Status::InProgress;
        }
        // Noted before the limits are tested, so the size of a refused piece shows up in the state
        // as well.
        t.packetSizes.push_back(bytes.size());
        const std::string line(bytes.begin(), bytes.end());
        if (line.find_first_of("\r\n") != std::string::npos || line.size() > kMaxLine) {
            t.status = Status::Failed;
            t.error = "a PSoC line carries a line terminator or is too long";
        } else {
            t.lines.push_back(line);
        }
    } else {
        // Unlike PSoC lines, packets are accepted only after an empty write has opened the
        // transfer.
        if (t.status != Status::InProgress) return kStatusIllegal;
        t.packetSizes.push_back(bytes.size());
        if (bytes.size() > kMaxPacket) {
            // The write itself still succeeds; the writer learns of the failure by reading the
            // status. As the transfer is not closed, the next empty write closes it and the one
            // after that starts anew.
            t.status = Status::Failed;
            t.error = "packet larger than 256 bytes";
        } else {
            t.bytes.insert(t.bytes.end(), bytes.begin(), bytes.end());
        }
    }
    // Sent after every accepted write, even if the status stayed the same.
    r.emulator.notify(r.object.id, r.address);
    return kAudioHardwareNoError;
}

OSStatus readUpdate(PropertyRequest& r, EmulatedValue& out) {
    if (r.key.scope != G) return kStatusUnknownProperty;
    auto& state = r.unit->extension<FirmwareUpdateState>();
    if (r.key.element == 0) {
        out = EmulatedValue::u32(state.updating ? 1 : 0);
        return kAudioHardwareNoError;
    }
    auto part = partForUpdateElement(r.unit->model, r.key.element);
    if (!part) return kStatusUnknownProperty;
    // Looked up with find, so that reading does not create a transfer; a part without one is Idle.
    auto it = state.parts.find(*part);
    out = EmulatedValue::u32(static_cast<uint32_t>(it == state.parts.end() ? Status::Idle : it->second.status));
    return kAudioHardwareNoError;
}

}  // namespace

void registerFirmwareUpdateHandlers(Emulator& emulator) {
    emulator.registerHandler(cat::kFirmwareUpdate, PropertyHandler{
        [](const PropertyRequest& r) { return r.unit != nullptr; },
        readUpdate,
        writeUpdate,
        ValueKind::Bytes,
        true});
}

// False for an unknown unit or a part whose version the unit does not publish; nothing changes
// then.
bool setFirmwareVersion(Emulator& emulator, uint32_t unitID, cat::FirmwarePart part, Version version) {
    std::lock_guard lock(emulator.mutex());
    auto unit = emulator.unit(unitID);
    if (!unit) return false;
    const uint32_t element = cat::firmwareElements(unit->model, part).version;
    auto it = unit->properties.find({cat::kVersionInfo, G, element});
    if (it == unit->properties.end()) return false;
    it->second.value = EmulatedValue::bytes(Bytes(version.begin(), version.end()));
    // The property is stored under the unit's own element but announced on the parent device, with
    // the element translated by unit->element().
    emulator.notify(unit->parentID, AudioObjectPropertyAddress{cat::kVersionInfo, G, unit->element(element)});
    // The device's version information (what Zelmar Control's About box reads) follows the unit.
    emulator.versionsChanged(unit->parentID);
    return true;
}

std::optional<Version> firmwareVersion(Emulator& emulator, uint32_t unitID, cat::FirmwarePart part) {
    std::lock_guard lock(emulator.mutex());
    auto unit = emulator.unit(unitID);
    if (!unit) return std::nullopt;
    auto it = unit->properties.find({cat::kVersionInfo, G, cat::firmwareElements(unit->model, part).version});
    if (it == unit->properties.end() || it->second.value.rawBytes().size() < 3) return std::nullopt;
    const Bytes& b = it->second.value.rawBytes();
    return Version{b[0], b[1], b[2]};
}

// Consulted when a transfer finishes, so an image already pending is still applied. An unknown
// unit is ignored.
void setRefusesImages(Emulator& emulator, uint32_t unitID, cat::FirmwarePart part, bool refuses) {
    std::lock_guard lock(emulator.mutex());
    if (auto unit = emulator.unit(unitID)) unit->extension<FirmwareUpdateState>().refusesImages[part] = refuses;
}

// Returns a copy made under the lock, which does not follow later writes; an unknown unit gives an
// empty state.
FirmwareUpdateState firmwareUpdateState(Emulator& emulator, uint32_t unitID) {
    std::lock_guard lock(emulator.mutex());
    auto unit = emulator.unit(unitID);
    return unit ? unit->extension<FirmwareUpdateState>() : FirmwareUpdateState{};
}

// Takes the unit away as if its cable were pulled, after putting the accepted images into effect.
// A unit that is unknown or no longer listed gives false and keeps its pending images.
bool unplugForReplug(Emulator& emulator, uint32_t unitID) {
    std::lock_guard lock(emulator.mutex());
    auto unit = emulator.unit(unitID);
    if (!unit || !unit->listed) return false;
    auto& state = unit->extension<FirmwareUpdateState>();
    // Copied because the state is cleared before the versions are applied.
    const auto pending = state.pending;
    state.pending.clear();
    state.parts.clear();
    state.updating = false;
    // The images came from the updater, which carries the installed software's firmware: a unit
    // that took them runs firmware that matches, whatever it ran before.
    if (!pending.empty()) unit->firmwareMismatch = false;
    // Done before the unplugging, so the unit returns with its new versions. The call locks the
    // emulator's mutex again while it is held here, so that mutex has to be recursive.
    for (const auto& [part, version] : pending) setFirmwareVersion(emulator, unitID, part, version);
    return emulator.unplugUnit(unitID);
}

// An empty delay turns replugging off. Timers already started keep the delay they were given.
void setAutoReplug(Emulator& emulator, std::optional<double> delaySeconds) {
    std::lock_guard lock(emulator.mutex());
    emulator.object(Emulator::kSystemObjectID)->extension<ReplugSettings>().delaySeconds = delaySeconds;
}

// Reads the delay from the arguments, or else from the environment. The option is removed from
// args, so later parsing does not meet it; without any setting the present delay stays and the
// result is true.
bool autoReplugFromArguments(Emulator& emulator, std::vector<std::string>& args, std::string* error) {
    std::optional<std::string> text;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--emulate-replug" && i + 1 < args.size()) {
            text = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            break;
        }
        if (args[i].rfind("--emulate-replug=", 0) == 0) {
            // 17 is the length of "--emulate-replug=", so the text after the equals sign is left.
            text = args[i].substr(17);
            args.erase(args.begin() + static_cast<long>(i));
            break;
        }
    }
    if (!text) {
        if (const char* env = std::getenv("ZELMAR_EMULATE_REPLUG"); env != nullptr && *env != '\0') text = env;
    }
    if (!text) return true;
    char* end = nullptr;
    const double delay = std::strtod(text->c_str(), &end);
    // The whole text must be a number, so "2s" is refused. The range test is written as a negation
    // so that NaN fails it as well.
    if (end == text->c_str() || *end != '\0' || !(delay >= 0.1 && delay <= 600)) {
        if (error) *error = "--emulate-replug wants a number of seconds from 0.1 to 600, not \"" + *text + "\"";
        return false;
    }
    setAutoReplug(emulator, delay);
    return true;
}

// With an emulator of its own the program sets the default first, and an argument or the
// environment then overrides it. Without one the option is an error, since the delay belongs to
// the server's process; the environment is not looked at then.
bool startAutoReplug(Emulator* own, double defaultSeconds, std::vector<std::string>& args, std::string* error) {
    if (own) {
        setAutoReplug(*own, defaultSeconds);
        return autoReplugFromArguments(*own, args, error);
    }
    for (const auto& a : args)
        if (a == "--emulate-replug" || a.rfind("--emulate-replug=", 0) == 0) {
            if (error) *error = "the shared audio server replugs units as it was started (zelmar-emulator --emulate-replug)";
            return false;
        }
    return true;
}

}  // namespace zelmar::emulator::firmware
