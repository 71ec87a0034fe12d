/*
 * Reads, writes and watches audio properties from the command line. The arguments pass through
 * run(), which takes the options out, and target(), which turns the remaining words into an
 * object, an address and a value kind; reading, writing and watching then work from that one
 * record. Parsing helpers answer empty and leave their message in error_, which run() reports as a
 * usage error with exit code 2, while failures of the device give 1. The commands that keep
 * running share one wait on the main run loop, and the callbacks they install point into their own
 * stack frames, so each removes its callbacks before it returns.
 */
#include "tools/zelmar-props/ZelmarProps.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "catalogue/CustomSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/ModelTable.h"
#include "catalogue/SelectionTriples.h"
#include "catalogue/StandardSelectors.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioObject.h"
#include "device-model/AudioSubDevice.h"
#include "device-model/DevicesManager.h"
#include "device-model/MeterClock.h"
#include "device-model/CoreAudioNestedProperty.h"
#include "device-model/CoreAudioStringProperty.h"
#include "device-model/CoreAudioTripletProperty.h"
#include "platform/foundation/CheckedNumber.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/PropertyListSerialization.h"
#include "platform/foundation/QuitOnSignal.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar::tools {

using namespace platform;
namespace cat = catalogue;
using cat::ValueType;

// The first line has to keep its "usage: " prefix and its line end, because zelmarPropsStart cuts
// the synopsis out between them.
const char* const kZelmarPropsUsage =
    "usage: zelmar-props [OPTIONS] COMMAND ...\n"
    "  list                                   devices and units with their model UIDs\n"
    "  devices                                the units as the device model sees them: names,\n"
    "                                         channels, monitors and mixer count\n"
    "  meters                                 live meters of a unit (level, peak, over), refreshed\n"
    "                                         every 0.05 s until interrupted (--count N: N refreshes)\n"
    "  get SELECTOR [SCOPE] [ELEMENT]         print a value\n"
    "  set SELECTOR [SCOPE] [ELEMENT] VALUE   write a value (a selection takes an ID or a name;\n"
    "                                         a dictionary or array takes @file.plist)\n"
    "  watch [SELECTOR [SCOPE] [ELEMENT]]     print every change notice until interrupted\n"
    "command options: --unit N (the unit at position N of the device; its settings carry the unit byte)\n"
    "                 --device ID (default: the first Zelmar system device)\n"
    "                 watch: --set SELECTOR [SCOPE] [ELEMENT] VALUE (write after the watch starts),\n"
    "                        --count N (stop after N notices), --for SECONDS\n"
    "SCOPE: glob, inpt, outp (or global, input, output); ELEMENT: a number, 0x... for hex\n"
    "UNITS: FacetC, FacetA+FacetB, Chorale2+Chorale2, none (default: ZELMAR_EMULATE, else FacetC)\n"
    "--emulator: the shared audio server (zelmar-emulator) or an own emulator; by default the shared\n"
    "            one when it runs, unless --emulate or ZELMAR_EMULATE names the units\n";

namespace {

// ---- Types of selectors --------------------------------------------------------------------------

enum class Kind { UInt32, Switch, Float64, Range, UInt32List, RangeList, Bytes, Text, Dictionary, Array, Selection,
                  StreamFormat, FourCC };

// The kind decides how describe() reads and prints a value and how set() parses one.
struct SelectorKind {
    Kind kind;
    uint32_t tripleValue = 0;  // for selections (and their companions): the value selector
};

// Finds how a selector's value is to be handled, or nothing for a selector the tool does not know.
// The selection table is asked first, so a selector listed there is treated as a selection even if
// the custom table has it too; the standard selectors come last.
std::optional<SelectorKind> kindOf(uint32_t sel) {
    if (auto triple = cat::tripleFor(sel)) return SelectorKind{Kind::Selection, triple->value};
    if (const auto* info = cat::customSelectorInfo(sel)) {
        // A custom selector of a type not listed ends the search here; it does not fall through to
        // the standard table.
        switch (info->type) {
        case ValueType::UInt32: return SelectorKind{Kind::UInt32};
        case ValueType::Switch: return SelectorKind{Kind::Switch};
        case ValueType::Float64: return SelectorKind{Kind::Float64};
        case ValueType::Range: return SelectorKind{Kind::Range};
        case ValueType::UInt32Array: return SelectorKind{Kind::UInt32List};
        case ValueType::Bytes: return SelectorKind{Kind::Bytes};
        case ValueType::Text: return SelectorKind{Kind::Text};
        case ValueType::Dictionary: return SelectorKind{Kind::Dictionary};
        case ValueType::Array: return SelectorKind{Kind::Array};
        default: return std::nullopt;
        }
    }
    static const std::map<uint32_t, Kind> standard{
        {cat::kClass, Kind::FourCC}, {cat::kTransportType, Kind::FourCC}, {cat::kStreamTerminalType, Kind::FourCC},
        {cat::kDefaultInputDevice, Kind::UInt32}, {cat::kDefaultOutputDevice, Kind::UInt32},
        {cat::kStreamDirection, Kind::UInt32}, {cat::kStreamStartingChannel, Kind::UInt32},
        {cat::kSafetyOffset, Kind::UInt32}, {cat::kBufferFrameSize, Kind::UInt32},
        {cat::kNominalSampleRate, Kind::Float64}, {cat::kObjectName, Kind::Text}, {cat::kModelUID, Kind::Text},
        {cat::kDeviceUID, Kind::Text}, {cat::kManufacturer, Kind::Text}, {cat::kOwnedObjects, Kind::UInt32List},
        {cat::kStreams, Kind::UInt32List}, {cat::kAvailableNominalSampleRates, Kind::RangeList},
        {cat::kStreamPhysicalFormat, Kind::StreamFormat}, {cat::kStreamVirtualFormat, Kind::StreamFormat},
        {cat::kDeviceNameCString, Kind::Bytes}, {cat::kStreamConfiguration, Kind::Bytes},
        {cat::kCustomPropertyInfoList, Kind::Bytes}};
    if (auto it = standard.find(sel); it != standard.end()) return SelectorKind{it->second};
    return std::nullopt;
}

// An empty answer is not yet an error: target() may still take the word as an element.
std::optional<uint32_t> parseScope(const std::string& s) {
    if (s == "glob" || s == "global") return cat::kScopeGlobal;
    if (s == "inpt" || s == "input") return cat::kScopeInput;
    if (s == "outp" || s == "output") return cat::kScopeOutput;
    return std::nullopt;
}

// A read that failed without a status of its own (the value came back in the wrong form).
constexpr OSStatus kNoStatus = std::numeric_limits<OSStatus>::min();

// A status as the device gave it: four-character codes as text ('nope', 'nop!'), others as numbers.
std::string statusText(OSStatus status) {
    // Unsigned, so that the shifts below bring in no sign bits. For example 0x6E6F7065 has four
    // printable bytes and shows as 'nope', while -50 is 0xFFFFFFCE and stays a number.
    const auto code = static_cast<uint32_t>(status);
    bool printable = true;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned c = (code >> shift) & 0xFF;
        printable = printable && c >= 0x20 && c < 0x7F;
    }
    return printable ? "'" + fourCCString(code) + "'" : std::to_string(status);
}

