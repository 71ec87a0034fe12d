/*
 * Turns hidraw nodes into device handles. Once scheduled, a manager listens to udev and posts a
 * first scan; that scan and later "add" events share one routine, which skips nodes already handed
 * out, gathers udev facts and calls the matching callback. An opened device with an input callback
 * runs a reader thread that posts copies of reports to the loop, where they reach the caller's
 * buffer. Matching and callbacks must be set before the first scan runs, and a device must be
 * opened before its input callback is registered, or no reader starts.
 */
#include "platform/hid/HidapiHIDBackend.h"

#include <hidapi/hidapi.h>
#include <libudev.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/runloop/RunLoop.h"

namespace platform {

// Walks the items in order: size, count and ID hold until the next item of their kind, and an
// Input item adds size times count bits to the current ID's total. Size 8 and count 4 under ID 1
// make 32 bits, so 4 bytes, plus the ID byte: 5.
std::optional<uint32_t> maxInputReportSize(const std::vector<uint8_t>& descriptor) {
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint32_t reportID = 0;
    bool numbered = false;
    std::map<uint32_t, uint64_t> inputBits;
    size_t i = 0;
    while (i < descriptor.size()) {
        const uint8_t prefix = descriptor[i];
        // The byte after the prefix counts the data, so with a count of 5 the index moves by 8.
        // Data said to run past the end just ends the loop.
        if (prefix == 0xFE) {  // a long item: skip it whole
            if (i + 2 >= descriptor.size()) return std::nullopt;
            i += 3 + descriptor[i + 1];
            continue;
        }
        // The low two bits code the data length, where 3 means four bytes. Data comes low byte
        // first: 0x2C 0x01 gives 300. An item cut off by the end makes the whole descriptor
        // unreadable.
        const size_t size = (prefix & 0x3) == 3 ? 4 : (prefix & 0x3);
        if (i + 1 + size > descriptor.size()) return std::nullopt;
        uint32_t data = 0;
        for (size_t b = 0; b < size; ++b) data |= static_cast<uint32_t>(descriptor[i + 1 + b]) << (8 * b);
        switch (prefix & 0xFC) {
        case 0x74: reportSize = data; break;   // Report Size
        case 0x94: reportCount = data; break;  // Report Count
        case 0x84:                              // Report ID
            reportID = data;
            numbered = true;
            break;
        case 0x80:  // Input
            // Widened before multiplying because both factors can fill 32 bits. Added up, since
            // one report may be described by several Input items.
            inputBits[reportID] += static_cast<uint64_t>(reportSize) * reportCount;
            break;
        default: break;
        }
        i += 1 + size;
    }
    if (inputBits.empty()) return std::nullopt;
    uint64_t largest = 0;
    // Bits round up to whole bytes: 12 bits need 2.
    for (const auto& [id, bits] : inputBits) largest = std::max(largest, (bits + 7) / 8);
    largest += numbered ? 1 : 0;
    if (largest > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(largest);
}

// Bus 1 with "2.1.3" gives 0x01213000: the ports fill nibbles from bit 20 downwards. Six ports
// fit; a seventh, or a port above 15, gives nothing rather than a location shared with another
// device.
std::optional<uint32_t> usbLocationID(uint32_t busNumber, const std::string& portPath) {
    if (busNumber > 0xFF || portPath.empty()) return std::nullopt;
    uint32_t location = busNumber << 24;
    int shift = 20;
    size_t start = 0;
    // The bound includes the end of the string so that a path ending in a dot yields a last, empty
    // part, which is refused.
    while (start <= portPath.size()) {
        const size_t end = portPath.find('.', start);
        const std::string part = portPath.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || shift < 0 || part.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        // A long run of digits makes stoul throw; addUdevFacts catches that and leaves the
        // location unset.
        const unsigned long port = std::stoul(part);
        if (port > 0xF) return std::nullopt;
        location |= static_cast<uint32_t>(port) << shift;
        shift -= 4;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return location;
}

namespace {

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// The optional facts stay empty when udev cannot supply them, and property() then answers nothing
// for their keys.
struct DeviceFacts {
    std::string path;  // the hidraw node
    uint16_t vendorID = 0;
    uint16_t productID = 0;
    std::optional<uint32_t> location;
    std::optional<uint32_t> maxInputReportSize;
};

// What udev knows of a hidraw node: the USB device above it and the HID report descriptor.
void addUdevFacts(udev* context, DeviceFacts& facts) {
    const std::string node = facts.path;
    const auto slash = node.rfind('/');
    const std::string sysname = slash == std::string::npos ? node : node.substr(slash + 1);
    UdevPtr<udev_device> hidraw(udev_device_new_from_subsystem_sysname(context, "hidraw", sysname.c_str()));
    if (!hidraw) return;
    // Parent devices are borrowed from the hidraw object and live as long as it does, so they are
    // not wrapped in UdevPtr: a second unref would release them too early.
    if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(hidraw.get(), "usb", "usb_device")) {
        const char* bus = udev_device_get_sysattr_value(usb, "busnum");
        const char* name = udev_device_get_sysname(usb);  // "1-2.3"
        if (bus != nullptr && name != nullptr) {
            const std::string text(name);
            const auto dash = text.find('-');
            if (dash != std::string::npos) {
                try {
                    // The bus comes from the attribute and the ports from the text after the dash:
                    // "1-2.3" on bus 1 becomes 0x01230000.
                    facts.location = usbLocationID(static_cast<uint32_t>(std::stoul(bus)), text.substr(dash + 1));
                } catch (const std::exception&) {
                }
            }
        }
    } else if (udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw.get(), "hid", nullptr)) {
        // A virtual device (uhid) has no USB parent: its HID device number stands for the location.
        const char* name = udev_device_get_sysname(hid);  // "0003:1D4E:0023.0004"
        if (name != nullptr) {
            const std::string text(name);
            const auto dot = text.rfind('.');
            if (dot != std::string::npos) {
                try {
                    // The number is hexadecimal, so the name above gives 0xFF000004. The top byte
                    // keeps it apart from USB locations on buses below 255.
                    facts.location = static_cast<uint32_t>(std::stoul(text.substr(dot + 1), nullptr, 16)) | 0xFF000000u;
                } catch (const std::exception&) {
                }
            }
        }
    }
    // Done for USB and virtual devices alike. An empty read leaves the size unset, as the parser
    // then finds no Input item.
    if (udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw.get(), "hid", nullptr)) {
        const std::string descriptorPath = std::string(udev_device_get_syspath(hid)) + "/report_descriptor";
        if (FILE* file = std::fopen(descriptorPath.c_str(), "rb")) {
            std::vector<uint8_t> descriptor(4096);
            const size_t read = std::fread(descriptor.data(), 1, descriptor.size(), file);
            std::fclose(file);
            descriptor.resize(read);
            facts.maxInputReportSize = maxInputReportSize(descriptor);
        }
    }
}

// The mutex guards the hidapi handle, which the reader thread shares with the other methods. The
// callback and buffer are used without it by the posted tasks, so registering and closing belong
// on the loop's thread. The loop must outlive the device.
class HidapiDevice final : public HIDDeviceInterface {
public:
    HidapiDevice(DeviceFacts facts, RunLoop& loop) : facts_(std::move(facts)), loop_(loop) {}
    ~HidapiDevice() override { close(HIDOpenOptions::None); }

