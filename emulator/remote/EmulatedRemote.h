#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid/HIDManager.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar::emulator {

// The emulated USB hardware remote: remotes are plugged in and out with a location and an input
// report size, input reports are injected as if the knob or a button moved, and every output
// report a program sends is recorded with its time on the run loop's clock. Installed as the
// process's HID backend, it serves the managers a program creates; everything is reported on
// the run loop it was made with, after the call that caused it has returned.
class EmulatedRemoteHub final : public platform::HIDBackend {
public:
    static constexpr uint16_t kRemoteProductID = 35;

    struct RemoteDescription {
        uint32_t location = 0;
        uint32_t maxInputReportSize = 13;
        uint16_t vendorID = 0;
        uint16_t productID = kRemoteProductID;
        // The device refuses to be opened.
        bool openFails = false;
        // Device properties the device does not answer (for a remote that reports too little).
        std::vector<std::string> missingProperties;
    };

    struct OutputReport {
        platform::TimePoint time;
        uint32_t location = 0;
        uint32_t reportID = 0;
        std::vector<uint8_t> bytes;
    };

    explicit EmulatedRemoteHub(platform::RunLoop& loop = platform::RunLoop::main());
    ~EmulatedRemoteHub() override;
    EmulatedRemoteHub(const EmulatedRemoteHub&) = delete;
    EmulatedRemoteHub& operator=(const EmulatedRemoteHub&) = delete;

    platform::HIDManagerRef createManager() override;

    // Plugs a remote in; answers false when a remote is already plugged at that location.
    bool plug(const RemoteDescription& description);
    // Pulls the remote at `location` out; answers false when none is plugged there. From this
    // call on the remote delivers nothing and accepts no report.
    bool unplug(uint32_t location);
    // Reports the plugged remote at `location` to every manager once more, as a platform may
    // after a re-enumeration.
    bool rematch(uint32_t location);
    // Queues one input report of the remote at `location`; answers false when none is plugged.
    bool inject(uint32_t location, std::vector<uint8_t> report);

    std::vector<uint32_t> pluggedLocations() const;
    bool isOpen(uint32_t location) const;

    std::vector<OutputReport> outputReports() const;
    void clearOutputReports();
    // Called for every output report as it is recorded (for a trace); empty to stop.
    void setOutputObserver(std::function<void(const OutputReport&)> observer);

    platform::RunLoop& loop() const { return loop_; }

private:
    class Manager;
    class Device;
    struct Remote;

    void recordOutput(uint32_t location, uint32_t reportID, const uint8_t* bytes, size_t length);
    void managerGone(Manager* manager);
    void announceMatch(const std::shared_ptr<Remote>& remote);

    platform::RunLoop& loop_;
    std::map<uint32_t, std::shared_ptr<Remote>> remotes_;
    std::vector<Manager*> managers_;
    mutable std::mutex outputMutex_;
    std::vector<OutputReport> outputs_;
    std::function<void(const OutputReport&)> observer_;
};

}  // namespace zelmar::emulator