// Whole numbers in decimal or 0x... hexadecimal.
std::optional<uint64_t> parseNumber(const std::string& s) {
    // Accepts the full 64 bits, so a caller that needs 32 bits can refuse a larger number instead
    // of cutting it off.
    return parseUnsigned(s, 0, UINT64_MAX, nullptr, true);
}

// ---- One addressed property ----------------------------------------------------------------------

struct Target {
    // The object the property is read from: the device itself, or one of its units when --unit is
    // given.
    std::shared_ptr<AudioObject> owner;
    std::shared_ptr<AudioDevice> device;  // kept alive for a unit
    uint32_t selector = 0;
    // Scope and element stay empty when they were not typed and are handed on that way, so the
    // owner's own addressing fills them in.
    std::optional<uint32_t> scope;
    std::optional<uint32_t> element;
    SelectorKind kind{Kind::UInt32};
};

// Holds the state of a single command: the options and the last error message. Each run gets a new
// object, so no option carries over to the next command.
class Props {
public:
    Props(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    // Returns the exit code: 0 for success, 1 when the device or the hardware did not deliver, 2
    // for wrong arguments.
    int run(std::vector<std::string> args);

private:
    int usageError(const std::string& message) {
        err_ << "zelmar-props: " << message << " (zelmar-props --help shows the usage)\n";
        return 2;
    }
    int list();
    int devicesCommand();
    int metersCommand(std::optional<uint64_t> count, std::optional<double> forSeconds);
    // Runs the main run loop until `done`, an interrupt (SIGINT, SIGTERM, SIGHUP) or `forSeconds`.
    void runUntilInterrupted(const std::function<bool()>& done, std::optional<double> forSeconds);
    int get(const Target& t);
    int set(const Target& t, const std::string& value);
    int watch(const std::optional<Target>& t, const std::vector<std::string>& setArgs, std::optional<uint64_t> count,
              std::optional<double> forSeconds);

    // Takes "--unit N" and "--device ID" out of the arguments.
    bool takeOptions(std::vector<std::string>& args);
    // With withValue the last word is split off into *value, which must then not be null; without
    // it the pointer is not touched. An empty result has its reason in error_.
    std::optional<Target> target(const std::vector<std::string>& positional, bool withValue, std::string* value);
    std::vector<AudioObjectID> devices(bool systemOnly);
    std::string hardwareSummary();
    // Gives the value as text, or "(no value)". A status pointer lets the caller tell the reason
    // for a missing value.
    std::string describe(const Target& t, OSStatus* status = nullptr);

    std::ostream& out_;
    std::ostream& err_;
    // A position in the device's unit list, counted from 0, not a unit ID.
    std::optional<uint64_t> unit_;
    std::optional<AudioObjectID> device_;
    std::string error_;
};

// Walks the objects owned by the system object and keeps the audio devices. A failed read gives an
// empty list, so callers cannot tell it from having no devices.
std::vector<AudioObjectID> Props::devices(bool systemOnly) {
    std::vector<AudioObjectID> out;
    auto system = AudioObject::CreateAudioObject(kAudioObjectSystemObject);
    if (!system) return out;
    auto [status, owned] = system->getArray<uint32_t>(cat::kOwnedObjects);
    if (status != 0 || !owned) return out;
    for (AudioObjectID id : *owned) {
        auto object = AudioObject::CreateAudioObject(id);
        // The system object may own objects that are not devices; the cast drops them.
        if (!std::dynamic_pointer_cast<AudioDevice>(object)) continue;
        // A UID that could not be read compares unequal and so leaves the device out.
        if (systemOnly && object->getString(cat::kModelUID).second != std::string(cat::kSystemDeviceModelUID)) continue;
        out.push_back(id);
    }
    return out;
}

// Names the units of all system devices in one line. A device whose unit list cannot be read is
// passed over, so the others are still shown.
std::string Props::hardwareSummary() {
    std::string units;
    for (AudioObjectID id : devices(true)) {
        auto device = AudioObject::CreateAudioObject(id);
        if (!device) continue;
        auto [status, list] = device->getArray<uint32_t>(cat::kUnitList);
        if (status != 0 || !list) continue;
        for (uint32_t unit : *list) {
            char text[16];
            // A space, "0x", eight digits and the terminator make 12 characters, which fits the
            // 16.
            std::snprintf(text, sizeof text, " 0x%08X", unit);
            units += text;
        }
    }
    return units.empty() ? "no hardware" : "units:" + units;
}

int Props::list() {
    const auto all = devices(false);
    if (all.empty()) out_ << "no devices\n";
    for (AudioObjectID id : all) {
        auto device = std::dynamic_pointer_cast<AudioDevice>(AudioObject::CreateAudioObject(id));
        if (!device) continue;
        const auto uid = CoreAudioStringProperty::make(device, cat::kModelUID)->value();
        out_ << "device " << id << " \"" << device->name()->value().value_or("?") << "\" model \"" << uid.value_or("?")
             << "\"\n";
        // Only system devices have their units listed; others end with their own line.
        if (uid != std::string(cat::kSystemDeviceModelUID)) continue;
        auto [status, units] = device->getArray<uint32_t>(cat::kUnitList);
        if (status != 0 || !units) continue;
        for (size_t i = 0; i < units->size(); ++i) {
            // The unit is given its position as well as its ID, so the number printed is the one
            // --unit takes.
            auto unit = AudioSubDevice::make((*units)[i], device, static_cast<int>(i));
            const auto name = CoreAudioStringProperty::make(unit, cat::kUnitName)->value();
            const auto model = CoreAudioStringProperty::make(unit, cat::kModelUID)->value();
            char id[16];
            std::snprintf(id, sizeof id, "0x%08X", (*units)[i]);
            out_ << "  unit " << i << " id " << id << " \"" << name.value_or("?") << "\" model \"" << model.value_or("?")
                 << "\"\n";
        }
    }
    return 0;
}

namespace {

// Collects the first report of a devices manager.
class FirstReport : public devicesChangedListener {
public:
    // done is set even when the list is empty, which lets the caller tell "no units" from "no
    // answer yet".
    void devicesAdded(const DeviceList& added, const DeviceList&) override {
        units = added;
        done = true;
    }
    void devicesRemoved(const DeviceList&, const DeviceList&) override {}
    std::optional<std::vector<std::string>> interestModelUIDs() const override { return zelmarUnitModelUIDs(); }
    DeviceList units;
    bool done = false;
};

std::string labelOf(const std::optional<std::string>& text) { return text ? "\"" + *text + "\"" : "(no name)"; }

}  // namespace

// Lists what the devices manager reports rather than the raw unit list. The manager stays in scope
// to the end, and so do the units held by the report.
int Props::devicesCommand() {
    auto report = std::make_shared<FirstReport>();
    auto manager = DevicesManager::make({report});
    // The report arrives through the run loop, so the loop has to turn while waiting; after five
    // seconds without one the command gives up.
    RunLoop::main().runUntil([&] { return report->done; }, seconds(5));
    if (!report->done) {
        err_ << "zelmar-props: the devices manager reported nothing\n";
        return 1;
    }
    if (report->units.empty()) out_ << "no units\n";
    for (const auto& unit : report->units) {
        out_ << unit->friendlyName(false) << " (" << unit->modelUID()->value().value_or("?") << "), name "
             << labelOf(unit->name()->value()) << ", " << unit->numberOfMixers() << " mixers\n";
        out_ << "  inputs:\n";
        for (const auto& c : unit->inputChannels()) {
            // A blank channel shows its type but no label.
            out_ << "    " << c->element << " " << hardwareChannelTypeName(c->hardwareType);
            if (c->hardwareType != HardwareChannelType::isBlank) out_ << " " << labelOf(c->topLabel()->value());
            out_ << "\n";
        }
        out_ << "  outputs:\n";
        for (const auto& c : unit->outputChannels())
            out_ << "    " << c->element << " " << hardwareChannelTypeName(c->hardwareType) << " "
                 << labelOf(c->label()->value()) << "\n";
        out_ << "  monitors:";
        for (const auto& m : unit->monitorControls()) {
            out_ << " " << m->name();
            // Level and mute may both be missing. An empty mute is not equal to true, so such a
            // monitor is not shown as muted.
            if (auto v = m->value()) out_ << " " << *v << " dB";
            if (m->mute() == true) out_ << " (muted)";
            out_ << ";";
        }
        out_ << "\n";
    }
    return 0;
}

namespace {

// A meter as text: a bar of 20 steps for the level, the peak position, and the over flag.
std::string meterText(const std::string& name, const AudioChannelMeterData& m) {
    char line[96];
    // Values from 0 to 1 become 0 to 20 steps: a level of 0.5 fills 10 cells, and a peak of 0.75
    // gives step 15, which marks the cell at index 14.
    const int level = static_cast<int>(std::lround(m.level() * 20));
    const int peak = static_cast<int>(std::lround(m.peak() * 20));
    std::string bar(20, '.');
    for (int i = 0; i < level && i < 20; ++i) bar[static_cast<size_t>(i)] = '#';
    // Drawn after the level, so the mark stays visible on top of the filled cells. A peak that
    // rounds to 0 has no mark.
    if (peak > 0 && peak <= 20) bar[static_cast<size_t>(peak - 1)] = '|';
    // A name longer than 14 characters is not shortened by its field width; the size of the buffer
    // is what limits the line.
    std::snprintf(line, sizeof line, "%-14s %s %5.2f %s\n", name.c_str(), bar.c_str(), m.level(), m.over() ? "OVER" : "");
    return line;
}

}  // namespace

// Prints the meters of one unit each time its refresh callback fires. The callback is installed
// before metering is switched on and taken away before the locals it refers to go out of scope.
int Props::metersCommand(std::optional<uint64_t> count, std::optional<double> forSeconds) {
    auto report = std::make_shared<FirstReport>();
    auto manager = CoreAudioDevicesManager::make({report}, true);
    RunLoop::main().runUntil([&] { return report->done; }, seconds(5));
    // Without --unit the first unit is taken. If no report came in time the list is empty, and the
    // command ends with the same message as for a wrong position.
    const size_t index = unit_.value_or(0);
    std::shared_ptr<AudioSubDevice> unit;
    for (const auto& d : report->units)
        if (auto u = std::dynamic_pointer_cast<AudioSubDevice>(d); u && u->subDeviceIndex() == static_cast<int>(index) && !unit)
            unit = u;
    if (!unit || !unit->meteringControl) {
        err_ << "zelmar-props: no unit " << index << " to meter\n";
        return 1;
    }
    // The screen is cleared between refreshes only on a real terminal; in a pipe, a file or a
    // string stream the escape codes would end up in the text.
    const bool terminal = &out_ == &std::cout && isatty(STDOUT_FILENO);
    uint64_t refreshes = 0;
    // The unit stores the callback, so a strong pointer inside it would make the unit keep itself
    // alive.
    std::weak_ptr<AudioSubDevice> weak = unit;
    unit->uiMeterRefreshBlock = [&, weak] {
        auto u = weak.lock();
        if (!u) return;
        std::string screen = terminal ? "\033[H\033[2J" : "";
        // The refresh is counted here, and the wait below compares this counter with --count.
        screen += u->friendlyName(false) + "  refresh " + std::to_string(++refreshes) + "\n";
        for (const auto& c : u->inputChannels())
            if (c->hardwareType != HardwareChannelType::isBlank)
                screen += meterText("in " + std::to_string(c->element), c->metering());
        // Prints a pair of channels as L and R, or nothing if the unit has no such output.
        auto pair = [&](const char* name, const std::optional<MeterList>& list) {
            if (!list) return;
            for (size_t side = 0; side < list->size(); ++side)
                screen += meterText(std::string(name) + (side ? " R" : " L"), (*list)[side]);
        };
        pair("Main", u->_mainOutMetering);
        pair("Alt", u->_altOutMetering);
        pair("HP1", u->_hp1MonitorMetering);
        pair("HP2", u->_hp2MonitorMetering);
        for (const auto& c : u->outputChannels()) screen += meterText("out " + std::to_string(c->element), c->metering());
        if (u->_mixerMetering)
            for (size_t m = 0; m < u->_mixerMetering->size(); ++m) pair(("Mix " + std::to_string(m + 1)).c_str(), (*u->_mixerMetering)[m]);
        // The whole picture is written in one go and flushed, so a reader does not see a
        // half-drawn refresh.
        out_ << screen;
        out_.flush();
    };
    // Switched on only now that the callback is in place.
    unit->meteringControl->enabled = true;
    // Printing them makes this a consumer of meters: the meter tick runs while it prints.
    const auto consumer = MeterClock::shared().addConsumer();
    // Without --count the condition stays false, and only a signal or --for ends the wait.
    runUntilInterrupted([&] { return count && refreshes >= *count; }, forSeconds);
    // The callback refers to locals of this method, so it has to be gone before the method
    // returns.
    unit->uiMeterRefreshBlock = nullptr;
    unit->meteringControl->enabled = false;
    return 0;
}

// Removes each option together with its number, so that only positional words are left: "get
// --unit 1 SELECTOR" leaves the selector alone. If an option is repeated the last one counts.
bool Props::takeOptions(std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size();) {
        if (args[i] != "--unit" && args[i] != "--device") {
            ++i;
            continue;
        }
        if (i + 1 >= args.size()) {
            error_ = args[i] + " needs a number";
            return false;
        }
        auto n = parseNumber(args[i + 1]);
        // Both numbers are limited to 32 bits before the cast to an object ID, so a larger one is
        // refused instead of wrapping round to another object.
        if (!n || *n > 0xFFFFFFFFu) {
            error_ = "bad number \"" + args[i + 1] + "\" for " + args[i];
            return false;
        }
        if (args[i] == "--unit") unit_ = *n;
        else device_ = static_cast<AudioObjectID>(*n);
        // The index stays where it is, because the words after the pair have moved down into its
        // place.
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i + 2));
    }
    return true;
}

