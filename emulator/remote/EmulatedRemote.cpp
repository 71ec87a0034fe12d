/*
 * Emulates HID remotes behind the platform's manager and device interfaces. The hub keeps one
 * Remote per location; managers turn plugging into match and removal callbacks, and a match
 * creates a Device handle that shares the Remote. Input reports travel from inject() through the
 * run loop to the open handles, while output reports go from setReport() straight into the hub's
 * record. Posted tasks hold weak references and check the state again when they run, because a
 * remote or manager may have gone in between. A mutex guards just the output record and its
 * observer, so the rest must stay on one thread.
 */
#include "emulator/remote/EmulatedRemote.h"

#include <algorithm>
#include <cstring>

namespace zelmar::emulator {

using platform::HIDDeviceRef;
using platform::HIDOpenOptions;
using platform::HIDReportType;
using platform::HIDReturn;

// Shared by the hub and the handles made for it. It can outlive its unplugging, and then `plugged`
// being false is what makes the remaining handles refuse work.
struct EmulatedRemoteHub::Remote {
    RemoteDescription description;
    bool plugged = true;
    // Every handle the managers were given for this remote.
    std::vector<std::weak_ptr<Device>> handles;
};

// One handle to a remote, with its own open state, buffer and callback, so two handles to one
// remote open and close independently. The hub reference may outlast the hub: the hub's destructor
// marks its remotes unplugged, and setReport() tests that before it uses hub_.
class EmulatedRemoteHub::Device final : public platform::HIDDeviceInterface {
public:
    Device(EmulatedRemoteHub& hub, std::shared_ptr<Remote> remote) : hub_(hub), remote_(std::move(remote)) {}

    std::optional<int64_t> property(std::string_view key) const override {
        const RemoteDescription& description = remote_->description;
        // The missing list is consulted first, so a property that has a value can still be
        // withheld. The caller sees the same empty answer as for an unknown key.
        if (std::find(description.missingProperties.begin(), description.missingProperties.end(), key) !=
            description.missingProperties.end()) {
            return std::nullopt;
        }
        if (key == platform::kHIDLocationIDKey) return description.location;
        if (key == platform::kHIDMaxInputReportSizeKey) return description.maxInputReportSize;
        if (key == platform::kHIDProductIDKey) return description.productID;
        if (key == platform::kHIDVendorIDKey) return description.vendorID;
        return std::nullopt;
    }

    HIDReturn open(HIDOpenOptions) override {
        if (!remote_->plugged) return platform::kHIDReturnNoDevice;
        if (remote_->description.openFails) return platform::kHIDReturnExclusiveAccess;
        open_ = true;
        return platform::kHIDReturnSuccess;
    }

    void registerInputReportCallback(uint8_t* buffer, size_t length, InputReportCallback callback) override {
        buffer_ = buffer;
        bufferLength_ = length;
        callback_ = std::move(callback);
    }

    HIDReturn setReport(HIDReportType type, uint32_t reportID, const uint8_t* report, size_t length) override {
        if (!remote_->plugged) return platform::kHIDReturnNoDevice;
        if (!open_) return platform::kHIDReturnNotOpen;
        if (type != HIDReportType::Output || report == nullptr) return platform::kHIDReturnError;
        hub_.recordOutput(remote_->description.location, reportID, report, length);
        return platform::kHIDReturnSuccess;
    }

    HIDReturn close(HIDOpenOptions) override {
        open_ = false;
        // The callback and buffer are forgotten as well, so a handle opened again delivers nothing
        // until a callback is registered anew.
        callback_ = nullptr;
        buffer_ = nullptr;
        bufferLength_ = 0;
        return platform::kHIDReturnSuccess;
    }

    // One input report, delivered as the platform does: copied into the registered buffer.
    void deliver(const std::vector<uint8_t>& report) {
        if (!remote_->plugged || !open_ || !callback_ || buffer_ == nullptr) return;
        // A report longer than the registered buffer is cut: 13 bytes into a buffer of 8 deliver
        // 8. An empty report still reaches the callback, with length 0.
        const size_t length = std::min(report.size(), bufferLength_);
        if (length > 0) std::memcpy(buffer_, report.data(), length);
        // The callback may close this device; keep it alive for the call.
        InputReportCallback callback = callback_;
        callback(platform::kHIDReturnSuccess, HIDReportType::Input, 0, buffer_, static_cast<long>(length));
    }