    std::optional<int64_t> property(std::string_view key) const override {
        if (key == kHIDLocationIDKey && facts_.location) return *facts_.location;
        if (key == kHIDMaxInputReportSizeKey && facts_.maxInputReportSize) return *facts_.maxInputReportSize;
        if (key == kHIDProductIDKey) return facts_.productID;
        if (key == kHIDVendorIDKey) return facts_.vendorID;
        return std::nullopt;
    }

    HIDReturn open(HIDOpenOptions) override {
        std::lock_guard lock(mutex_);
        if (gone_) return kHIDReturnNoDevice;
        // Opening twice succeeds and keeps the first handle. hidapi reports failure as null
        // whatever the cause, so every failed open below gets the same code.
        if (handle_ != nullptr) return kHIDReturnSuccess;
        handle_ = hid_open_path(facts_.path.c_str());
        if (handle_ == nullptr) return kHIDReturnExclusiveAccess;
        return kHIDReturnSuccess;
    }

    void registerInputReportCallback(uint8_t* buffer, size_t length, InputReportCallback callback) override {
        // The old reader is joined first, since assigning to a running std::thread terminates the
        // process. A fresh flag then replaces the old one: reports posted under the former
        // registration keep the old flag, now false, whereas reusing it would bring them back to
        // life.
        stopReader();
        *delivery_ = false;
        delivery_ = std::make_shared<std::atomic<bool>>(true);
        buffer_ = buffer;
        bufferLength_ = length;
        callback_ = std::move(callback);
        if (!callback_ || buffer_ == nullptr || handle_ == nullptr) return;
        startReader();
    }