// Checks the words first and looks for the device afterwards, so a mistyped selector is reported
// even when no hardware is connected.
std::optional<Target> Props::target(const std::vector<std::string>& positional, bool withValue, std::string* value) {
    std::vector<std::string> p = positional;
    if (withValue) {
        // The value is always the last word, so scope and element may be left out before it; the
        // shortest form is a selector and a value.
        if (p.size() < 2) {
            error_ = "set needs a selector and a value";
            return std::nullopt;
        }
        *value = p.back();
        p.pop_back();
    }
    if (p.empty()) {
        error_ = "a selector is needed";
        return std::nullopt;
    }
    if (p.size() > 3) {
        error_ = "too many arguments";
        return std::nullopt;
    }
    Target t;
    // Only words of exactly four characters can be selectors. Anything else ends in the same
    // message as a code the tool does not know.
    auto sel = p[0].size() == 4 ? parseFourCC(p[0]) : std::nullopt;
    auto kind = sel ? kindOf(*sel) : std::nullopt;
    if (!kind) {
        error_ = "unknown selector \"" + p[0] + "\"";
        return std::nullopt;
    }
    t.selector = *sel;
    t.kind = *kind;
    size_t next = 1;
    if (next < p.size()) {
        // Scope and element are both optional, so the second word is tried as a scope first. In
        // "SELECTOR 3" it is not one and becomes the element; in "SELECTOR foo 3" it can only be a
        // wrong scope.
        if (auto scope = parseScope(p[next])) {
            t.scope = *scope;
            ++next;
        } else if (p.size() == 3) {
            error_ = "bad scope \"" + p[next] + "\" (glob, inpt or outp)";
            return std::nullopt;
        }
    }
    if (next < p.size()) {
        auto el = parseNumber(p[next]);
        // With --unit the top byte of the element belongs to the unit, so only 24 bits are left:
        // 0xFFFFFF is accepted and 0x1000000 is not.
        if (!el || *el > 0xFFFFFFFFu || (unit_ && *el > 0x00FFFFFFu)) {
            error_ = "bad element \"" + p[next] + "\"";
            return std::nullopt;
        }
        t.element = static_cast<uint32_t>(*el);
    }

    AudioObjectID deviceID = 0;
    if (device_) {
        deviceID = *device_;
    } else {
        auto systems = devices(true);
        if (systems.empty()) {
            error_ = "no Zelmar system is connected";
            return std::nullopt;
        }
        // Without --device the first system device is used.
        deviceID = systems.front();
    }
    auto object = AudioObject::CreateAudioObject(deviceID);
    if (!object) {
        error_ = "no object " + std::to_string(deviceID);
        return std::nullopt;
    }
    t.owner = object;
    if (unit_) {
        auto device = std::dynamic_pointer_cast<AudioDevice>(object);
        // An object that is not a device gets a made-up error status, so it takes the same way out
        // as a unit list that cannot be read.
        auto [status, units] = device ? device->getArray<uint32_t>(cat::kUnitList) : std::pair{OSStatus(1), std::nullopt};
        if (status != 0 || !units || *unit_ >= units->size()) {
            error_ = "no unit " + std::to_string(*unit_) + " on device " + std::to_string(deviceID);
            return std::nullopt;
        }
        t.device = device;
        // From here on every read and write goes through the unit. t.device keeps the device alive
        // for as long as the target exists.
        t.owner = AudioSubDevice::make((*units)[*unit_], device, static_cast<int>(*unit_));
    }
    return t;
}

