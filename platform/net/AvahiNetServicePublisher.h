#pragma once

#include <memory>

#include "platform/net/NetService.h"

namespace platform {

// Publishes services through the Avahi daemon (over the system D-Bus), driven by the main run
// loop. The client to the daemon is made on the first publish; when the daemon cannot be
// reached, each publish reports its failure to the service's delegate.
class AvahiNetServicePublisher final : public NetServicePublisher {
public:
    AvahiNetServicePublisher();
    ~AvahiNetServicePublisher() override;

    std::shared_ptr<NetService> makeService(const std::string& domain, const std::string& type,
                                            const std::string& name, int port) override;

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform
