/*
 * Sits between the helper's remote code and a real HID backend, showing each LED output report to
 * a trace function on its way to the hardware. A traced backend hands out wrapped managers, whose
 * callbacks hand out wrapped devices, and a wrapped device traces in setReport() before
 * forwarding. Managers and devices hold only a reference to the backend's trace function, so the
 * backend must outlive them. The report formatter is separate and can serve as the body of such a
 * trace.
 */
#include "helper/remote/RemoteTrace.h"

#include <sstream>

#include "helper/remote/RemoteReports.h"

namespace zelmar::helper {

namespace report = remote_report;

std::string describeLEDReport(const uint8_t* bytes, size_t length) {
    // Positions past the end read as 0, so a short report still gives a full line: with length 20,
    // bytes 13 to 19 are real and the eighth input prints 0. The cast makes the stream print a
    // number instead of a character.
    auto at = [&](size_t i) { return static_cast<unsigned>(i < length ? bytes[i] : 0); };
    std::ostringstream line;
    line << "inputs";
    for (size_t n = 0; n < report::kInputLEDCount; ++n) line << ' ' << at(report::kInputLEDs + n);
    line << " | mic " << at(report::kMicLED) << " phantom " << at(report::kPhantomMicLED) << " line "
         << at(report::kLineLED) << " instrument " << at(report::kInstrumentLED);
    line << " | hp1 " << at(report::kHP1LED) << " hp2 " << at(report::kHP2LED) << " main " << at(report::kMainLED);
    line << " | buttons";
    for (size_t k = 0; k < report::kProgrammableLEDCount; ++k) line << ' ' << at(report::kProgrammableLEDs + k);
    return line.str();
}

class TracingHIDBackend::Device final : public platform::HIDDeviceInterface {
public:
    Device(platform::HIDDeviceRef inner, const Trace& trace) : inner_(std::move(inner)), trace_(trace) {}

    std::optional<int64_t> property(std::string_view key) const override { return inner_->property(key); }
    platform::HIDReturn open(platform::HIDOpenOptions options) override { return inner_->open(options); }
    void registerInputReportCallback(uint8_t* buffer, size_t length, InputReportCallback callback) override {
        inner_->registerInputReportCallback(buffer, length, std::move(callback));
    }
    platform::HIDReturn setReport(platform::HIDReportType type, uint32_t reportID, const uint8_t* bytes,
                                  size_t length) override {
        // Tracing comes before the send, so a report the device then refuses is traced too. A
        // remote without a location property is traced as location 0.
        if (type == platform::HIDReportType::Output && bytes != nullptr) {
            trace_(static_cast<uint32_t>(inner_->property(platform::kHIDLocationIDKey).value_or(0)), bytes, length);
        }
        return inner_->setReport(type, reportID, bytes, length);
    }
    platform::HIDReturn close(platform::HIDOpenOptions options) override { return inner_->close(options); }

private:
    platform::HIDDeviceRef inner_;
    const Trace& trace_;
};

class TracingHIDBackend::Manager final : public platform::HIDManagerInterface {
public:
    Manager(platform::HIDManagerRef inner, const Trace& trace) : inner_(std::move(inner)), trace_(trace) {}

    platform::HIDReturn open(platform::HIDOpenOptions options) override { return inner_->open(options); }
    void setDeviceMatching(const platform::HIDDeviceMatching& matching) override { inner_->setDeviceMatching(matching); }
    void registerDeviceMatchingCallback(DeviceCallback callback) override {
        inner_->registerDeviceMatchingCallback(wrapped(std::move(callback)));
    }
    void registerDeviceRemovalCallback(DeviceCallback callback) override {
        inner_->registerDeviceRemovalCallback(wrapped(std::move(callback)));
    }
    void scheduleWithRunLoop(platform::RunLoop& loop) override { inner_->scheduleWithRunLoop(loop); }
    platform::HIDReturn close(platform::HIDOpenOptions options) override { return inner_->close(options); }

private:
    // Devices are known by their location, so a handle of our own per report does.
    DeviceCallback wrapped(DeviceCallback callback) {
        // An empty callback stays empty; wrapped in the lambda it would look set and throw when
        // called.
        if (!callback) return nullptr;
        // The lambda keeps a pointer to the backend's trace function and not to this manager, so
        // it does not depend on the manager's lifetime.
        const Trace* trace = &trace_;
        return [callback = std::move(callback), trace](platform::HIDDeviceRef device) {
            callback(device ? std::make_shared<Device>(std::move(device), *trace) : nullptr);
        };
    }

    platform::HIDManagerRef inner_;
    const Trace& trace_;
};

platform::HIDManagerRef TracingHIDBackend::createManager() {
    return std::make_unique<Manager>(inner_.createManager(), trace_);
}

}  // namespace zelmar::helper
