#pragma once

#include "updater/CoreAudioObject.h"

namespace updater {

class CoreAudioSubDevice;

// A Core Audio device: its identity texts and its units.
class CoreAudioDevice : public CoreAudioObject {
public:
    // Builds the device and reads its texts and units.
    static std::shared_ptr<CoreAudioDevice> create(AudioObjectID theID, const std::shared_ptr<CoreAudioObject>& owner);

    CoreAudioDevice(AudioObjectID theID, const std::shared_ptr<CoreAudioObject>& owner);

    std::optional<std::string> deviceUID() const { return deviceUID_; }
    std::optional<std::string> modelUID() const { return modelUID_; }
    std::optional<std::string> name() const { return name_; }
    std::optional<std::string> manufName() const { return manufName_; }
    std::vector<std::shared_ptr<CoreAudioSubDevice>> subAudioDevices() const;

    // Adds the units of the device's unit list that are not known yet; never removes one.
    void updateSubAudioDeviceList();

protected:
    // Reads the four identity texts; a failed read leaves that text empty.
    void readIdentity();

private:
    std::optional<std::string> deviceUID_;
    std::optional<std::string> modelUID_;
    std::optional<std::string> name_;
    std::optional<std::string> manufName_;
    mutable std::mutex unitsMutex_;
    std::vector<std::shared_ptr<CoreAudioSubDevice>> subAudioDevices_;
};

// One unit of a multi-unit device. Its properties live on its owner device, at elements whose
// top byte is the unit's.
class CoreAudioSubDevice : public CoreAudioDevice {
public:
    static std::shared_ptr<CoreAudioSubDevice> create(AudioObjectID theID, const std::shared_ptr<CoreAudioObject>& owner);
    // A typed unit for the four known model UIDs, a plain one otherwise.
    static std::shared_ptr<CoreAudioSubDevice> createCoreAudioSubDevice(AudioObjectID theID,
                                                                        const std::shared_ptr<CoreAudioObject>& owner);

    CoreAudioSubDevice(AudioObjectID theID, const std::shared_ptr<CoreAudioObject>& owner);

    AudioObjectPropertyAddress localAddress(const AudioObjectPropertyAddress& address) const override;
    AudioObjectID localAudioObjectID() const override;

    // (unit ID AND FF000000) OR (element AND 00FFFFFF).
    static uint32_t unitElement(uint32_t unitID, uint32_t element) {
        return (unitID & 0xFF000000u) | (element & 0x00FFFFFFu);
    }

protected:
    friend class CoreAudioDevice;
    void initialise() { readIdentity(); }
};

}  // namespace updater
