#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device-model/ChangeSubscription.h"
#include "device-model/DevicesManager.h"
#include "device-model/MeterClock.h"
#include "helper/Dialog/DialogWindow.h"
#include "helper/HelperTimers.h"
#include "helper/network/PeerLinkServer.h"
#include "helper/network/RemoteDeviceModel.h"
#include "platform/foundation/ProcessActivity.h"
#include "platform/net/UdpSocket.h"

namespace zelmar::network {

// Posted (no sender) when a client connection of any remote server opens or closes.
inline constexpr const char* ZMRemoteClientConnectionChangedNotification = "ZMRemoteClientConnectionChangedNotification";
inline constexpr const char* kRemoteServerBonjourType = "_ZelmarRemote._tcp.";
// The name the server's change callbacks are registered under on the device model.
inline constexpr const char* kRemoteServerListenerName = "RemoteServer";

// A client that asked for the meter stream: its UDP port and the socket connected to it.
struct MeteringRegistration {
    unsigned port = 0;
    std::shared_ptr<platform::UdpSocket> udpSocket;
};

// The clients registered for the meter stream, by connection. While one is registered the server
// consumes meters, and the process's meter tick runs.
class MeteringRegistrations {
public:
    using Map = std::map<std::shared_ptr<PeerLinkDataConnection>, MeteringRegistration>;

    MeteringRegistration& operator[](const Map::key_type& connection) {
        auto& registration = map_[connection];
        consume();
        return registration;
    }
    size_t erase(const Map::key_type& connection) {
        const size_t n = map_.erase(connection);
        consume();
        return n;
    }
    bool empty() const { return map_.empty(); }
    size_t size() const { return map_.size(); }
    Map::const_iterator find(const Map::key_type& connection) const { return map_.find(connection); }
    Map::const_iterator begin() const { return map_.begin(); }
    Map::const_iterator end() const { return map_.end(); }

private:
    void consume() {
        if (map_.empty())
            consumer_.reset();
        else if (!consumer_)
            consumer_ = MeterClock::shared().addConsumer();
    }
    Map map_;
    std::unique_ptr<MeterClock::Consumer> consumer_;
};

// The parameters of a request. A parameter is present when its key exists and its number
// converts to the kind asked for: Booleans, integers and reals convert into one another (a real
// to an integer by truncation); a real that is not finite converts to nothing.
struct RemoteRequestParameters {
    static std::optional<bool> boolean(const platform::PlistDictionary& request, const char* key);
    static std::optional<int64_t> integer(const platform::PlistDictionary& request, const char* key);
    static std::optional<double> real(const platform::PlistDictionary& request, const char* key);
};

// The window that asks the user whether a client may connect. It keeps the asking connection and
// the UUID string the client sent.
class RemoteDialogWindow : public helper::DialogWindow {
public:
    static inline const appkit::Rect kContentRect{0, 0, 500, 150};

    RemoteDialogWindow(appkit::Rect contentRect, unsigned styleMask, int backing, bool defer);
    static std::shared_ptr<RemoteDialogWindow> make(appkit::Rect contentRect = kContentRect, unsigned styleMask = kStyle,
                                                    int backing = 2, bool defer = false) {
        return appkit::Window::make<RemoteDialogWindow>(contentRect, styleMask, backing, defer);
    }

    std::shared_ptr<PeerLinkDataConnection> connection;
    std::string uuid;
};

// The network remote server of one device list: publishes "_ZelmarRemote._tcp." with a TXT record
// naming the devices, accepts tablet and phone clients, keeps the remote model of its devices and,
// while a client is connected, runs the 0.1 s feedback tick that sends what changed since the
// last tick. Device changes only raise pending flags; the tick turns them into replies.
//
// Device, output and input data go only to admitted connections (those in allowedConnections);
// the keepalive, which carries no data, goes to every connection. A connection that is not
// admitted is held to the base server's admission limits: it must ask within seconds, may send
// only small messages, and strangers never take the places of admitted clients. A connection is admitted when
// the user allows it in the permission window, or at once when its client's UUID is remembered. Everything runs on the main
// thread. Change callbacks, the meter callback and the timer hold the server weakly, so a server
// nobody keeps goes away; the change callbacks it registered go with it.
class RemoteProxyServer : public PeerLinkServer, public PeerLinkServerDelegate {
public:
    using ConnectionPtr = std::shared_ptr<PeerLinkDataConnection>;