    HIDReturn setReport(HIDReportType type, uint32_t reportID, const uint8_t* report, size_t length) override {
        if (type != HIDReportType::Output || report == nullptr || reportID > 0xFF) return kHIDReturnError;
        std::lock_guard lock(mutex_);
        if (gone_) return kHIDReturnNoDevice;
        if (handle_ == nullptr) return kHIDReturnNotOpen;
        // hidraw takes the report ID first, then the report.
        std::vector<uint8_t> data(length + 1);
        // The range check above makes this cast lossless. A 2-byte report with ID 3 goes out as 3
        // bytes, and a shorter write counts as an error.
        data[0] = static_cast<uint8_t>(reportID);
        std::memcpy(data.data() + 1, report, length);
        return hid_write(handle_, data.data(), data.size()) == static_cast<int>(data.size()) ? kHIDReturnSuccess
                                                                                            : kHIDReturnError;
    }

    HIDReturn close(HIDOpenOptions) override {
        *delivery_ = false;
        // Joined before the mutex is taken: the reader locks it too, so joining while holding it
        // could deadlock. The handle is freed once no thread can be reading from it.
        stopReader();
        callback_ = nullptr;
        buffer_ = nullptr;
        std::lock_guard lock(mutex_);
        if (handle_ != nullptr) {
            hid_close(handle_);
            handle_ = nullptr;
        }
        return kHIDReturnSuccess;
    }

    // Leaves the handle and the thread to close(); the reader ends earlier if a read fails. The
    // mark is permanent, so a device plugged in again gets a new object.
    void markGone() {
        *delivery_ = false;
        std::lock_guard lock(mutex_);
        gone_ = true;
    }

    const std::string& path() const { return facts_.path; }

private:
    // Expects the previous reader to be joined already. The thread takes its own copy of the flag,
    // because the member is replaced at the next registration.
    void startReader() {
        readerStop_ = false;
        auto delivery = delivery_;
        // At least one byte, so that a read has room even for a zero-length buffer; the task then
        // copies none of it.
        const size_t length = std::max<size_t>(bufferLength_, 1);
        reader_ = std::thread([this, delivery, length] {
            std::vector<uint8_t> scratch(length);
            while (!readerStop_) {
                int read;
                {
                    std::lock_guard lock(mutex_);
                    if (handle_ == nullptr) break;
                    // A zero timeout returns at once, so the lock is held briefly and setReport()
                    // can get in. The pause for an idle device comes after the lock is released.
                    read = hid_read_timeout(handle_, scratch.data(), scratch.size(), 0);
                }
                if (read < 0) break;
                if (read == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                std::vector<uint8_t> report(scratch.begin(), scratch.begin() + read);
                // The task owns its copy because the next read overwrites the scratch buffer. It
                // tests the flag before any member: the destructor clears the flag through
                // close(), so a late task leaves a destroyed device untouched.
                loop_.post([this, delivery, report = std::move(report)] {
                    // Closed, re-registered or removed since: the report is dropped.
                    if (!*delivery || !callback_ || buffer_ == nullptr) return;
                    const size_t n = std::min(report.size(), bufferLength_);
                    std::memcpy(buffer_, report.data(), n);
                    // Called through a copy, since the callback may close the device or register
                    // another, which would destroy the function while it runs.
                    InputReportCallback callback = callback_;
                    callback(kHIDReturnSuccess, HIDReportType::Input, 0, buffer_, static_cast<long>(n));
                });
            }
        });
    }

    void stopReader() {
        readerStop_ = true;
        if (reader_.joinable()) reader_.join();
    }

    DeviceFacts facts_;
    RunLoop& loop_;
    std::mutex mutex_;
    hid_device* handle_ = nullptr;
    bool gone_ = false;
    uint8_t* buffer_ = nullptr;
    size_t bufferLength_ = 0;
    InputReportCallback callback_;
    // Shared with the reports on their way to the loop; false once they must be dropped.
    std::shared_ptr<std::atomic<bool>> delivery_ = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> readerStop_{false};
    std::thread reader_;
};

class HidapiManager final : public HIDManagerInterface {
public:
    ~HidapiManager() override { close(HIDOpenOptions::None); }

    HIDReturn open(HIDOpenOptions) override {
        if (hid_init() != 0) return kHIDReturnError;
        context_.reset(udev_new());
        if (!context_) return kHIDReturnError;
        open_ = true;
        return kHIDReturnSuccess;
    }
    void setDeviceMatching(const HIDDeviceMatching& matching) override { matching_ = matching; }
    void registerDeviceMatchingCallback(DeviceCallback callback) override { onMatch_ = std::move(callback); }
    void registerDeviceRemovalCallback(DeviceCallback callback) override { onRemove_ = std::move(callback); }

