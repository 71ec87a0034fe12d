#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "emulator/EmulatedObjects.h"
#include "emulator/HALCallLog.h"
#include "emulator/Scenario.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/AudioServerWire.h"
#include "platform/runloop/Timer.h"

namespace zelmar::emulator {

class Emulator;

// One call at one address, as a handler sees it.
struct PropertyRequest {
    Emulator& emulator;
    EmulatedObject& object;
    EmulatedUnit* unit;                   // the unit named by the element's top byte, if any
    AudioObjectPropertyAddress address;   // as the caller gave it
    PropertyKey key;                      // the address inside the object or unit
    PropertySlot* slot;                   // the stored property, if there is one
    std::optional<EmulatedValue> qualifier;  // a decoded qualifier (the ID of a name-for-ID read)

    PropertyTable& table();  // the unit's table, or the object's
};

// Behaviour of one selector beyond storing and echoing values. Every member is optional:
// - applies: whether the handler takes this request (default: every request of its selector);
// - read: answers the value (instead of the stored one); returns a status;
// - write: applies a decoded, validated write (instead of storing it) and announces what it
//   changed; returns a status; a non-zero status must leave everything unchanged;
// - kind / settable: for addresses that have no stored slot.
struct PropertyHandler {
    std::function<bool(const PropertyRequest&)> applies = {};
    std::function<OSStatus(PropertyRequest&, EmulatedValue& out)> read = {};
    std::function<OSStatus(PropertyRequest&, const EmulatedValue& in)> write = {};
    std::optional<ValueKind> kind = std::nullopt;
    std::optional<bool> settable = std::nullopt;
};

// Statuses the emulated plug-in answers (callers only tell zero from non-zero, except "nope").
inline constexpr OSStatus kStatusUnknownObject = platform::kAudioHardwareBadObjectError;
inline constexpr OSStatus kStatusUnknownProperty = platform::kAudioHardwareUnknownPropertyError;
inline constexpr OSStatus kStatusBadSize = platform::kAudioHardwareBadPropertySizeError;
inline constexpr OSStatus kStatusNotSettable = platform::kAudioHardwareUnsupportedOperationError;
inline constexpr OSStatus kStatusIllegal = platform::kAudioHardwareIllegalOperationError;
inline constexpr OSStatus kStatusUnitOffline = platform::kAudioHardwareNotRunningError;

// The emulated audio server plug-in: the object tree of the system, the units and their settings,
// answering the HAL calls as the maker's plug-in would. Build it from a scenario, install it as the
// HAL backend, and drive it from tests through the controls below. Timers (identify, meter motion)
// run on the given queue and its clock. Thread-safe.
class Emulator : public platform::AudioHardwareBackend, public std::enable_shared_from_this<Emulator> {
public:
    explicit Emulator(platform::DispatchQueue& queue, platform::AudioHardware& hardware = platform::AudioHardware::shared());
    ~Emulator() override;

    // Makes an emulator for a scenario with every built-in handler registered. `install` makes it
    // the HAL backend of `hardware`.
    static std::shared_ptr<Emulator> create(const Scenario& scenario, platform::DispatchQueue& queue,
                                            bool install = true,
                                            platform::AudioHardware& hardware = platform::AudioHardware::shared());

    // ---- Building the tree -----------------------------------------------------------------
    // A new system (one device) with these units; answers the device's object ID.
    AudioObjectID addSystem(const std::vector<ZelmarModel>& units);
    // A unit joining an existing system (at the end); answers its unit ID.
    uint32_t addUnit(AudioObjectID device, ZelmarModel model);
    // An input-capable device of another maker; answers its object ID.
    AudioObjectID addOtherDevice(const std::string& name);

    // ---- Handlers (other source files register theirs here) --------------------------------
    // Handlers registered later for the same selector are asked first.
    void registerHandler(uint32_t selector, PropertyHandler handler);

    // ---- Looking at the tree ---------------------------------------------------------------
    static constexpr AudioObjectID kSystemObjectID = platform::kAudioObjectSystemObject;
    static constexpr AudioObjectID kPlugInObjectID = 2;
    std::vector<AudioObjectID> systemDevices() const;  // present ones
    std::vector<AudioObjectID> otherDevices() const;
    std::vector<uint32_t> unitIDs(AudioObjectID device) const;  // listed ones, in unit order
    // Objects stay for the emulator's life (an unplugged device is marked absent), so the pointer
    // stays valid; a unit can go for good (an offline unit deleted), so a unit is shared with the
    // caller. Read or change either only while holding mutex(): other threads use them too.
    EmulatedObject* object(AudioObjectID id);
    std::shared_ptr<EmulatedUnit> unit(uint32_t unitID);
    EmulatedObject* deviceOfUnit(uint32_t unitID);
    // The stored value at an address (object ID plus full element, unit byte included).
    std::optional<EmulatedValue> value(AudioObjectID object, const AudioObjectPropertyAddress& address);