    static constexpr size_t kInitialInputsPending = 64;
    static constexpr double kFeedbackInterval = 0.1;
    static constexpr double kFeedbackLeeway = 0.2;
    static constexpr double kKeepaliveSeconds = 2.0;
    static constexpr const char* kActivityReason = "Updating";
    // The background activity option set the timer's activity is begun with.
    static constexpr uint64_t kActivityOptions = 0xFF;

    // A server for the devices (none: an empty list), bound and with its TXT record computed, but
    // not started: its creator calls start().
    static std::shared_ptr<RemoteProxyServer> make(std::optional<DeviceList> devices);
    ~RemoteProxyServer() override;

    // ---- State ----------------------------------------------------------------------------------
    // Made at construction and never used to send: every meter registration has its own socket.
    std::shared_ptr<platform::UdpSocket> _udpSocket;
    DeviceList ourDevices;
    RemoteDeviceModel remoteDevice;
    MeteringRegistrations meteringRegistrations;
    std::set<ConnectionPtr> allowedConnections;
    std::map<ConnectionPtr, std::shared_ptr<RemoteDialogWindow>> checkingConnectionAlerts;
    bool devUpdatePending = false;
    bool devFullPending = false;
    bool mainOutPending = false;
    bool altOutPending = false;
    bool hp1OutPending = false;
    bool hp2OutPending = false;
    bool someInputPending = false;
    std::vector<bool> inputsPending = std::vector<bool>(kInitialInputsPending, false);
    std::shared_ptr<helper::DispatchSourceTimer> feedbackTimer;
    double lastKeepaliveTimestamp = 0.0;
    std::optional<platform::ProcessActivity::Token> bgactivity;
    const std::string allowedDevicesKey = "ZelmarRemoteAllowDevicesKey";

    int64_t deviceCount() const { return static_cast<int64_t>(ourDevices.size()); }

    // ---- Feedback timer and tick ----------------------------------------------------------------
    // Callers run it only while no timer exists.
    void startFeedbackTimer();
    void stopFeedbackTimer();
    void feedbackTimerCallback();
    void updateTXTRecord();
    // The TXT dictionary for the devices; none when the only device lacks a name or a model UID.
    static std::optional<platform::PlistDictionary> TXTRecordFor(const DeviceList& devices);
    // The devices' names and their model UIDs, each joined by "+".
    static std::pair<std::string, std::string> joinedNamesAndModelUIDs(const DeviceList& devices);

    // ---- Device binding and change tracking -------------------------------------------------------
    // Binds the server to the devices (none or empty: only empties ourDevices).
    void setDevices(std::optional<DeviceList> devices);
    // Asks for input channel index's update at the next tick; a negative index is ignored.
    void markInputPending(int64_t index);

    // ---- Remote model ---------------------------------------------------------------------------
    void updateRemoteDevice();
    void updateRemoteDeviceOutputs();
    // Rebuilds the record of mixer channel `index` of the first device; false when there is no
    // device or the index is negative, beyond UInt32, or not below the number of mixer channels.
    bool updateRemoteDeviceInput(int64_t index);
    static RemoteMainOutMode convertToRemoteMainOutMode(const std::shared_ptr<CoreAudioTripletProperty>& mode);

    // ---- Replies and broadcasts -------------------------------------------------------------------
    void sendMainDeviceFull(const ConnectionPtr& connection);
    void sendMainDeviceUpdate(const ConnectionPtr& connection);
    void sendMainOutUpdate(const ConnectionPtr& connection);
    void sendAltOutUpdate(const ConnectionPtr& connection);
    void sendHP1OutUpdate(const ConnectionPtr& connection);
    void sendHP2OutUpdate(const ConnectionPtr& connection);
    void sendInputChannelUpdate(int64_t index, const ConnectionPtr& connection);
    void sendKeepAlive(const ConnectionPtr& connection);
    void sendKeepAliveToAll();
    void sendMainDeviceFullToAll(bool throttle);
    void sendMainDeviceUpdateToAll(bool throttle);
    void sendMainOutUpdateToAll(bool throttle);
    void sendAltOutUpdateToAll(bool throttle);
    void sendHP1OutUpdateToAll(bool throttle);
    void sendHP2OutUpdateToAll(bool throttle);
    void sendInputChannelUpdateToAll(int64_t index, bool throttle);

