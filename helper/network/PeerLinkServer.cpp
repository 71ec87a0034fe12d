/*
 * Accepts TCP connections on the main run loop, advertises the port as a Bonjour service and
 * tracks each connection until it closes. start() binds the sockets and publishes; the accept
 * handler leads to _acceptConnection(), which registers the connection and, under admission
 * limits, also queues it in _waiting. noteAsked() marks it in _asked while it still waits, and
 * admit() moves it to _admitted. Objects and closes come back through the connection delegate
 * methods, which find the connection in _connections and pass the event to the server's own
 * delegate. While the server listens, a change in the connection count or the limits has to reach
 * updateAccepting().
 */
#include "helper/network/PeerLinkServer.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>

#include "platform/foundation/Diagnostics.h"

namespace zelmar::network {

std::shared_ptr<PeerLinkServer> PeerLinkServer::create(const std::string& bonjourType) {
    if (bonjourType.empty()) return nullptr;
    return std::shared_ptr<PeerLinkServer>(new PeerLinkServer(bonjourType));
}

PeerLinkServer::PeerLinkServer(std::string bonjourType) : _bonjourType(std::move(bonjourType)) {}

PeerLinkServer::~PeerLinkServer() {
    platform::diagnosticLine("Bonjour server dealloc");
    // No shared pointer to the server is left at this point, so the connections' weak delegate
    // links no longer lock and their closes do not come back here. stop() therefore has to empty
    // the sets itself.
    _delegate.reset();
    stop();
}

bool PeerLinkServer::start() {
    if (_ipv4socket || _ipv6socket) return false;  // started already
    std::weak_ptr<PeerLinkServer> weak = weak_from_this();
    // The handler holds the server weakly, so a listening socket does not keep it alive. The
    // descriptor belongs to the handler once accepted: with the server gone it must be closed here
    // or it would leak.
    auto accept = [weak](int fd, const sockaddr_storage& peer) {
        auto self = weak.lock();
        if (!self) {
            ::close(fd);
            return;
        }
        auto [host, port] = platform::hostAndPort(peer);
        platform::diagnosticLine(std::string("Accepting ") + (peer.ss_family == AF_INET6 ? "IPv6" : "IPv4") + " connection from " +
            host.value_or("(null)") + " on port " + std::to_string(port));
        self->_acceptConnection(fd, host.value_or(""), port);
    };
    _ipv4socket = platform::ListeningSocket::create(AF_INET, accept);
    // Made last, because the check that follows reads errno, which another call in between could
    // overwrite.
    _ipv6socket = platform::ListeningSocket::create(AF_INET6, accept);
    // A machine without IPv6 still serves: the IPv6 socket is given up right after binding anyway.
    const bool noIPv6 = !_ipv6socket && errno == EAFNOSUPPORT;
    if (!_ipv4socket || (!_ipv6socket && !noIPv6)) {
        stop();
        return false;
    }
    _ipv4socket->setReuseAddress(true);
    if (_ipv6socket) _ipv6socket->setReuseAddress(true);

    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(_loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    // Port 0 lets the system pick a free port; boundAddress() below tells which one it picked.
    v4.sin_port = 0;
    if (!_ipv4socket->bindAndListen(reinterpret_cast<sockaddr*>(&v4), sizeof v4)) {
        stop();
        return false;
    }
    auto bound = _ipv4socket->boundAddress();
    if (!bound || bound->ss_family != AF_INET) {
        stop();
        return false;
    }
    _port = ntohs(reinterpret_cast<const sockaddr_in*>(&*bound)->sin_port);

    if (_ipv6socket) {
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = _loopbackOnly ? in6addr_loopback : in6addr_any;
        // IPv6 is bound to the port IPv4 was given, so a number already taken there makes start()
        // fail, even though this socket is dropped after a successful bind.
        v6.sin6_port = htons(_port);
        if (!_ipv6socket->bindAndListen(reinterpret_cast<sockaddr*>(&v6), sizeof v6)) {
            stop();
            return false;
        }
    }
    _ipv4socket->scheduleInRunLoop(platform::RunLoop::main(), platform::TimerModes::Common);
    // Only the IPv4 socket accepts connections.
    if (_ipv6socket) _ipv6socket->invalidate();
    _ipv6socket.reset();
    // Published last, when _port is known and the IPv4 socket is listening.
    publish();
    return true;
}

void PeerLinkServer::publish() {
    _service = platform::NetServicePublisher::current().makeService("", _bonjourType, "", _port);
    platform::NetService::Delegate d;
    d.didPublish = [](platform::NetService& s) { platform::diagnosticLine("My name: " + s.name() + " port: " + std::to_string(s.port())); };
    d.didNotPublish = [](platform::NetService&, const std::string& error) { platform::diagnosticLine("Error publishing: " + error); };
    d.didStop = [](platform::NetService&) { platform::diagnosticLine("Bonjour Service shut down"); };
    _service->setDelegate(std::move(d));
    // The stored record goes on the service before publish(), so the first announcement carries
    // it. A record that cannot be encoded is left out and the service is published without it.
    if (_TXTRecord) {
        if (auto data = platform::dataFromTXTRecordDictionary(*_TXTRecord)) _service->setTXTRecordData(*data);
    }
    _service->publish();
}

void PeerLinkServer::stop() {
    if (_service) {
        _service->stop();
        _service.reset();
    }
    // Iterates over a copy: close() calls back into connectionDidClose(), which erases from
    // _connections and would invalidate the iterator.
    auto connections = _connections;
    for (const auto& c : connections) c->close();
    _connections.clear();
    _waiting.clear();
    _asked.clear();
    _admitted.clear();
    if (_ipv4socket) _ipv4socket->invalidate();
    if (_ipv6socket) _ipv6socket->invalidate();
    // With both sockets reset, start() no longer counts the server as started and can be called
    // again.
    _ipv4socket.reset();
    _ipv6socket.reset();
}

void PeerLinkServer::_acceptConnection(int fd, const std::string& host, unsigned port) {
    auto connection = PeerLinkDataConnection::initWithNativeSocketHandle(fd);
    if (!connection) return;
    connection->setDelegate(std::static_pointer_cast<PeerLinkDataConnectionDelegate>(shared_from_this()));
    connection->peerHost = host;
    connection->peerPort = port;
    // Has to precede open(), which arms the idle timer from this value.
    connection->setIdleTimeout(_idleTimeout);
    connection->open();
    _connections.insert(connection);
    if (_admissionLimits) {
        connection->setReceiveLimits(PeerLinkDataConnection::ReceiveLimits{_admissionLimits->maximumMessageBytes,
                                                                           _admissionLimits->byteBudget});
        char deadline[32];
        // "%g" keeps the text short: a deadline of 5.0 reads "5", where std::to_string would give
        // "5.000000".
        std::snprintf(deadline, sizeof deadline, "%g", _admissionLimits->askDeadline);
        connection->setDeadline(_admissionLimits->askDeadline,
                                std::string("it did not ask to be admitted within ") + deadline + " s");
        // The newcomer is among the connections already, so the server never looks empty (and
        // winds nothing down) while the one it replaces closes.
        makeRoomFor(*connection);
        // Joins the queue only after room was made, so makeRoomFor() counts the others alone. With
        // maximumWaiting at 8 and 8 waiting, it goes down to 7 and the newcomer makes 8 again.
        _waiting.push_back(connection);
        // Only sets the flag; the updateAccepting() call below is what pauses the socket.
        holdAcceptingIfWaitingUnheard();
    }
    updateAccepting();
    if (auto d = delegate()) d->bonjourServerDidAcceptConnection(*this, connection);
}

void PeerLinkServer::makeRoomFor(const PeerLinkDataConnection& connection) {
    const auto& limits = *_admissionLimits;
    // By value: closing takes the connection out of _waiting, where a reference would point.
    // What it sent is read first, once: a question that has arrived counts (and may admit it), and
    // the choice is made again.
    std::set<std::shared_ptr<PeerLinkDataConnection>> read;
    auto closeOne = [this, &read](std::shared_ptr<PeerLinkDataConnection> old, const char* why) {
        // The first choice of a connection only reads from it, the second closes it. Each pass
        // thus either adds to `read` or shortens _waiting, so the loops below end.
        if (read.insert(old).second) {
            old->takeInWhatArrived();
            return;
        }
        platform::diagnosticLine("Closing connection from " + old->peerHost + " port " + std::to_string(old->peerPort) + ": " + why);
        old->close();
        forget(old);  // also when the close did not come back to this server
    };
    // The same address: the newest connection stands for it (a client that reconnects, or one
    // stranger holding its one place).
    for (;;) {
        // Collected anew in each pass, since reading or closing may have changed _waiting. With a
        // limit of 1 and one connection from this address, the first pass reads it, the second
        // closes it unless it was admitted meanwhile, and the third finds none.
        std::vector<std::shared_ptr<PeerLinkDataConnection>> sameHost;
        for (const auto& c : _waiting)
            if (c->peerHost == connection.peerHost) sameHost.push_back(c);
        if (sameHost.empty() || sameHost.size() < std::max<size_t>(limits.maximumWaitingPerHost, 1)) break;
        closeOne(sameHost.front(), "a newer connection from the same address");
    }
    while (!_waiting.empty() && _waiting.size() >= std::max<size_t>(limits.maximumWaiting, 1)) {
        // _waiting is in order of arrival, so this finds the oldest that has not asked. With A
        // (asked), B and C waiting, B is read first; if that makes it ask, the next pass picks C.
        auto victim = std::find_if(_waiting.begin(), _waiting.end(), [this](const auto& c) { return !_asked.count(c); });
        closeOne(victim != _waiting.end() ? *victim : _waiting.front(), "too many connections waiting to be admitted");
    }
}

void PeerLinkServer::holdAcceptingIfWaitingUnheard() {
    const size_t places = std::max<size_t>(_admissionLimits->maximumWaiting, 1);
    // The flag also keeps a second task from being posted while one is pending.
    if (_acceptingHeldThisTurn || _waiting.size() < places) return;
    if (std::any_of(_waiting.begin(), _waiting.end(), [](const auto& c) { return c->isOpen(); })) return;
    // Posted work runs at the start of the next turn, before the sockets are looked at: these
    // connections are open by then, and their questions are read before any of them is closed.
    _acceptingHeldThisTurn = true;
    std::weak_ptr<PeerLinkServer> weak = weak_from_this();
    platform::RunLoop::main().post([weak] {
        if (auto self = weak.lock()) {
            // Cleared before updateAccepting(), which reads it and would otherwise keep the socket
            // paused.
            self->_acceptingHeldThisTurn = false;
            self->updateAccepting();
        }
    });
}

// Leaves _connections alone. Erasing what is absent does nothing, so closeOne may call this again
// after connectionDidClose() already did.
void PeerLinkServer::forget(const std::shared_ptr<PeerLinkDataConnection>& connection) {
    _waiting.erase(std::remove(_waiting.begin(), _waiting.end(), connection), _waiting.end());
    _asked.erase(connection);
    _admitted.erase(connection);
}

void PeerLinkServer::setAdmissionLimits(std::optional<AdmissionLimits> limits) {
    _admissionLimits = limits;
    // Whether limits are set decides if the cap on _connections pauses accepting, so the pause is
    // worked out anew.
    updateAccepting();
}

void PeerLinkServer::noteAsked(const std::shared_ptr<PeerLinkDataConnection>& connection) {
    if (!connection || !_connections.count(connection) || _admitted.count(connection)) return;
    connection->setDeadline(std::nullopt);
    // It stays in _waiting and keeps its place, but makeRoomFor() now prefers those that have not
    // asked when the total is reached.
    _asked.insert(connection);
}

bool PeerLinkServer::admit(const std::shared_ptr<PeerLinkDataConnection>& connection) {
    if (!connection || !_connections.count(connection)) return false;
    // Tested before the cap, so repeating the call for an admitted connection succeeds even when
    // all places are taken.
    if (_admitted.count(connection)) return true;
    if (_admitted.size() >= _maximumConnections) return false;
    _waiting.erase(std::remove(_waiting.begin(), _waiting.end(), connection), _waiting.end());
    _asked.erase(connection);
    _admitted.insert(connection);
    connection->setDeadline(std::nullopt);
    connection->setReceiveLimits(std::nullopt);
    return true;
}

void PeerLinkServer::withdrawAdmission(const std::shared_ptr<PeerLinkDataConnection>& connection) {
    // The erase runs first, so the admitted place is freed even when no limits are set. A null or
    // unadmitted connection erases nothing and ends here.
    if (!_admitted.erase(connection) || !_admissionLimits) return;
    // Setting the limits restarts the byte count, so what was received while admitted does not use
    // up the budget.
    connection->setReceiveLimits(PeerLinkDataConnection::ReceiveLimits{_admissionLimits->maximumMessageBytes,
                                                                       _admissionLimits->byteBudget});
}

void PeerLinkServer::setMaximumConnections(size_t count) {
    _maximumConnections = std::max<size_t>(count, 1);
    updateAccepting();
}

// Without limits and with a cap of 32, the 32nd connection pauses accepting; when one closes,
// connectionDidClose() brings the count to 31 and accepting resumes.
void PeerLinkServer::updateAccepting() {
    // Under admission limits every newcomer is answered at once (taken in, or a waiting one
    // closed for it), at the latest in the next turn; the admitted ones are capped where they are
    // admitted.
    if (_ipv4socket)
        _ipv4socket->setAcceptingPaused(_acceptingHeldThisTurn || (!_admissionLimits && _connections.size() >= _maximumConnections));
}

void PeerLinkServer::broadcastObject(const platform::PlistValue& object) {
    // A copy again: sendObject() closes a connection whose output queue would pass its cap, which
    // erases it from _connections. A failed send is logged and the rest still get the object.
    auto connections = _connections;
    for (const auto& c : connections) {
        PeerLinkError error;
        if (!c->sendObject(object, &error)) platform::diagnosticLine(error.localizedDescription);
    }
}

void PeerLinkServer::setTXTRecord(std::optional<platform::PlistDictionary> record) {
    _TXTRecord = std::move(record);
    if (_service) {
        // Clearing the record sends empty data, which replaces the published one. If encoding
        // fails, the published data stays as it was.
        auto data = _TXTRecord ? platform::dataFromTXTRecordDictionary(*_TXTRecord) : platform::Bytes{};
        if (data) _service->setTXTRecordData(*data);
    }
}

// Turns the plain reference from a delegate call into the shared pointer the sets are keyed by;
// null when the connection is no longer kept.
std::shared_ptr<PeerLinkDataConnection> PeerLinkServer::connectionFor(PeerLinkDataConnection& connection) const {
    for (const auto& c : _connections)
        if (c.get() == &connection) return c;
    return nullptr;
}

void PeerLinkServer::connectionDidReceiveObject(PeerLinkDataConnection& connection, const platform::PlistValue& object) {
    auto shared = connectionFor(connection);
    if (!shared) return;
    if (auto d = delegate()) d->bonjourServerDidReceiveObject(*this, object, shared);
}

void PeerLinkServer::connectionDidClose(PeerLinkDataConnection& connection) {
    // This shared pointer keeps the connection alive after the erase below, until the delegate has
    // been told.
    auto shared = connectionFor(connection);
    if (!shared) return;
    _connections.erase(shared);
    forget(shared);
    // Runs after the erase, because it compares the size of _connections with the cap.
    updateAccepting();
    if (auto d = delegate()) d->bonjourServerDidCloseConnection(*this, shared);
}

}  // namespace zelmar::network