    // ---- Test controls ---------------------------------------------------------------------
    HALCallLog& log() { return log_; }
    // Writes at the address answer `status` and change nothing (until cleared).
    void refuseWrites(AudioObjectID object, const AudioObjectPropertyAddress& address,
                      OSStatus status = kStatusIllegal);
    // Reads (and size queries) at the address answer `status`.
    void failReads(AudioObjectID object, const AudioObjectPropertyAddress& address, OSStatus status = kStatusIllegal);
    // The address answers not settable: is-settable says false and writes answer "nope".
    void markNotSettable(AudioObjectID object, const AudioObjectPropertyAddress& address);
    void clearFaults();

    // Takes a unit out of its system's unit list (as when it is unplugged) and announces "ZMOw"
    // and the system "ownd"; the last unit takes its system device away with it.
    bool unplugUnit(uint32_t unitID);
    // Puts an unplugged unit back at its place (and its device, when it was gone).
    bool plugUnit(uint32_t unitID);
    // A unit known to the system but switched off ("Zfln" 1): its settings fail until it is back.
    bool setUnitOffline(uint32_t unitID, bool offline);
    // Removes or restores a whole device (a system device or another maker's), with its "ownd" notice.
    bool unplugDevice(AudioObjectID device);
    bool plugDevice(AudioObjectID device);

    // Meter words: pin word `index` of a unit's block; clear the pins; stop or restart the motion.
    void setMeterWord(uint32_t unitID, size_t index, uint16_t word);
    void clearMeterWords(uint32_t unitID);
    void freezeMeters(uint32_t unitID, bool frozen);
    // Answers the unit's meter blocks cut to `bytes` (a faulty block); nothing restores them.
    void truncateMeterBlock(uint32_t unitID, std::optional<size_t> bytes);
    // The unit's meter block as read now.
    platform::Bytes meterBlock(uint32_t unitID);
    // Reads a custom value whose payload is bytes (a meter block) as getPropertyData would, and
    // appends the payload to `out`: a meter block goes straight into the buffer, without a value
    // or an envelope made for it. A value of another kind answers unsupported-operation.
    OSStatus appendBlock(AudioObjectID object, const AudioObjectPropertyAddress& address, platform::Bytes& out);
    // A block's address looked up once, for a reader that appends it tick after tick (the shared
    // server's meter subscriptions): the unit whose meter block it is. Objects and units stay for
    // the emulator's life, so what was found holds; whether the unit is still listed, online and
    // read without a fault is asked at each append, and anything else goes the way of a lookup.
    struct BlockSource {
        AudioObjectID object = 0;
        AudioObjectPropertyAddress address{};
        const EmulatedObject* device = nullptr;  // both set for a unit's meter block
        EmulatedUnit* unit = nullptr;
    };
    BlockSource blockSource(AudioObjectID object, const AudioObjectPropertyAddress& address);
    OSStatus appendBlock(const BlockSource& source, platform::Bytes& out);

    // Changes a stored value as if the hardware had changed it, with its notice. Answers false
    // when there is no such address or the value does not fit it.
    bool changeFromUnit(AudioObjectID object, const AudioObjectPropertyAddress& address, const EmulatedValue& value);
    // Changes the range of one of a unit's channels as the unit does when the channel's kind
    // changes: `valueSelector` is the trim ("ZFtv" the range) or the preamp gain ("ZFgr"); the
    // value is brought inside the new range, and the range and the value are announced in one
    // notice. Answers false for a channel without that setting or a range upside down.
    bool changeChannelRange(uint32_t unitID, uint32_t scope, uint32_t element, uint32_t valueSelector, double minimum,
                            double maximum);
    // Replaces the choices of a selection triple and announces its IDs and names.
    bool setChoices(AudioObjectID object, const AudioObjectPropertyAddress& valueAddress, std::vector<Choice> choices);
    // The version information of a system device ("ZFt1") reports that the firmware of its units
    // does not match the installed software (or matches again), with its notice.
    bool setFirmwareMismatch(AudioObjectID device, bool mismatch);
    // Builds the version information of a system device again from what its units run (their
    // versions, whether any of them mismatches), with its notice.
    bool versionsChanged(AudioObjectID device);
    // Publishes the talkback devices through "Ztcf" of every system device as Facet Helper does
    // once it runs: each system device, then each device of another maker; the talkback sources
    // follow that list.
    void publishTalkbackDevices();
    // A dialog request to the helper from the driver, on a system device ("Zdlg", with its notice).
    // The device publishes one at a time: one sent while the published one is unread waits behind
    // it, and is published when a client has read that one, or after kDriverDialogUnreadSeconds
    // of the clock if nobody does (DriverDialogs.cpp).
    static constexpr double kDriverDialogUnreadSeconds = 10.0;
    bool postDriverDialog(AudioObjectID device, const std::string& message, int64_t alertStyle = 0,
                          int64_t dialogID = 0, const std::string& info = {});

