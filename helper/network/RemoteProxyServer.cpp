/*
 * Pushes the state of audio devices to connected clients as dictionaries with a "response" key.
 * Throttled broadcasts just raise a pending flag; the repeating timer later runs
 * feedbackTimerCallback, which refreshes the shared remoteDevice model, serialises it and sends it
 * to the admitted connections. Unthrottled broadcasts take the same path at once. The timer lives
 * from the first accepted connection until the last one closes, and the process activity begins
 * and ends with it.
 */
#include "helper/network/RemoteProxyServer.h"

#include "device-model/AudioSubDevice.h"
#include "helper/network/JSONPlist.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar::network {

using platform::PlistDictionary;

RemoteDialogWindow::RemoteDialogWindow(appkit::Rect contentRect, unsigned styleMask, int backing, bool defer)
    : helper::DialogWindow(contentRect, styleMask, backing, defer) {}

// ---- Construction and end of life -------------------------------------------------------------------

RemoteProxyServer::RemoteProxyServer() : PeerLinkServer(kRemoteServerBonjourType) {}

// Setup happens here and not in the constructor because the delegate and the weak captures need a
// shared_ptr that already owns the server.
std::shared_ptr<RemoteProxyServer> RemoteProxyServer::make(std::optional<DeviceList> devices) {
    auto server = std::shared_ptr<RemoteProxyServer>(new RemoteProxyServer());
    server->setDelegate(std::static_pointer_cast<PeerLinkServerDelegate>(server));
    server->setAdmissionLimits(AdmissionLimits{});
    server->_udpSocket = std::make_shared<platform::UdpSocket>();
    server->dialogActions_ = std::make_shared<appkit::Object>();
    // The server owns dialogActions_, which holds these handlers, so a strong capture would form a
    // cycle and the server would never be destroyed.
    std::weak_ptr<RemoteProxyServer> weak = server;
    server->dialogActions_->setActionHandler(kAllowAction, [weak](appkit::Object* sender) {
        if (auto self = weak.lock()) self->allowConnectionCallback(sender);
    });
    server->dialogActions_->setActionHandler(kDenyAction, [weak](appkit::Object* sender) {
        if (auto self = weak.lock()) self->denyConnectionCallback(sender);
    });
    // The devices are bound before the TXT record is computed, because updateTXTRecord reads
    // ourDevices.
    server->setDevices(std::move(devices));
    server->updateTXTRecord();
    return server;
}

// A server can be released while clients are still connected; stopping here cancels the timer and
// ends the process activity in that case too.
RemoteProxyServer::~RemoteProxyServer() { stopFeedbackTimer(); }

// ---- Feedback timer and tick --------------------------------------------------------------------------

void RemoteProxyServer::startFeedbackTimer() {
    std::weak_ptr<RemoteProxyServer> weak = std::static_pointer_cast<RemoteProxyServer>(shared_from_this());
    feedbackTimer = helper::repeatingTimerWithInterval(kFeedbackInterval, kFeedbackLeeway, 0, platform::RunLoop::main(),
                                                       [weak] {
                                                           if (auto self = weak.lock()) self->feedbackTimerCallback();
                                                       });
    // The token is kept for stopFeedbackTimer. A second start without a stop would overwrite it,
    // and the first activity could no longer be ended.
    bgactivity = platform::ProcessActivity::shared().begin(kActivityReason);
}

// Can be called repeatedly or with no timer running: each resource is tested first and reset
// afterwards, and the empty feedbackTimer lets the next accepted connection start a new one.
void RemoteProxyServer::stopFeedbackTimer() {
    if (feedbackTimer) feedbackTimer->cancel();
    feedbackTimer.reset();
    if (bgactivity) platform::ProcessActivity::shared().end(*bgactivity);
    bgactivity.reset();
}