    uint32_t location() const { return remote_->description.location; }
    bool isOpen() const { return open_; }

private:
    EmulatedRemoteHub& hub_;
    std::shared_ptr<Remote> remote_;
    bool open_ = false;
    uint8_t* buffer_ = nullptr;
    size_t bufferLength_ = 0;
    InputReportCallback callback_;
};

// Reports remotes to one program-side manager. It must be open and have its matching set before
// scheduleWithRunLoop(), because that call goes through the plugged remotes just once and skips
// those that wants() refuses.
class EmulatedRemoteHub::Manager final : public platform::HIDManagerInterface {
public:
    explicit Manager(EmulatedRemoteHub& hub) : hub_(&hub) {}
    ~Manager() override {
        *alive_ = false;
        if (hub_ != nullptr) hub_->managerGone(this);
    }

    HIDReturn open(HIDOpenOptions) override {
        open_ = true;
        return platform::kHIDReturnSuccess;
    }
    void setDeviceMatching(const platform::HIDDeviceMatching& matching) override { matching_ = matching; }
    void registerDeviceMatchingCallback(DeviceCallback callback) override { onMatch_ = std::move(callback); }
    void registerDeviceRemovalCallback(DeviceCallback callback) override { onRemove_ = std::move(callback); }

    void scheduleWithRunLoop(platform::RunLoop&) override {
        // Reports always go through the hub's loop, which is the loop the program runs.
        if (scheduled_ || hub_ == nullptr) return;
        scheduled_ = true;
        for (auto& [location, remote] : hub_->remotes_) {
            if (remote->plugged) postMatch(remote);
        }
    }

    HIDReturn close(HIDOpenOptions) override {
        open_ = false;
        return platform::kHIDReturnSuccess;
    }

    bool wants(const Remote& remote) const {
        return open_ && scheduled_ && matching_ && remote.description.vendorID == matching_->vendorID &&
               remote.description.productID == matching_->productID;
    }

    void postMatch(const std::shared_ptr<Remote>& remote) {
        if (!wants(*remote)) return;
        std::weak_ptr<bool> alive = alive_;
        std::weak_ptr<Remote> weakRemote = remote;
        // The checks are repeated when the task runs, as the manager may have been closed or
        // destroyed, or the remote pulled, since posting. `alive` is tested before any member is
        // touched. The hub's destructor marks its remotes unplugged, so the task returns before it
        // would use a null hub_.
        hub_->loop_.post([this, alive, weakRemote] {
            auto stillAlive = alive.lock();
            auto remote = weakRemote.lock();
            if (!stillAlive || !*stillAlive || !remote || !remote->plugged || !open_ || !onMatch_) return;
            auto device = std::make_shared<Device>(*hub_, remote);
            remote->handles.push_back(device);
            // This keeps the handle alive for the removal report. A second match at the location
            // replaces it, and the earlier handle then lives just as long as its receiver holds
            // it.
            given_[remote->description.location] = device;
            DeviceCallback callback = onMatch_;
            callback(device);
        });
    }

    // Takes the handle out of given_ and lets the posted task own it until the callback has run.
    // If a remote is plugged and pulled before the loop runs, nothing has been given out yet, so
    // neither a match nor a removal is reported.
    void postRemoval(uint32_t location) {
        auto it = given_.find(location);
        if (it == given_.end()) return;
        HIDDeviceRef device = it->second;
        given_.erase(it);
        std::weak_ptr<bool> alive = alive_;
        hub_->loop_.post([this, alive, device] {
            auto stillAlive = alive.lock();
            if (!stillAlive || !*stillAlive || !open_ || !onRemove_) return;
            DeviceCallback callback = onRemove_;
            callback(device);
        });
    }

