// AudioDevice: construction, identity, version information and metering hooks.

#include "device-model/AudioDevice.h"

#include <cstdio>
#include <iostream>
#include <sstream>

#include "catalogue/ModelTable.h"
#include "catalogue/ZelmarModel.h"
#include "device-model/AudioSubDevice.h"
#include "platform/foundation/Diagnostics.h"
#include "device-model/CoreAudioProperty.h"

namespace zelmar {

namespace cat = catalogue;

std::string modelDisplayName(std::optional<ZelmarModel> model) {
    return model ? std::string(cat::modelInfo(*model).displayName) : std::string();
}

int modelMixerCount(std::optional<ZelmarModel> model) { return model ? cat::modelInfo(*model).mixerCount : 0; }

const char* hardwareChannelTypeName(HardwareChannelType type) {
    switch (type) {
    case HardwareChannelType::isAnalog: return "analog";
    case HardwareChannelType::isDigital: return "digital";
    case HardwareChannelType::isPlayBack: return "playback";
    case HardwareChannelType::isMaster: return "master";
    case HardwareChannelType::isBlank: return "blank";
    }
    return "?";
}

AudioDevice::AudioDevice(AudioObjectID objectID) : AudioObject(objectID) {
    // Nothing is read from Core Audio here.
    platform::diagnostics() << "AudioDevice (" << static_cast<const void*>(this) << ") init " << description() << std::endl;
}

AudioDevice::~AudioDevice() {
    platform::diagnostics() << "AudioDevice " << static_cast<const void*>(this) << " deninit" << std::endl;
    for (auto& unit : subDevices)
        if (unit && unit->meteringControl) unit->meteringControl->enabled = false;
    subDevices.clear();
    if (auto timer = meterTimer_.lock()) timer->cancel();
}

std::string AudioDevice::description() const {
    std::ostringstream s;
    s << "<" << (dynamic_cast<const AudioSubDevice*>(this) ? "AudioSubDevice" : "AudioDevice") << " "
      << static_cast<const void*>(this) << " id " << AudioObject::audioObjectID() << ">";
    return s.str();
}

// ---- Identity ---------------------------------------------------------------------------------------

bool AudioDevice::isMultiUnitSystem() const { return subDevices.size() > 1; }

std::string AudioDevice::driverVersion() { return getDriverVersionString(); }

std::optional<ZelmarModel> AudioDevice::zelmarModel() {
    const auto& uid = modelUID()->value();
    if (!uid) return std::nullopt;
    return cat::modelForUID(*uid);
}

std::string AudioDevice::friendlyName(bool bare) {
    const std::string display = modelDisplayName(zelmarModel());
    if (bare || !isMultiUnitSystem()) return display;
    // Only units have an index; a device with several units answers its bare name.
    const auto index = subDeviceIndex();
    if (!index) return display;
    return (*index == 0 ? "A " : "B ") + display;
}

int AudioDevice::numberOfMixers() {
    if (subDevices.empty()) return 0;
    return subDevices.front()->numberOfMixers();
}

bool AudioDevice::isChoraleSystem() {
    for (auto& unit : subDevices)
        if (unit->isChorale()) return true;
    return false;
}

namespace {

// The root's "Children" of the version tree, if there is a tree.
const PlistArray* versionTreeChildren(const std::optional<PlistArray>& value) {
    if (!value || value->empty()) return nullptr;
    const auto* root = (*value)[0].dictionary();
    if (!root) return nullptr;
    const auto* children = root->find("Children");
    return children ? children->array() : nullptr;
}

std::string textOf(const platform::PlistValue* v) { return v && v->string() ? *v->string() : std::string(); }

}  // namespace

std::string AudioDevice::getDriverVersionString() {
    const auto* children = versionTreeChildren(versionInfo()->value());
    if (!children) return "";
    for (const auto& child : *children) {
        const auto* name = child.get("name");
        if (!name || !name->string() || *name->string() != "Audio Server Plug-In") continue;
        const auto* info = child.get("info");
        if (const auto* version = info ? info->get("version") : nullptr; version && version->string())
            return *version->string();
    }
    return "";
}

AudioDevice::firmwareVersionStrings AudioDevice::getFirmwareVersion() {
    firmwareVersionStrings record;
    const auto* children = versionTreeChildren(versionInfo()->value());
    if (!children) return record;
    for (const auto& child : *children) {
        if (!child.dictionary()) continue;
        const auto* units = child.get("Children");
        if (!units || !units->array()) continue;
        const auto index = subDeviceIndex();
        if (!index || *index < 0 || static_cast<size_t>(*index) >= units->array()->size()) break;
        const auto& unit = (*units->array())[static_cast<size_t>(*index)];
        if (!unit.dictionary()) continue;
        if (const auto* info = unit.get("info"); info && info->dictionary()) {
            auto take = [&](const char* key, std::string& field) {
                if (const auto* v = info->get(key); v && v->string()) field = *v->string();
            };
            take("Main Firmware version", record.mainFirmware);
            take("UID", record.uid);
            take("Hardware Rev", record.hardwareRev);
            take("FPGA Firmware version", record.fpgaFirmware);
        }
        if (const auto* name = unit.get("name"); name && name->string()) record.name = *name->string();
        if (const auto* modules = unit.get("Children"); modules && modules->array()) {
            for (size_t i = 0; i < 2 && i < modules->array()->size(); ++i) {
                const auto& module = (*modules->array())[i];
                if (!module.dictionary()) continue;
                const auto* info = module.get("info");
                record.iomodules.push_back({textOf(module.get("name")), textOf(info ? info->get("UID") : nullptr),
                                            textOf(info ? info->get("Firmware version") : nullptr)});
            }
        }
    }
    return record;
}

// ---- Metering -------------------------------------------------------------------------------------

std::optional<meterMode> AudioDevice::peakMode() { return peakHoldMode()->mode(); }
std::optional<meterMode> AudioDevice::overMode() { return overHoldMode()->mode(); }

void AudioDevice::refreshMeterData() {
    const auto units = subDevices;
    for (const auto& unit : units) {
        if (!unit->meteringControl) continue;
        unit->meteringControl->refreshMeters();
        if (unit->meteringControl->enabled && unit->uiMeterRefreshBlock) unit->uiMeterRefreshBlock();
    }
}

void AudioDevice::stopMetering() {
    if (auto timer = meterTimer_.lock()) timer->cancel();
}

bool AudioDevice::meterTimerRunning() const {
    auto timer = meterTimer_.lock();
    return timer && timer->isValid();
}

void AudioDevice::startMeterTimer(const std::function<bool()>& metersEnabled) {
    if (meterTimerRunning()) return;
    // The timer holds its device until it stops.
    auto self = std::static_pointer_cast<AudioDevice>(shared_from_this());
    meterTimer_ = CoreAudioProperty::scheduleRepeating(0.05, [self, metersEnabled](const platform::TimerHandle& timer) {
        self->refreshMeterData();
        if (!metersEnabled() && timer) timer->cancel();
    });
}

}  // namespace zelmar