// Sends the widest pending update and drops the narrower ones it replaces, so several changes
// between two ticks cost one reply. Each sender is called with throttle false; true would merely
// raise the flag again.
void RemoteProxyServer::feedbackTimerCallback() {
    if (devFullPending) {
        sendMainDeviceFullToAll(false);
        devFullPending = devUpdatePending = mainOutPending = altOutPending = hp1OutPending = hp2OutPending = false;
        // Input updates are dropped as well, and the input step below is skipped on this tick. The
        // assign clears the slots but keeps the vector's grown size.
        someInputPending = false;
        inputsPending.assign(inputsPending.size(), false);
    } else if (devUpdatePending) {
        // This replaces the four output updates but leaves input marks alone. With
        // devUpdatePending set and input 3 marked, clients get deviceInfoUpdate first and then
        // inputChannelUpdate with index 3.
        sendMainDeviceUpdateToAll(false);
        devUpdatePending = mainOutPending = altOutPending = hp1OutPending = hp2OutPending = false;
    } else {
        if (mainOutPending) sendMainOutUpdateToAll(false), mainOutPending = false;
        if (altOutPending) sendAltOutUpdateToAll(false), altOutPending = false;
        if (hp1OutPending) sendHP1OutUpdateToAll(false), hp1OutPending = false;
        if (hp2OutPending) sendHP2OutUpdateToAll(false), hp2OutPending = false;
    }
    // The summary flag spares a scan of all the slots on ticks where no input changed.
    if (someInputPending) {
        someInputPending = false;
        const size_t count = inputsPending.size();
        for (size_t i = 0; i < count; ++i) {
            if (!inputsPending[i]) continue;
            // The channel record is rebuilt once per index, before the loop over connections,
            // since sendInputChannelUpdate sends whatever the model holds.
            updateRemoteDeviceInput(static_cast<int64_t>(i));
            for (const auto& connection : admittedConnections())
                sendInputChannelUpdate(static_cast<int64_t>(i), connection);
            inputsPending[i] = false;
        }
    }
    const double now = helper::HostTimeUtility::getCurrentHostTimeSecs();
    // The timestamp starts at 0.0, so a tick sends the first keepalive as soon as the host clock
    // is past two seconds. Later ones go out on the first tick more than two seconds after the
    // previous one.
    if (now > lastKeepaliveTimestamp + kKeepaliveSeconds) {
        sendKeepAliveToAll();
        lastKeepaliveTimestamp = now;
    }
}

// ---- TXT record -----------------------------------------------------------------------------------------

std::optional<PlistDictionary> RemoteProxyServer::TXTRecordFor(const DeviceList& devices) {
    // With no devices a placeholder record is still returned, so nullopt is left to mean a single
    // device whose name or model UID is not known.
    if (devices.empty()) return PlistDictionary{{"ID", ""}, {"name", "Unknown"}};
    if (devices.size() == 1) {
        const auto& name = devices[0]->name()->value();
        if (!name) return std::nullopt;
        const auto& model = devices[0]->modelUID()->value();
        if (!model) return std::nullopt;
        return PlistDictionary{{"ID", *model}, {"name", *name}};
    }
    auto [names, ids] = joinedNamesAndModelUIDs(devices);
    return PlistDictionary{{"ID", ids}, {"name", names}};
}

// Two devices named A and B with model UIDs X and Y give "A+B" and "X+Y".
std::pair<std::string, std::string> RemoteProxyServer::joinedNamesAndModelUIDs(const DeviceList& devices) {
    std::string names, ids;
    for (const auto& device : devices) {
        // The separators follow the names: a device without a name adds none before the next.
        if (!names.empty()) {
            names += "+";
            ids += "+";
        }
        if (const auto& name = device->name()->value()) names += *name;
        if (const auto& model = device->modelUID()->value()) ids += *model;
    }
    return {names, ids};
}

void RemoteProxyServer::updateTXTRecord() {
    // Without a new record nothing is set, so a record set earlier stays in place.
    if (auto record = TXTRecordFor(ourDevices)) setTXTRecord(std::move(record));
}

// ---- Connections ----------------------------------------------------------------------------------------