    // ---- Meter stream -----------------------------------------------------------------------------
    // One packet of the served devices' meters to every metering registration.
    void sendMetering();
    // The packet sendMetering sends for these devices.
    static platform::Bytes meterPacket(const DeviceList& devices);

    // ---- Connections ------------------------------------------------------------------------------
    void bonjourServerDidAcceptConnection(PeerLinkServer&, const ConnectionPtr& connection) override;
    void bonjourServerDidCloseConnection(PeerLinkServer&, const ConnectionPtr& connection) override;

    // ---- Requests and permission ----------------------------------------------------------------
    static constexpr const char* kAllowAction = "allowConnectionCallback:";
    static constexpr const char* kDenyAction = "denyConnectionCallback:";
    // A received dictionary goes to handleRequest; any other object is ignored.
    void connectionDidReceiveObject(PeerLinkDataConnection& connection, const platform::PlistValue& object) override;
    // Runs one request. Only "requestPermission" is heard from a connection that was not admitted.
    void handleRequest(const ConnectionPtr& connection, const platform::PlistDictionary& request);
    // Admits a remembered client at once; asks the user about any other (one window per connection).
    void checkForPermission(const ConnectionPtr& connection, const std::string& name, const std::string& uuid);
    // Admits the connection, remembers the UUID (the last three) and tells the client.
    void allowConnection(const ConnectionPtr& connection, const std::string& uuid);
    // Refuses the connection, tells the client and closes it a second later.
    void denyConnection(const ConnectionPtr& connection);
    // The actions of the permission window's Allow and Deny buttons.
    void allowConnectionCallback(appkit::Object* sender);
    void denyConnectionCallback(appkit::Object* sender);
    // The permission window's question about a client, its buttons without a target.
    static std::shared_ptr<RemoteDialogWindow> makePermissionWindow(const std::string& clientName);
    // A client's name as the permission window shows it: past kShownNameCharacters characters
    // it is cut and ends in an ellipsis.
    static constexpr size_t kShownNameCharacters = 64;
    static std::string shownClientName(const std::string& name);
    // The longest "uuid" a permission request may carry (a UUID string has 36 characters).
    static constexpr size_t kMaximumUUIDBytes = 128;
    static platform::Duration delayInSec(double seconds);

protected:
    RemoteProxyServer();

private:
    void registerMetering(const ConnectionPtr& connection, const platform::PlistDictionary& request);
    void applySettingRequest(const std::string& cmd, const platform::PlistDictionary& request);
    // Each answers whether the command is one of its family (then it was handled or dropped).
    bool applyChannelRequest(const std::string& cmd, const platform::PlistDictionary& request);
    bool applyOutputRequest(const std::string& cmd, const platform::PlistDictionary& request);
    void answerPermission(appkit::Object* sender, bool allow);

    // The open connections that were admitted, a snapshot.
    std::vector<ConnectionPtr> admittedConnections() const;
    // Sends one reply; a failure is dropped.
    static void send(const ConnectionPtr& connection, const platform::PlistDictionary& message);
    void sendOutputUpdates(const ConnectionPtr& connection, const char* response,
                           const std::optional<std::vector<RemoteMonitorModel>>& list);
    void broadcastOutputs(bool throttle, bool& pending, void (RemoteProxyServer::*sender)(const ConnectionPtr&));
    // A callback that raises a flag of this server while it exists.
    std::function<void()> raise(bool RemoteProxyServer::*flag);
    std::function<void()> raiseInput(int64_t index);
    // What setDevices registers on the devices; ends with the server.
    ChangeSubscriptions subscriptions_;

    // The target of the permission windows' buttons, passing their actions to this server.
    std::shared_ptr<appkit::Object> dialogActions_;
};

}  // namespace zelmar::network
