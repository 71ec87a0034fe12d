// What clients ask of a remote server: the dispatch of requests, the permission to ask anything
// but permission, and the meter stream's registrations.

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "helper/network/RemoteProxyServer.h"
#include "platform/foundation/Diagnostics.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar::network {

using platform::PlistDictionary;
using platform::PlistValue;

// ---- Parameters --------------------------------------------------------------------------------------
// A parameter is present when its key exists and its number converts to the kind asked for: a
// Boolean, an integer and a real convert into one another; a real that is not finite converts to
// nothing.

std::optional<bool> RemoteRequestParameters::boolean(const PlistDictionary& request, const char* key) {
    const PlistValue* v = request.find(key);
    if (!v) return std::nullopt;
    if (auto b = v->boolean()) return *b;
    if (auto i = v->integer()) return *i != 0;
    if (auto r = v->real(); r && std::isfinite(*r)) return *r != 0.0;
    return std::nullopt;
}

std::optional<int64_t> RemoteRequestParameters::integer(const PlistDictionary& request, const char* key) {
    const PlistValue* v = request.find(key);
    if (!v) return std::nullopt;
    if (auto i = v->integer()) return *i;
    if (auto b = v->boolean()) return *b ? 1 : 0;
    if (auto r = v->real()) {
        // Truncated toward zero, as a number object gives its integer; only what an int64 holds.
        if (!std::isfinite(*r) || std::fabs(*r) >= 9223372036854775808.0) return std::nullopt;
        return static_cast<int64_t>(*r);
    }
    return std::nullopt;
}

std::optional<double> RemoteRequestParameters::real(const PlistDictionary& request, const char* key) {
    const PlistValue* v = request.find(key);
    if (!v) return std::nullopt;
    if (auto r = v->real()) return std::isfinite(*r) ? std::optional<double>(*r) : std::nullopt;
    if (auto i = v->integer()) return static_cast<double>(*i);
    if (auto b = v->boolean()) return *b ? 1.0 : 0.0;
    return std::nullopt;
}

// ---- Dispatch --------------------------------------------------------------------------------------------

void RemoteProxyServer::connectionDidReceiveObject(PeerLinkDataConnection& connection, const PlistValue& object) {
    PeerLinkServer::connectionDidReceiveObject(connection, object);
    const auto* request = object.dictionary();
    if (!request) return;
    if (auto shared = connectionFor(connection)) handleRequest(shared, *request);
}

void RemoteProxyServer::handleRequest(const ConnectionPtr& connection, const PlistDictionary& request) {
    const PlistValue* command = request.find("cmd");
    if (!command || !command->string()) return;
    const std::string& cmd = *command->string();
    if (cmd == "requestPermission") {
        const PlistValue* uuid = request.find("uuid");
        const PlistValue* name = request.find("name");
        // A client's UUID is a short text; anything longer is no identity to remember.
        if (uuid && uuid->string() && name && name->string() && !uuid->string()->empty() &&
            uuid->string()->size() <= kMaximumUUIDBytes) {
            noteAsked(connection);
            checkForPermission(connection, *name->string(), *uuid->string());
        }
    }
    // Nothing but the question for permission passes without it.
    if (!allowedConnections.count(connection)) return;
    if (cmd == "getDevice") {
        updateRemoteDevice();
        sendMainDeviceFull(connection);
    } else if (cmd == "registerMetering") {
        registerMetering(connection, request);
    } else if (cmd == "unregisterMetering") {
        meteringRegistrations.erase(connection);
    } else if (cmd == "TestCommand") {
        send(connection, PlistDictionary{{"response", "This is the reply to test!"}});
    } else {
        applySettingRequest(cmd, request);
    }
}

void RemoteProxyServer::registerMetering(const ConnectionPtr& connection, const PlistDictionary& request) {
    const auto port = RemoteRequestParameters::integer(request, "port");
    // A port no UDP socket can have, or a peer whose address is unknown, registers nothing.
    if (!port || *port < 1 || *port > 65535 || !connection || connection->peerHost.empty()) return;
    auto socket = std::make_shared<platform::UdpSocket>();
    socket->connect(connection->peerHost, static_cast<uint16_t>(*port));  // a failed connect still registers
    meteringRegistrations[connection] = MeteringRegistration{static_cast<unsigned>(*port), std::move(socket)};
}

// ---- Permission ------------------------------------------------------------------------------------------