    // ---- For handlers ----------------------------------------------------------------------
    // Announces changed addresses of an object to the HAL listeners.
    void notify(AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& addresses);
    void notify(AudioObjectID object, const AudioObjectPropertyAddress& address) { notify(object, std::vector{address}); }
    // Stores a value at a request's slot and announces it (the default write).
    void storeAndAnnounce(PropertyRequest& request, const EmulatedValue& value);
    // Sets the snapshot-dirty flag of a device and announces a change of it.
    void markSnapshotDirty(AudioObjectID device, bool dirty);
    platform::DispatchQueue& queue() { return queue_; }
    platform::Clock& clock() { return queue_.clock(); }
    std::recursive_mutex& mutex() { return mutex_; }
    // Keeps a timer handle alive with the emulator (timers of handlers).
    void keepTimer(platform::TimerHandle timer);
    uint32_t allocateSerial() { return nextSerial_++; }

    // ---- AudioHardwareBackend ---------------------------------------------------------------
    OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 platform::UInt32 qualifierSize, const void* qualifier,
                                 platform::UInt32* outDataSize) override;
    OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             platform::UInt32 qualifierSize, const void* qualifier, platform::UInt32* ioDataSize,
                             void* outData) override;
    OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             platform::UInt32 qualifierSize, const void* qualifier, platform::UInt32 dataSize,
                             const void* data) override;
    OSStatus isPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                bool* outSettable) override;
    bool hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address) override;
    // The meter blocks as bytes, appended to a buffer of the object's used again every tick, their
    // addresses looked up once (as the shared server writes them): no envelope, no allocation. A
    // read that is no unit's meter block, or any read while calls are logged or faulted, goes the
    // way of getPropertyData.
    void getPolledReferences(AudioObjectID object, std::vector<platform::AudioReferenceRead>& reads,
                             std::chrono::steady_clock::duration interval) override;
    OSStatus listenerAdded(AudioObjectID object, const AudioObjectPropertyAddress& address) override;
    void listenerRemoved(AudioObjectID object, const AudioObjectPropertyAddress& address) override;

    // How the calls above pass the value at an address: the one place that says it, for the shared
    // server, which rebuilds in its own process what a client's call points to.
    OSStatus dataShape(AudioObjectID object, const AudioObjectPropertyAddress& address, platform::AudioDataShape* out);

    // After the system's unit list changed: the master choices and the status line follow it,
    // and the unit list and owned-object notices go out. Called with the emulator's lock held.
    void announceUnitList(EmulatedObject& device);
    // A device leaves the owned objects: what it held for its connection goes with it.
    void deviceGone(EmulatedObject& device);

private:
    struct Fault {
        AudioObjectID object;
        AudioObjectPropertyAddress address;
        enum class Type { RefuseWrite, FailRead, NotSettable } type;
        OSStatus status;
    };
    struct Resolved;

    OSStatus resolve(AudioObjectID object, const AudioObjectPropertyAddress& address, Resolved& out);
    const PropertyHandler* handlerFor(const PropertyRequest& request) const;
    std::optional<ValueKind> kindAt(const Resolved& r) const;
    bool settableAt(const Resolved& r) const;
    OSStatus readValue(Resolved& r, EmulatedValue& out);
    std::optional<OSStatus> faultFor(AudioObjectID object, const AudioObjectPropertyAddress& address, Fault::Type type) const;
    void rebuildMasterChoices(EmulatedObject& device);
    // The status line reads "Unit offline" while a listed unit of the system is offline.
    void updateSystemStatus(EmulatedObject& device);

    platform::DispatchQueue& queue_;
    platform::AudioHardware& hardware_;
    mutable std::recursive_mutex mutex_;
    std::map<AudioObjectID, std::unique_ptr<EmulatedObject>> objects_;
    std::map<uint32_t, std::vector<PropertyHandler>> handlers_;
    std::vector<Fault> faults_;
    std::vector<platform::TimerHandle> timers_;
    // Of getPolledReferences: per object, the last reads' sources, and the buffer their bytes lie in.
    struct Polled {
        std::vector<BlockSource> sources;
        std::vector<std::pair<size_t, size_t>> spans;
        platform::Bytes bytes;
    };
    std::map<AudioObjectID, Polled> polled_;
    HALCallLog log_;
    AudioObjectID nextObjectID_ = 16;
    uint32_t nextSerial_ = 1;

};

// Registers the behaviour of every part of the plug-in (EmulatorModules.cpp lists them).
void registerAllHandlers(Emulator& emulator);
// The built-in behaviour: owned objects, unit list, meters, commands and side effects.
void registerStandardHandlers(Emulator& emulator);
// The snapshot protocol ("ZFSs", "ZFSd"), part of the standard handlers.
void registerSnapshotHandlers(Emulator& emulator);
// A client has read a device's driver message ("Zdlg", getPropertyData): the next waiting one, if
// any, takes its place. Called with the lock held.
void driverDialogRead(Emulator& emulator, EmulatedObject& device);
// A device that goes drops its driver messages, published and waiting. Called with the lock held.
void dropDriverDialogs(EmulatedObject& device);

}  // namespace zelmar::emulator
