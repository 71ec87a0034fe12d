// The meter stream: one MessagePack packet per meter refresh, the same bytes to every client
// that registered a UDP port.

#include "device-model/AudioDevice.h"
#include "helper/network/MessagePackWriter.h"
#include "helper/network/RemoteProxyServer.h"

namespace zelmar::network {

namespace {

// Ties one meter list of a device to the three keys its values travel under. The pointer refers
// into the device, so a group must not outlive it.
struct OutputGroup {
    const std::optional<MeterList>* meters;
    const char *level, *peak, *over;
};

// The groups of a device that carry left and right meter data.
std::vector<OutputGroup> groupsWithData(const AudioDevice& device) {
    // The order here is the order in which the groups appear in the packet.
    const OutputGroup all[] = {{&device._mainOutMetering, "mol", "mop", "moo"},
                               {&device._hp1MonitorMetering, "h1l", "h1p", "h1o"},
                               {&device._hp2MonitorMetering, "h2l", "h2p", "h2o"},
                               {&device._altOutMetering, "al", "ap", "ao"}};
    std::vector<OutputGroup> present;
    // meterPacket reads elements 0 and 1 without a check, so a missing list or one with fewer than
    // two meters has to be dropped here.
    for (const auto& group : all)
        if (*group.meters && (*group.meters)->size() >= 2) present.push_back(group);
    return present;
}

// The flag is sent as a float, like level and peak, so each meter value in the packet has the same
// type.
float overValue(const AudioChannelMeterData& meter) { return meter.over() ? 1.0f : 0.0f; }

}  // namespace

// MessagePack puts the element count in front of a map or array, so each count written here must
// match exactly what follows; otherwise a reader misinterprets the rest of the packet. The three
// top-level keys are "c", "outs" and "ins".
platform::Bytes RemoteProxyServer::meterPacket(const DeviceList& devices) {
    MessagePackWriter packet;
    packet.map(3);
    packet.string("c");
    packet.string("m");

    packet.string("outs");
    packet.array(devices.size());
    for (size_t n = 0; n < devices.size(); ++n) {
        // The groups are gathered first because the map size depends on them: one pair for "i" and
        // three per group, so a device with main and HP1 data announces 1 + 3 * 2 = 7 pairs.
        const auto groups = groupsWithData(*devices[n]);
        packet.map(1 + 3 * groups.size());
        packet.string("i");
        packet.unsignedInteger(n);
        for (const auto& group : groups) {
            const auto& left = (**group.meters)[0];
            const auto& right = (**group.meters)[1];
            packet.string(group.level);
            packet.array(2);
            packet.float32(static_cast<float>(left.level()));
            packet.float32(static_cast<float>(right.level()));
            packet.string(group.peak);
            packet.array(2);
            packet.float32(static_cast<float>(left.peak()));
            packet.float32(static_cast<float>(right.peak()));
            packet.string(group.over);
            packet.array(2);
            packet.float32(overValue(left));
            packet.float32(overValue(right));
        }
    }

    packet.string("ins");
    // Collected before writing since the array count comes first. The position kept is the one in
    // the full mixer list, so analog channels at 0 and 2 with a digital one at 1 are sent as 0 and
    // 2, the same numbering that updateRemoteDeviceInput stores as `mixIndex`.
    std::vector<std::pair<size_t, std::shared_ptr<AudioInputChannel>>> analog;
    // Only the first device supplies input meters, and front() on an empty list would be
    // undefined.
    if (!devices.empty()) {
        const auto channels = devices.front()->mixerChannels();
        for (size_t j = 0; j < channels.size(); ++j)
            if (channels[j] && channels[j]->hardwareType == HardwareChannelType::isAnalog) analog.emplace_back(j, channels[j]);
    }
    packet.array(analog.size());
    for (const auto& [position, channel] : analog) {
        const auto& meter = channel->metering();
        packet.map(4);
        packet.string("i");
        packet.unsignedInteger(position);
        packet.string("l");
        packet.float32(static_cast<float>(meter.level()));
        packet.string("p");
        packet.float32(static_cast<float>(meter.peak()));
        packet.string("o");
        packet.float32(overValue(meter));
    }
    return packet.take();
}

void RemoteProxyServer::sendMetering() {
    // Checked first so that no packet is built when nobody is registered or there is nothing to
    // measure.
    if (meteringRegistrations.empty() || ourDevices.empty()) return;
    // Built once, outside the loop, because its content does not depend on the client; a
    // registration without a socket is passed over.
    const platform::Bytes packet = meterPacket(ourDevices);
    for (const auto& [connection, registration] : meteringRegistrations)
        if (registration.udpSocket) registration.udpSocket->send(packet);
}

}  // namespace zelmar::network