void RemoteProxyServer::bonjourServerDidAcceptConnection(PeerLinkServer&, const ConnectionPtr&) {
    platform::NotificationCenter::defaultCenter().post(ZMRemoteClientConnectionChangedNotification);
    // The timer starts before the client is admitted, because keepalives also go to connections
    // still waiting for permission.
    if (!feedbackTimer) startFeedbackTimer();
}

// Removes the connection from each map and set keyed by it. Those hold shared pointers, so an
// entry left behind would keep the closed connection alive.
void RemoteProxyServer::bonjourServerDidCloseConnection(PeerLinkServer&, const ConnectionPtr& connection) {
    meteringRegistrations.erase(connection);
    allowedConnections.erase(connection);
    if (auto alert = checkingConnectionAlerts.find(connection); alert != checkingConnectionAlerts.end()) {
        // The local copy keeps the window alive after its map entry is erased, so it can still be
        // closed.
        auto window = alert->second;
        checkingConnectionAlerts.erase(alert);
        if (window) window->close();
    }
    platform::NotificationCenter::defaultCenter().post(ZMRemoteClientConnectionChangedNotification);
    // The closed connection must already be gone from connections() here, or the last close would
    // leave the timer running.
    if (connections().empty()) stopFeedbackTimer();
}

// Returns its own vector of shared pointers, so a broadcast loop stays valid even if a connection
// closes while it is being sent to.
std::vector<RemoteProxyServer::ConnectionPtr> RemoteProxyServer::admittedConnections() const {
    std::vector<ConnectionPtr> admitted;
    for (const auto& connection : connections())
        if (allowedConnections.count(connection)) admitted.push_back(connection);
    return admitted;
}

// ---- Replies --------------------------------------------------------------------------------------------

void RemoteProxyServer::send(const ConnectionPtr& connection, const PlistDictionary& message) {
    if (connection) connection->sendObject(message);
}

void RemoteProxyServer::sendMainDeviceFull(const ConnectionPtr& connection) {
    PlistDictionary message{{"response", "deviceInfoFull"}};
    // The model is rebuilt on each call, so a broadcast to three clients rebuilds it three times.
    updateRemoteDevice();
    message.set("data", plistFromJSON(remoteDevice.toJSON(false)));
    send(connection, message);
}

void RemoteProxyServer::sendMainDeviceUpdate(const ConnectionPtr& connection) {
    PlistDictionary message{{"response", "deviceInfoUpdate"}};
    // Refreshes the outputs itself, unlike the single-output senders below, so it can also be
    // called outside a broadcast.
    updateRemoteDeviceOutputs();
    message.set("data", plistFromJSON(remoteDevice.toJSON(true)));
    send(connection, message);
}

// Sends one message per monitor, not one for the list: two main outputs give two messages with
// index 0 and 1. An absent or empty list sends nothing. The model is not refreshed here; callers
// do that first.
void RemoteProxyServer::sendOutputUpdates(const ConnectionPtr& connection, const char* response,
                                          const std::optional<std::vector<RemoteMonitorModel>>& list) {
    if (!list || list->empty()) return;
    PlistDictionary message{{"response", response}};
    // One dictionary serves the whole loop, with "data" and "index" set anew before each send.
    for (size_t i = 0; i < list->size(); ++i) {
        message.set("data", plistFromJSON((*list)[i].toJSON()));
        message.set("index", static_cast<int64_t>(i));
        send(connection, message);
    }
}

void RemoteProxyServer::sendMainOutUpdate(const ConnectionPtr& c) { sendOutputUpdates(c, "mainOutUpdate", remoteDevice.mainOuts); }
void RemoteProxyServer::sendAltOutUpdate(const ConnectionPtr& c) { sendOutputUpdates(c, "altOutUpdate", remoteDevice.altOuts); }
void RemoteProxyServer::sendHP1OutUpdate(const ConnectionPtr& c) { sendOutputUpdates(c, "hp1OutUpdate", remoteDevice.hp1Outs); }
void RemoteProxyServer::sendHP2OutUpdate(const ConnectionPtr& c) { sendOutputUpdates(c, "hp2OutUpdate", remoteDevice.hp2Outs); }