// Bytes become two-digit pairs with one space between them: 0 and 255 give "00 FF".
std::string hexBytes(const Bytes& b) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", b[i]);
        s += (i ? " " : "") + std::string(buf);
    }
    return s;
}

// Raw bytes of a property: the envelope's data for a custom selector, the plain bytes otherwise.
std::optional<Bytes> readBytes(const Target& t, OSStatus* status) {
    // The bytes can be missing although *status is 0, when a custom value holds no data. get()
    // relies on that difference.
    const auto address = t.owner->audioObjectPropertyAddress(t.selector, t.scope, t.element);
    if (t.owner->isCustom(t.selector)) {
        PlistRef ref;
        UInt32 size = kReferenceDataSize;
        *status = AudioObjectGetPropertyData(t.owner->audioObjectID(), &address, 0, nullptr, &size, &ref);
        const PlistValue* payload = *status == 0 ? envelopePayload(ref) : nullptr;
        if (!payload || !payload->data()) return std::nullopt;
        // Returned as a copy, because the payload belongs to the reference, which ends with this
        // block.
        return *payload->data();
    }
    // A plain property is read in two steps, first its size and then its data.
    UInt32 size = 0;
    *status = AudioObjectGetPropertyDataSize(t.owner->audioObjectID(), &address, 0, nullptr, &size);
    if (*status != 0) return std::nullopt;
    Bytes b(size);
    *status = AudioObjectGetPropertyData(t.owner->audioObjectID(), &address, 0, nullptr, &size, b.data());
    if (*status != 0) return std::nullopt;
    // The second call reports how much it really wrote, which can be less than the size asked for
    // before.
    b.resize(size);
    return b;
}

// Falls back to the value's own description if it cannot be written as XML.
std::string plistText(const PlistValue& v) {
    auto data = PropertyListSerialization::dataFromValue(v, PropertyListSerialization::Format::XML);
    return data ? std::string(data->begin(), data->end()) : v.describe();
}

// Reads the value according to its kind and turns it into text without a line end; get() and the
// notices of watch() add their own.
std::string Props::describe(const Target& t, OSStatus* statusOut) {
    OSStatus status = 0;
    std::ostringstream s;
    auto& o = *t.owner;
    // Typed reads can come back empty without a status. A status of 0 then becomes kNoStatus, so
    // the caller does not take the failure for success.
    const auto fail = [&](OSStatus st) {
        if (statusOut) *statusOut = st ? st : kNoStatus;
        return std::string("(no value)");
    };
    switch (t.kind.kind) {
    case Kind::UInt32:
    case Kind::Switch: {
        // The typed readers take the element before the scope, while audioObjectPropertyAddress
        // takes the scope first; both are optional numbers, so the compiler would not notice a
        // swap.
        auto v = o.getValue<uint32_t>(t.selector, t.element, t.scope);
        if (!v) return fail(0);
        s << *v;
        // Larger numbers are shown in hexadecimal as well: 65536 prints as 65536 (0x10000), while
        // 65535 has no second form.
        if (*v > 0xFFFF) s << " (0x" << std::hex << std::uppercase << *v << ")";
        break;
    }
    case Kind::FourCC: {
        auto v = o.getValue<uint32_t>(t.selector, t.element, t.scope);
        if (!v) return fail(0);
        s << "\"" << fourCCString(*v) << "\"";
        break;
    }
    case Kind::Float64: {
        auto v = o.getValue<double>(t.selector, t.element, t.scope);
        if (!v) return fail(0);
        s << *v;
        break;
    }
    case Kind::Range: {
        auto v = o.getValue<AudioValueRange>(t.selector, t.element, t.scope);
        if (!v) return fail(0);
        s << v->mMinimum << " .. " << v->mMaximum;
        break;
    }
    case Kind::StreamFormat: {
        auto v = o.getValue<AudioStreamBasicDescription>(t.selector, t.element, t.scope);
        if (!v) return fail(0);
        s << v->mSampleRate << " Hz, \"" << fourCCString(v->mFormatID) << "\", " << v->mChannelsPerFrame << " channels, "
          << v->mBitsPerChannel << " bits";
        break;
    }
    case Kind::UInt32List: {
        auto [st, v] = o.getArray<uint32_t>(t.selector, t.element, t.scope);
        if (st != 0 || !v) return fail(st);
        s << "[";
        for (size_t i = 0; i < v->size(); ++i) s << (i ? ", " : "") << (*v)[i];
        s << "]";
        break;
    }
    case Kind::RangeList: {
        auto [st, v] = o.getArray<AudioValueRange>(t.selector, t.element, t.scope);
        if (st != 0 || !v) return fail(st);
        for (size_t i = 0; i < v->size(); ++i) s << (i ? ", " : "") << (*v)[i].mMinimum << ".." << (*v)[i].mMaximum;
        break;
    }
    case Kind::Bytes: {
        auto b = readBytes(t, &status);
        if (!b) return fail(status);
        // Only a block with a complete header is decoded; a shorter one is printed as plain bytes.
        if (t.selector == cat::kMeterData && b->size() >= cat::kMeterHeaderSize) {
            uint16_t c[3];
            // Copied out because the byte buffer promises no alignment for 16-bit reads.
            std::memcpy(c, b->data(), 6);
            s << "inputs " << c[0] << "+" << c[1] << ", outputs " << c[2] << ", words";
            // The condition asks for two whole bytes, so an odd byte at the end is left out.
            for (size_t off = cat::kMeterHeaderSize; off + 1 < b->size(); off += 2) {
                uint16_t w;
                std::memcpy(&w, b->data() + off, 2);
                // Level and over flag share one word; the flag shows as "!" right behind the
                // number.
                s << " " << (w & cat::kMeterLevelMask) << ((w & cat::kMeterOverBit) ? "!" : "");
            }
        } else {
            s << hexBytes(*b);
        }
        break;
    }
    case Kind::Text: {
        auto [st, v] = o.getString(t.selector, 0, nullptr, t.element, t.scope);
        if (st != 0 || !v) return fail(st);
        s << "\"" << *v << "\"";
        break;
    }
    case Kind::Dictionary: {
        auto [st, v] = o.getDictionary(t.selector, 0, nullptr, t.element, t.scope);
        if (st != 0 || !v) return fail(st);
        s << plistText(PlistValue(*v));
        break;
    }
    case Kind::Array: {
        auto [st, v] = o.getNSArray(t.selector, 0, nullptr, t.element, t.scope);
        if (st != 0 || !v) return fail(st);
        s << plistText(PlistValue(*v));
        break;
    }
    case Kind::Selection: {
        const uint32_t value = t.kind.tripleValue;
        // A companion selector leads to the same triple, because the value selector stored with
        // the kind is used and not the one typed.
        std::shared_ptr<CoreAudioTripletProperty> triple =
            value == cat::kSource ? CoreAudioNestedProperty::make(t.owner, value, t.element, t.scope)
                                  : CoreAudioTripletProperty::make(t.owner, value, t.element, t.scope);
        const auto ids = triple->ids();
        const auto current = triple->currentID()->value();
        // Either half is worth showing: the choices without a current one, or a current ID without
        // its choices.
        if (!ids && !current) return fail(0);
        // The qualified call goes to the base class even for a nested property, which gives the
        // flat list of names whose positions match the IDs.
        const auto flat = triple->CoreAudioTripletProperty::selections();
        if (current) {
            s << *current;
            if (ids)
                for (size_t i = 0; i < ids->size(); ++i)
                    if ((*ids)[i] == *current && flat) s << " \"" << (*flat)[i] << "\"";
        } else {
            s << "(no value)";
        }
        if (ids) {
            s << "\n";
            // One line per choice, with a star at the current one. With no current value nothing
            // matches and no star appears.
            for (size_t i = 0; i < ids->size(); ++i)
                s << (current == (*ids)[i] ? "  * " : "    ") << (*ids)[i] << " \"" << (flat ? (*flat)[i] : "") << "\"\n";
        }
        std::string text = s.str();
        // The last choice ends its own line, and the caller adds another.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    }
    if (statusOut) *statusOut = 0;
    return s.str();
}

// Prints the value, or finds out why there is none: a typed read that fails without a status is
// repeated as raw bytes, only to get the status from the device.
int Props::get(const Target& t) {
    OSStatus status = 0;
    const std::string text = describe(t, &status);
    if (status == kNoStatus) {
        // The typed read answered nothing: ask for the raw bytes to learn what the device said.
        readBytes(t, &status);
        // The raw read worked, so the device does have a value and only the expected type did not
        // fit it.
        if (status == 0) {
            err_ << "zelmar-props: \"" << fourCCString(t.selector)
                 << "\" was read, but its value does not have the size or form of its kind\n";
            return 1;
        }
    }
    if (status != 0) {
        err_ << "zelmar-props: \"" << fourCCString(t.selector) << "\" cannot be read here (status "
             << statusText(status) << ")\n";
        return 1;
    }
    out_ << text << "\n";
    return 0;
}

// Parses the text according to the kind and writes it. Text that does not fit returns 2 before
// anything is written; a refusal by the device returns 1.
int Props::set(const Target& t, const std::string& text) {
    auto& o = *t.owner;
    OSStatus status = 0;
    auto bad = [&](const std::string& why) {
        err_ << "zelmar-props: bad value \"" << text << "\" for \"" << fourCCString(t.selector) << "\": " << why << "\n";
        return 2;
    };
    switch (t.kind.kind) {
    case Kind::UInt32:
    case Kind::FourCC: {
        // A four-character kind is printed as text by get() but has to be written as a number.
        auto n = parseNumber(text);
        if (!n || *n > 0xFFFFFFFFu) return bad("an unsigned 32-bit number is needed");
        status = o.setValue<uint32_t>(static_cast<uint32_t>(*n), t.selector, t.element, t.scope);
        break;
    }
    case Kind::Switch: {
        std::optional<uint32_t> v;
        // Only these words count, so "2" is refused and not taken as on.
        if (text == "1" || text == "on" || text == "true") v = 1;
        if (text == "0" || text == "off" || text == "false") v = 0;
        if (!v) return bad("on or off (1 or 0) is needed");
        status = o.setValue<uint32_t>(*v, t.selector, t.element, t.scope);
        break;
    }
    case Kind::Float64: {
        // The limits are the largest finite doubles, so an infinity lies outside them.
        const auto v = parseReal(text, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
        if (!v) return bad("a finite number is needed");
        status = o.setValue<double>(*v, t.selector, t.element, t.scope);
        break;
    }
    case Kind::Text: status = o.setString(text, t.selector, 0, nullptr, t.element, t.scope); break;
    case Kind::Dictionary:
    case Kind::Array: {
        // At least one character has to follow the "@", which is then cut off to leave the path.
        if (text.size() < 2 || text[0] != '@') return bad("give a property-list file as @path");
        std::string why;
        auto data = platform::readFile(text.substr(1), &why);
        if (!data) return bad(why);
        auto value = PropertyListSerialization::valueFromData(*data, &why);
        if (!value) return bad("not a property list: " + why);
        // Checked before the write, so a file with the wrong type at its top level does not reach
        // the device.
        if (t.kind.kind == Kind::Dictionary ? !value->isDictionary() : !value->isArray())
            return bad(t.kind.kind == Kind::Dictionary ? "a dictionary is needed" : "an array is needed");
        status = o.setPlistInEnvelope(*value, t.selector, t.element, t.scope);
        break;
    }
    case Kind::Selection: {
        // The companion selectors are only for reading; the message names the one that can be
        // written.
        if (t.selector != t.kind.tripleValue)
            return bad("write the selection's value selector \"" + fourCCString(t.kind.tripleValue) + "\"");
        auto triple = CoreAudioTripletProperty::make(t.owner, t.selector, t.element, t.scope);
        const auto ids = triple->ids();
        const auto names = triple->selections();
        std::optional<uint32_t> id;
        // The text may be a name or an ID. With "S/PDIF" as ID 3, both "S/PDIF" and "3" write 3; a
        // word that is no number parses to nothing and so matches no ID.
        if (ids)
            for (size_t i = 0; i < ids->size(); ++i) {
                if (names && (*names)[i] == text) id = (*ids)[i];
                if (parseNumber(text) == (*ids)[i]) id = (*ids)[i];
            }
        if (!id) return bad("not one of the choices (see get)");
        status = o.setValue<uint32_t>(*id, t.selector, t.element, t.scope);
        break;
    }
    // Ranges, lists, raw bytes and stream formats end up here: they can be read but not written.
    default: return bad("this kind of value cannot be written");
    }
    if (status != 0) {
        err_ << "zelmar-props: the device refused the write of \"" << fourCCString(t.selector) << "\" (status "
             << statusText(status) << ")\n";
        return 1;
    }
    return 0;
}

// Turns the main run loop until the caller's condition holds, a quit signal comes or the time is
// up. The condition is checked between turns of the loop, so it should depend on things that loop
// work changes.
void Props::runUntilInterrupted(const std::function<bool()>& done, std::optional<double> forSeconds) {
    RunLoop& loop = RunLoop::main();
    bool stop = false;
    // SIGINT, SIGTERM and SIGHUP arrive as events of the run loop.
    sigset_t previous;
    // The signals are blocked before the descriptor is made, as a signalfd needs; unblocked ones
    // would take their normal effect and end the program. The caller's mask is kept in previous.
    const sigset_t signals = blockQuitSignals(&previous);
    const int sfd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    FdWatcherHandle watcher;
    // This callback and the timer's write to a local variable, so both are cancelled before the
    // method returns.
    if (sfd >= 0) watcher = loop.watch(sfd, FdWatcher::Readable, [&](unsigned) { stop = true; });
    TimerHandle timer;
    if (forSeconds) timer = loop.after(seconds(*forSeconds), [&] { stop = true; });
    if (loop.clock().isVirtual()) {
        // On a virtual clock (tests) time moves from timer to timer; an hour of it at most.
        auto& clock = static_cast<VirtualClock&>(loop.clock());
        // Steps of one virtual second, 3600 at most, so a condition that never comes true still
        // ends the loop.
        for (int second = 0; second < 3600 && !stop && !done(); ++second)
            clock.advanceUntil([&] { return stop || done(); }, seconds(1));
    } else {
        // Asleep until a notice, a signal or the end of --for comes: they all arrive as loop work.
        while (!stop && !done()) loop.runOnce(std::chrono::hours(24));
    }
    // The watcher lets go of the descriptor before it is closed.
    if (watcher) watcher->cancel();
    if (sfd >= 0) close(sfd);
    if (timer) timer->cancel();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Registers its listeners, does the optional write, waits, and removes the listeners again. The
// result is the exit code of the write, or 0 without one.
int Props::watch(const std::optional<Target>& t, const std::vector<std::string>& setArgs, std::optional<uint64_t> count,
                 std::optional<double> forSeconds) {
    RunLoop& loop = RunLoop::main();
    uint64_t seen = 0;
    bool done = false;
    // One call can bring several addresses, and each counts as a notice. The loop stops once done
    // is set, so --count 2 prints two lines even if three changes arrive together.
    auto onNotice = [&, t](AudioObjectID object, UInt32 n, const AudioObjectPropertyAddress* addresses) {
        for (UInt32 i = 0; i < n && !done; ++i) {
            const auto& a = addresses[i];
            char head[96];
            std::snprintf(head, sizeof head, "%u \"%s\" \"%s\" 0x%08X", object, fourCCString(a.mSelector).c_str(),
                          fourCCString(a.mScope).c_str(), a.mElement);
            out_ << head;
            // The notice carries no value, so it is read again now; a quick series of changes may
            // show the latest value more than once. Watching everything prints addresses only.
            if (t && a.mSelector == t->selector) out_ << " = " << describe(*t);
            out_ << "\n";
            // The device list changed (a unit came or went, or the audio server did): say what is there now.
            if (object == kAudioObjectSystemObject && a.mSelector == cat::kOwnedObjects) {
                const std::string summary = hardwareSummary();
                out_ << "  " << summary << "\n";
            }
            out_.flush();
            // Notices are counted only when a limit was given.
            if (count && ++seen >= *count) done = true;
        }
    };
    // What the removal needs again: the same object, address and block as at registration.
    struct Registration {
        AudioObjectID object;
        AudioObjectPropertyAddress address;
        AudioObjectPropertyListenerBlock block;
    };
    std::vector<Registration> registrations;
    // The object is captured by value, since each listener has to report its own; the rest refers
    // to locals of this method. Only registrations that succeeded are remembered.
    auto listen = [&](AudioObjectID object, AudioObjectPropertyAddress address) {
        auto block = makeListenerBlock([&, object](UInt32 n, const AudioObjectPropertyAddress* a) { onNotice(object, n, a); });
        if (AudioObjectAddPropertyListenerBlock(object, &address, &loop, block) == 0)
            registrations.push_back({object, address, block});
    };
    if (t) {
        listen(t->owner->audioObjectID(), t->owner->audioObjectPropertyAddress(t->selector, t->scope, t->element));
    } else {
        AudioObjectID deviceID = device_.value_or(0);
        if (!device_) {
            auto systems = devices(true);
            if (!systems.empty()) deviceID = systems.front();
        }
        const AudioObjectPropertyAddress everything{kAudioObjectPropertySelectorWildcard, kAudioObjectPropertyScopeWildcard,
                                                    kAudioObjectPropertyElementWildcard};
        // 0 means that no device was found. The system object is watched in either case, so a
        // device that arrives later is still noticed.
        if (deviceID) listen(deviceID, everything);
        listen(kAudioObjectSystemObject, everything);
    }
    // Only reached with an empty list when every registration was refused.
    if (registrations.empty()) {
        err_ << "zelmar-props: nothing to watch\n";
        return 1;
    }
    out_ << "watching; interrupt to stop\n";
    out_.flush();

    int result = 0;
    // The write comes after the listeners are in place, so the notices it causes are seen as well.
    if (!setArgs.empty()) {
        std::vector<std::string> p = setArgs;
        std::string value;
        auto st = target(p, true, &value);
        result = st ? set(*st, value) : usageError(error_);
    }

    // A failed write skips the wait, but the listeners below are still removed.
    if (result == 0) runUntilInterrupted([&] { return done; }, forSeconds);
    // The blocks refer to variables of this method, so none may stay registered after it returns.
    for (auto& r : registrations) AudioObjectRemovePropertyListenerBlock(r.object, &r.address, &loop, r.block);
    return result;
}

// Takes the arguments apart in a fixed order: the command word, the options of watch and meters,
// then --unit and --device. What is left has to be positional, and each command checks how much of
// it it accepts.
int Props::run(std::vector<std::string> args) {
    if (args.empty()) return usageError("a command is needed");
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        out_ << kZelmarPropsUsage;
        return 0;
    }
    // watch's own options come first: --set takes the rest of its group, --count and --for a number.
    std::vector<std::string> setArgs;
    std::optional<uint64_t> count;
    std::optional<double> forSeconds;
    if (command == "watch" || command == "meters") {
        std::vector<std::string> rest;
        for (size_t i = 0; i < args.size(); ++i) {
            // The group ends at the next word starting with two dashes, so a negative value such
            // as -5.5 still belongs to it.
            if (args[i] == "--set" && command == "watch") {
                while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) setArgs.push_back(args[++i]);
                if (setArgs.empty()) return usageError("--set needs a selector and a value");
            } else if (args[i] == "--count" || args[i] == "--for") {
                if (i + 1 >= args.size()) return usageError(args[i] + " needs a number");
                const std::string& option = args[i];
                const std::string& value = args[++i];
                std::string why;
                // A count of 0 is refused, as at least one notice or refresh has to come.
                if (option == "--count") count = parseUnsigned(value, 1, UINT64_MAX, &why);
                else forSeconds = parseSeconds(value, 0.001, kLongestDurationSeconds, &why);
                // The parsers report a bad number by filling in the reason, so a non-empty text is
                // the sign of failure.
                if (why.size()) return usageError("bad value \"" + value + "\" for " + option + ": " + why);
            } else {
                rest.push_back(args[i]);
            }
        }
        args = rest;
    }
    if (!takeOptions(args)) return usageError(error_);
    // Catches options meant for other commands too: --count after get was not taken out above and
    // is refused here.
    for (const auto& a : args)
        if (a.rfind("--", 0) == 0) return usageError("unknown option " + a);

    if (command == "list") {
        if (!args.empty()) return usageError("list takes no arguments");
        return list();
    }
    if (command == "meters") {
        if (!args.empty()) return usageError("meters takes only --unit, --count and --for");
        return metersCommand(count, forSeconds);
    }
    if (command == "devices") {
        if (!args.empty()) return usageError("devices takes no arguments");
        return devicesCommand();
    }
    if (command == "get") {
        auto t = target(args, false, nullptr);
        return t ? get(*t) : usageError(error_);
    }
    if (command == "set") {
        std::string value;
        auto t = target(args, true, &value);
        return t ? set(*t, value) : usageError(error_);
    }
    if (command == "watch") {
        std::optional<Target> t;
        // Without a selector the target stays empty, which makes watch() listen to the whole
        // device and the system object.
        if (!args.empty()) {
            t = target(args, false, nullptr);
            if (!t) return usageError(error_);
        }
        return watch(t, setArgs, count, forSeconds);
    }
    return usageError("unknown command \"" + command + "\"");
}

}  // namespace

// The streams are handed in, so a caller can collect the output instead of printing it.
int runZelmarProps(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return Props(out, err).run(args);
}

// Has to name the same commands that end in runUntilInterrupted().
bool runsUntilInterrupted(const std::string& command) { return command == "watch" || command == "meters"; }

// Builds the start description from the usage text, so the two cannot drift apart. The synopsis
// begins at position 7, just after "usage: ", and runs to the end of the first line; everything
// after that line is the description.
platform::ProgramStart zelmarPropsStart() {
    const std::string usage = kZelmarPropsUsage;
    const size_t firstLineEnd = usage.find('\n');
    platform::ProgramStart start({.name = "zelmar-props",
                                  .synopsis = usage.substr(7, firstLineEnd - 7),
                                  .description = usage.substr(firstLineEnd + 1),
                                  .units = true,
                                  .verboseSwitch = true,
                                  .maxArguments = SIZE_MAX,
                                  .commandTakesOptions = true,
                                  .commandOptions = {"--unit", "--device", "--count", "--for"}});
    return start;
}

}  // namespace zelmar::tools