    void scheduleWithRunLoop(RunLoop& loop) override {
        // Ignored before open() and after a first scheduling; a manager stays with one loop.
        if (!open_ || loop_ != nullptr) return;
        loop_ = &loop;
        // Listening starts before the first scan, so a device plugged in between the two is not
        // missed. Without a monitor the scan still runs, but later changes go unnoticed.
        monitor_.reset(udev_monitor_new_from_netlink(context_.get(), "udev"));
        if (monitor_) {
            udev_monitor_filter_add_match_subsystem_devtype(monitor_.get(), "hidraw", nullptr);
            udev_monitor_enable_receiving(monitor_.get());
            watcher_ = loop.watch(udev_monitor_get_fd(monitor_.get()), FdWatcher::Readable,
                                  [this](unsigned) { readMonitor(); });
        }
        // The task may run after the manager is closed or destroyed. It then finds the flag false
        // or expired and does not touch the manager.
        std::weak_ptr<bool> alive = alive_;
        loop.post([this, alive] {
            if (auto a = alive.lock(); a && *a) enumerate(std::nullopt);
        });
    }

    HIDReturn close(HIDOpenOptions) override {
        *alive_ = false;
        // The watch is cancelled before the monitor is freed because the descriptor it watches
        // belongs to the monitor. Devices already handed out are not closed here.
        if (watcher_) watcher_->cancel();
        watcher_.reset();
        monitor_.reset();
        open_ = false;
        return kHIDReturnSuccess;
    }

private:
    void readMonitor() {
        UdevPtr<udev_device> event(udev_monitor_receive_device(monitor_.get()));
        if (!event) return;
        const char* action = udev_device_get_action(event.get());
        const char* node = udev_device_get_devnode(event.get());
        if (action == nullptr || node == nullptr) return;
        if (std::strcmp(action, "add") == 0) {
            enumerate(std::string(node));
        } else if (std::strcmp(action, "remove") == 0) {
            // Nodes that were never handed out, such as those of other products, are passed over.
            auto it = given_.find(node);
            if (it == given_.end()) return;
            auto device = it->second;
            given_.erase(it);
            // Marked before the callback, so calls to open() or setReport() from inside it already
            // answer that there is no device. The local pointer keeps the device alive after its
            // map entry is erased.
            device->markGone();
            if (onRemove_) {
                DeviceCallback callback = onRemove_;
                callback(device);
            }
        }
    }

    // Reports every matching device not yet reported (only `onlyPath` when given).
    void enumerate(const std::optional<std::string>& onlyPath) {
        // Without matching criteria nothing is scanned, and setting them later starts no scan by
        // itself. hidapi takes a zero vendor or product as a wildcard.
        if (!matching_ || !open_) return;
        hid_device_info* list = hid_enumerate(matching_->vendorID, matching_->productID);
        std::vector<DeviceFacts> found;
        for (hid_device_info* info = list; info != nullptr; info = info->next) {
            if (info->path == nullptr || (onlyPath && *onlyPath != info->path) || given_.count(info->path)) continue;
            DeviceFacts facts;
            facts.path = info->path;
            facts.vendorID = info->vendor_id;
            facts.productID = info->product_id;
            addUdevFacts(context_.get(), facts);
            found.push_back(std::move(facts));
        }
        // The paths were copied into the facts, as the strings belong to this list. Callbacks run
        // after it is freed.
        hid_free_enumeration(list);
        for (auto& facts : found) {
            auto device = std::make_shared<HidapiDevice>(std::move(facts), *loop_);
            // Recorded before the callback and even when none is registered, so a later scan does
            // not report this node again.
            given_[device->path()] = device;
            if (onMatch_) {
                DeviceCallback callback = onMatch_;
                callback(device);
            }
        }
    }

    bool open_ = false;
    RunLoop* loop_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<HIDDeviceMatching> matching_;
    DeviceCallback onMatch_;
    DeviceCallback onRemove_;
    UdevPtr<udev> context_;
    UdevPtr<udev_monitor> monitor_;
    FdWatcherHandle watcher_;
    // Keyed by hidraw node. The entry keeps a device alive until its removal event or the
    // manager's end; after that its holders do.
    std::map<std::string, std::shared_ptr<HidapiDevice>> given_;
};

}  // namespace

HIDManagerRef HidapiHIDBackend::createManager() { return std::make_unique<HidapiManager>(); }

}  // namespace platform