void RemoteProxyServer::sendInputChannelUpdate(int64_t index, const ConnectionPtr& connection) {
    if (!remoteDevice.inputChannels) return;
    for (const auto& channel : *remoteDevice.inputChannels) {
        // Channels are matched by mixIndex, not by their position in the list. The first match is
        // sent, and an index without a record sends nothing.
        if (static_cast<int64_t>(channel.mixIndex) != index) continue;
        PlistDictionary message{{"response", "inputChannelUpdate"}, {"index", index}};
        message.set("data", plistFromJSON(channel.toJSON()));
        send(connection, message);
        return;
    }
}

void RemoteProxyServer::sendKeepAlive(const ConnectionPtr& connection) {
    send(connection, PlistDictionary{{"response", "keepalive"}});
}

// ---- Broadcasts -----------------------------------------------------------------------------------------

void RemoteProxyServer::sendKeepAliveToAll() {
    for (const auto& connection : connections()) sendKeepAlive(connection);
}

void RemoteProxyServer::sendMainDeviceFullToAll(bool throttle) {
    if (throttle) {
        devFullPending = true;
        return;
    }
    // No refresh is needed before the loop, as sendMainDeviceFull does its own.
    for (const auto& connection : admittedConnections()) sendMainDeviceFull(connection);
}

void RemoteProxyServer::sendMainDeviceUpdateToAll(bool throttle) {
    broadcastOutputs(throttle, devUpdatePending, &RemoteProxyServer::sendMainDeviceUpdate);
}

// Shared body of the output broadcasts. `pending` refers to the caller's own flag, which is raised
// when throttled and left untouched otherwise; the tick clears it after sending.
void RemoteProxyServer::broadcastOutputs(bool throttle, bool& pending,
                                         void (RemoteProxyServer::*sender)(const ConnectionPtr&)) {
    if (throttle) {
        pending = true;
        return;
    }
    // The per-output senders read remoteDevice as it stands, so this refresh has to come before
    // the loop.
    updateRemoteDeviceOutputs();
    for (const auto& connection : admittedConnections()) (this->*sender)(connection);
}

void RemoteProxyServer::sendMainOutUpdateToAll(bool throttle) {
    broadcastOutputs(throttle, mainOutPending, &RemoteProxyServer::sendMainOutUpdate);
}
void RemoteProxyServer::sendAltOutUpdateToAll(bool throttle) {
    broadcastOutputs(throttle, altOutPending, &RemoteProxyServer::sendAltOutUpdate);
}
void RemoteProxyServer::sendHP1OutUpdateToAll(bool throttle) {
    broadcastOutputs(throttle, hp1OutPending, &RemoteProxyServer::sendHP1OutUpdate);
}
void RemoteProxyServer::sendHP2OutUpdateToAll(bool throttle) {
    broadcastOutputs(throttle, hp2OutPending, &RemoteProxyServer::sendHP2OutUpdate);
}

void RemoteProxyServer::sendInputChannelUpdateToAll(int64_t index, bool throttle) {
    if (throttle) {
        markInputPending(index);
        return;
    }
    // The result is not checked: if the channel could not be rebuilt, clients get the record the
    // model already has, or nothing when it has none.
    updateRemoteDeviceInput(index);
    for (const auto& connection : admittedConnections()) sendInputChannelUpdate(index, connection);
}

void RemoteProxyServer::markInputPending(int64_t index) {
    // Tested before the cast, since a negative index would become a huge size_t and the resize
    // below would ask for that many slots.
    if (index < 0) return;
    const auto i = static_cast<size_t>(index);
    someInputPending = true;
    // The vector grows on demand and does not shrink here: index 70 with the initial 64 slots
    // resizes it to 71, the new slots starting unmarked.
    if (inputsPending.size() <= i) inputsPending.resize(i + 1, false);
    inputsPending[i] = true;
}

}  // namespace zelmar::network