    void hubGone() { hub_ = nullptr; }

private:
    EmulatedRemoteHub* hub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool open_ = false;
    bool scheduled_ = false;
    std::optional<platform::HIDDeviceMatching> matching_;
    DeviceCallback onMatch_;
    DeviceCallback onRemove_;
    // The handle last given out per location, for the removal report.
    std::map<uint32_t, HIDDeviceRef> given_;
};

EmulatedRemoteHub::EmulatedRemoteHub(platform::RunLoop& loop) : loop_(loop) {}

EmulatedRemoteHub::~EmulatedRemoteHub() {
    // Managers belong to their creators and may outlive the hub. Clearing their pointer keeps
    // their destructors from calling back into it.
    for (Manager* manager : managers_) manager->hubGone();
    for (auto& [location, remote] : remotes_) remote->plugged = false;
}

platform::HIDManagerRef EmulatedRemoteHub::createManager() {
    auto manager = std::make_unique<Manager>(*this);
    managers_.push_back(manager.get());
    return manager;
}

void EmulatedRemoteHub::managerGone(Manager* manager) { std::erase(managers_, manager); }

void EmulatedRemoteHub::announceMatch(const std::shared_ptr<Remote>& remote) {
    for (Manager* manager : managers_) manager->postMatch(remote);
}

bool EmulatedRemoteHub::plug(const RemoteDescription& description) {
    auto it = remotes_.find(description.location);
    if (it != remotes_.end() && it->second->plugged) return false;
    // A fresh Remote is made at each plugging, so handles left from an earlier one stay dead even
    // when the location is the same.
    auto remote = std::make_shared<Remote>();
    remote->description = description;
    remotes_[description.location] = remote;
    announceMatch(remote);
    return true;
}

bool EmulatedRemoteHub::unplug(uint32_t location) {
    auto it = remotes_.find(location);
    if (it == remotes_.end() || !it->second->plugged) return false;
    // Gone at once: reports still queued for it are dropped, and it accepts nothing more.
    it->second->plugged = false;
    for (Manager* manager : managers_) manager->postRemoval(location);
    remotes_.erase(it);
    return true;
}

bool EmulatedRemoteHub::rematch(uint32_t location) {
    auto it = remotes_.find(location);
    if (it == remotes_.end() || !it->second->plugged) return false;
    // The match creates another handle to the same Remote. If the program keeps both open, an
    // injected report reaches both.
    announceMatch(it->second);
    return true;
}

bool EmulatedRemoteHub::inject(uint32_t location, std::vector<uint8_t> report) {
    auto it = remotes_.find(location);
    if (it == remotes_.end() || !it->second->plugged) return false;
    // The report is tied to this plugging and not to the location: if the remote is pulled and
    // another plugged there before the loop runs, the report is dropped.
    std::weak_ptr<Remote> weakRemote = it->second;
    loop_.post([weakRemote, report = std::move(report)] {
        auto remote = weakRemote.lock();
        if (!remote || !remote->plugged) return;
        // Collect the handles first: a receiver may close or drop a handle while it runs.
        std::vector<std::shared_ptr<Device>> devices;
        for (auto& weak : remote->handles) {
            if (auto device = weak.lock()) devices.push_back(std::move(device));
        }
        std::erase_if(remote->handles, [](const std::weak_ptr<Device>& weak) { return weak.expired(); });
        for (auto& device : devices) {
            // The receiver just called may have unplugged the remote, and the remaining handles
            // must then get nothing.
            if (!remote->plugged) break;
            device->deliver(report);
        }
    });
    return true;
}

std::vector<uint32_t> EmulatedRemoteHub::pluggedLocations() const {
    std::vector<uint32_t> locations;
    for (const auto& [location, remote] : remotes_) {
        if (remote->plugged) locations.push_back(location);
    }
    return locations;
}

bool EmulatedRemoteHub::isOpen(uint32_t location) const {
    auto it = remotes_.find(location);
    if (it == remotes_.end()) return false;
    for (const auto& weak : it->second->handles) {
        if (auto device = weak.lock(); device && device->isOpen()) return true;
    }
    return false;
}

void EmulatedRemoteHub::recordOutput(uint32_t location, uint32_t reportID, const uint8_t* bytes, size_t length) {
    OutputReport report{loop_.clock().now(), location, reportID, std::vector<uint8_t>(bytes, bytes + length)};
    // The observer is copied under the lock and called after its release, so it may itself call
    // outputReports() or setOutputObserver() without blocking on the mutex.
    std::function<void(const OutputReport&)> observer;
    {
        std::lock_guard lock(outputMutex_);
        outputs_.push_back(report);
        observer = observer_;
    }
    if (observer) observer(report);
}

std::vector<EmulatedRemoteHub::OutputReport> EmulatedRemoteHub::outputReports() const {
    std::lock_guard lock(outputMutex_);
    return outputs_;
}

void EmulatedRemoteHub::clearOutputReports() {
    std::lock_guard lock(outputMutex_);
    outputs_.clear();
}

void EmulatedRemoteHub::setOutputObserver(std::function<void(const OutputReport&)> observer) {
    std::lock_guard lock(outputMutex_);
    observer_ = std::move(observer);
}

}  // namespace zelmar::emulator