platform::Duration RemoteProxyServer::delayInSec(double seconds) { return platform::seconds(seconds); }

void RemoteProxyServer::checkForPermission(const ConnectionPtr& connection, const std::string& name,
                                           const std::string& uuid) {
    if (checkingConnectionAlerts.count(connection)) return;
    if (auto remembered = platform::UserDefaults::standard().array(allowedDevicesKey)) {
        for (const auto& entry : *remembered) {
            if (entry.string() && *entry.string() == uuid) {
                allowConnection(connection, uuid);
                return;
            }
        }
    }
    auto window = makePermissionWindow(name);
    const auto& view = *window->dialogView;
    view.yesButton->setTarget(dialogActions_);
    view.yesButton->setAction(kAllowAction);
    view.noButton->setTarget(dialogActions_);
    view.noButton->setAction(kDenyAction);
    window->uuid = uuid;
    window->connection = connection;
    window->show();
    checkingConnectionAlerts[connection] = window;
}

std::string RemoteProxyServer::shownClientName(const std::string& name) {
    // Cut after kShownNameCharacters characters, never inside one, and marked as cut.
    size_t characters = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;
        if (characters++ == kShownNameCharacters) return name.substr(0, i) + "\xE2\x80\xA6";
    }
    return name;
}

std::shared_ptr<RemoteDialogWindow> RemoteProxyServer::makePermissionWindow(const std::string& clientName) {
    auto window = RemoteDialogWindow::make();
    window->setTitle("Zelmar Control Connecting");
    const auto& view = *window->dialogView;
    view.yesButton->setTitle("Allow");
    view.noButton->setTitle("Deny");
    view.textLabel->setStringValue("Allow an Zelmar Control connection from " + shownClientName(clientName) + "?");
    view.doNotShowButton->setHidden(true);
    return window;
}

void RemoteProxyServer::allowConnection(const ConnectionPtr& connection, const std::string& uuid) {
    if (connection && connections().count(connection) && !admit(connection)) {
        // As many clients as the server serves are admitted already.
        platform::diagnostics() << "Refusing client " << connection->peerHost << ": " << maximumConnections()
                  << " clients are connected already" << std::endl;
        denyConnection(connection);
        return;
    }
    allowedConnections.insert(connection);
    checkingConnectionAlerts.erase(connection);
    auto& defaults = platform::UserDefaults::standard();
    auto remembered = defaults.array(allowedDevicesKey);
    if (!remembered) {
        defaults.set(allowedDevicesKey, platform::PlistArray{uuid});
    } else {
        const bool known = std::any_of(remembered->begin(), remembered->end(),
                                       [&](const PlistValue& entry) { return entry.string() && *entry.string() == uuid; });
        if (!known) {
            // At most three are remembered: the oldest goes first.
            if (remembered->size() > 2) remembered->erase(remembered->begin());
            remembered->push_back(uuid);
            defaults.set(allowedDevicesKey, *remembered);
        }
    }
    send(connection, PlistDictionary{{"response", "allowConnection"}});
}

void RemoteProxyServer::denyConnection(const ConnectionPtr& connection) {
    allowedConnections.erase(connection);
    withdrawAdmission(connection);
    checkingConnectionAlerts.erase(connection);
    // A refused client gets no more meters either, also in its last second.
    meteringRegistrations.erase(connection);
    send(connection, PlistDictionary{{"response", "denyConnection"}});
    std::weak_ptr<PeerLinkDataConnection> weak = connection;
    platform::RunLoop::main().after(delayInSec(1.0), [weak] {
        if (auto c = weak.lock()) c->close();
    });
}

void RemoteProxyServer::answerPermission(appkit::Object* sender, bool allow) {
    auto* button = dynamic_cast<appkit::Button*>(sender);
    if (!button || !button->window()) return;
    auto window = std::dynamic_pointer_cast<RemoteDialogWindow>(button->window()->shared_from_this());
    if (!window) return;
    window->close();
    const auto connection = window->connection;
    if (allow) allowConnection(connection, window->uuid);
    else denyConnection(connection);
    checkingConnectionAlerts.erase(connection);
}

void RemoteProxyServer::allowConnectionCallback(appkit::Object* sender) { answerPermission(sender, true); }
void RemoteProxyServer::denyConnectionCallback(appkit::Object* sender) { answerPermission(sender, false); }

}  // namespace zelmar::network
