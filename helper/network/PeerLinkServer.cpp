#include "helper/network/PeerLinkServer.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>

#include "platform/foundation/Diagnostics.h"

namespace zelmar::network {

namespace {
void log(const std::string& line) { platform::diagnostics() << line << std::endl; }
}  // namespace

std::shared_ptr<PeerLinkServer> PeerLinkServer::create(const std::string& bonjourType) {
    if (bonjourType.empty()) return nullptr;
    return std::shared_ptr<PeerLinkServer>(new PeerLinkServer(bonjourType));
}

PeerLinkServer::PeerLinkServer(std::string bonjourType) : _bonjourType(std::move(bonjourType)) {}

PeerLinkServer::~PeerLinkServer() {
    log("Bonjour server dealloc");
    _delegate.reset();
    stop();
}

bool PeerLinkServer::start() {
    if (_ipv4socket || _ipv6socket) return false;  // started already
    std::weak_ptr<PeerLinkServer> weak = weak_from_this();
    auto accept = [weak](int fd, const sockaddr_storage& peer) {
        auto self = weak.lock();
        if (!self) {
            ::close(fd);
            return;
        }
        auto [host, port] = platform::hostAndPort(peer);
        log(std::string("Accepting ") + (peer.ss_family == AF_INET6 ? "IPv6" : "IPv4") + " connection from " +
            host.value_or("(null)") + " on port " + std::to_string(port));
        self->_acceptConnection(fd, host.value_or(""), port);
    };
    _ipv4socket = platform::ListeningSocket::create(AF_INET, accept);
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
    publish();
    return true;
}

void PeerLinkServer::publish() {
    _service = platform::NetServicePublisher::current().makeService("", _bonjourType, "", _port);
    platform::NetService::Delegate d;
    d.didPublish = [](platform::NetService& s) { log("My name: " + s.name() + " port: " + std::to_string(s.port())); };
    d.didNotPublish = [](platform::NetService&, const std::string& error) { log("Error publishing: " + error); };
    d.didStop = [](platform::NetService&) { log("Bonjour Service shut down"); };
    _service->setDelegate(std::move(d));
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
    auto connections = _connections;
    for (const auto& c : connections) c->close();
    _connections.clear();
    if (_ipv4socket) _ipv4socket->invalidate();
    if (_ipv6socket) _ipv6socket->invalidate();
    _ipv4socket.reset();
    _ipv6socket.reset();
}

void PeerLinkServer::_acceptConnection(int fd, const std::string& host, unsigned port) {
    auto connection = PeerLinkDataConnection::initWithNativeSocketHandle(fd);
    if (!connection) return;
    connection->setDelegate(std::static_pointer_cast<PeerLinkDataConnectionDelegate>(shared_from_this()));
    connection->peerHost = host;
    connection->peerPort = port;
    connection->setIdleTimeout(_idleTimeout);
    connection->open();
    _connections.insert(connection);
    updateAccepting();
    if (auto d = delegate()) d->bonjourServerDidAcceptConnection(*this, connection);
}

void PeerLinkServer::setMaximumConnections(size_t count) {
    _maximumConnections = std::max<size_t>(count, 1);
    updateAccepting();
}

void PeerLinkServer::updateAccepting() {
    if (_ipv4socket) _ipv4socket->setAcceptingPaused(_connections.size() >= _maximumConnections);
}

void PeerLinkServer::broadcastObject(const platform::PlistValue& object) {
    auto connections = _connections;
    for (const auto& c : connections) {
        PeerLinkError error;
        if (!c->sendObject(object, &error)) log(error.localizedDescription);
    }
}

void PeerLinkServer::setTXTRecord(std::optional<platform::PlistDictionary> record) {
    _TXTRecord = std::move(record);
    if (_service) {
        auto data = _TXTRecord ? platform::dataFromTXTRecordDictionary(*_TXTRecord) : platform::Bytes{};
        if (data) _service->setTXTRecordData(*data);
    }
}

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
    auto shared = connectionFor(connection);
    if (!shared) return;
    _connections.erase(shared);
    updateAccepting();
    if (auto d = delegate()) d->bonjourServerDidCloseConnection(*this, shared);
}

}  // namespace zelmar::network
