// Driver messages: the dialog requests ("Zdlg") the plug-in publishes to Facet Helper.
//
// A system device publishes one request at a time. One the driver sends while the published one
// is still unread waits behind it, in order: the next is published (its value set, its notice sent)
// once a client has read the current one, or once the current one has gone unread for
// Emulator::kDriverDialogUnreadSeconds, so that a request nobody reads does not hold back the rest
// for ever. A device that goes takes its requests, the published one and those waiting, with it.

#include <deque>

#include "catalogue/DeviceSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "emulator/Emulator.h"

namespace zelmar::emulator {

using namespace platform;
namespace cat = catalogue;

namespace {

constexpr PropertyKey kRequestKey{cat::kDriverDialogBox, cat::kScopeGlobal, 0};
constexpr AudioObjectPropertyAddress kRequestAddress{cat::kDriverDialogBox, cat::kScopeGlobal, 0};

// The requests of one system device.
struct DriverDialogs {
    std::deque<EmulatedValue> waiting;
    bool unread = false;      // the published request has not been read, nor has its time run out
    uint64_t published = 0;   // counts the requests published: a timer of an earlier one does nothing
    TimerHandle unreadTimer;
};

// The current request is done with (read, or left unread too long): the first waiting one, if any,
// takes its place. Called with the emulator's lock held.
void publishNext(Emulator& emulator, EmulatedObject& device) {
    auto& dialogs = device.extension<DriverDialogs>();
    dialogs.unread = false;
    if (dialogs.unreadTimer) dialogs.unreadTimer->cancel();
    dialogs.unreadTimer = nullptr;
    auto slot = device.properties.find(kRequestKey);
    if (dialogs.waiting.empty() || slot == device.properties.end()) return;
    slot->second.value = std::move(dialogs.waiting.front());
    dialogs.waiting.pop_front();
    dialogs.unread = true;
    const uint64_t published = ++dialogs.published;
    emulator.notify(device.id, kRequestAddress);
    std::weak_ptr<Emulator> weak = emulator.weak_from_this();
    const AudioObjectID id = device.id;
    dialogs.unreadTimer = emulator.queue().after(
        seconds(Emulator::kDriverDialogUnreadSeconds), [weak, id, published] {
            auto e = weak.lock();
            if (!e) return;
            std::lock_guard lock(e->mutex());
            auto* d = e->object(id);
            auto* still = d ? d->findExtension<DriverDialogs>() : nullptr;
            if (still && still->unread && still->published == published) publishNext(*e, *d);
        });
}

}  // namespace

bool Emulator::postDriverDialog(AudioObjectID deviceID, const std::string& message, int64_t alertStyle,
                                int64_t dialogID, const std::string& info) {
    std::lock_guard lock(mutex_);
    auto* device = object(deviceID);
    if (!device || !device->properties.contains(kRequestKey)) return false;
    PlistDictionary d;
    d.set("messageText", message);
    d.set("infoText", info);
    d.set("alertStyle", PlistValue(static_cast<long long>(alertStyle)));
    d.set("dialogID", PlistValue(static_cast<long long>(dialogID)));
    auto& dialogs = device->extension<DriverDialogs>();
    dialogs.waiting.push_back(EmulatedValue::dictionary(std::move(d)));
    if (!dialogs.unread) publishNext(*this, *device);
    return true;
}

void dropDriverDialogs(EmulatedObject& device) {
    auto request = device.properties.find(kRequestKey);
    if (request != device.properties.end()) request->second.value = EmulatedValue::dictionary({});
    if (auto* dialogs = device.findExtension<DriverDialogs>()) {
        if (dialogs->unreadTimer) dialogs->unreadTimer->cancel();
        *dialogs = DriverDialogs{.published = dialogs->published};
    }
}

void driverDialogRead(Emulator& emulator, EmulatedObject& device) {
    const auto* dialogs = device.findExtension<DriverDialogs>();
    if (dialogs && dialogs->unread) publishNext(emulator, device);
}

}  // namespace zelmar::emulator
