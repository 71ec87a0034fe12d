// zelmar-driver-sim: the driver started on a simulated unit, with a user client that opens it,
// starts the hardware and prints what a client sees, live: the registry properties, the time
// stamps, the meters and every notification from the unit's PSoC. Runs until interrupted.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <variant>

#include "driver/ZelmarModelDevices.h"
#include "driver/ZelmarTBTUserClient.h"
#include "platform/foundation/CheckedNumber.h"
#include "driver/sim/DriverSimCommandLine.h"
#include "platform/foundation/ProgramStart.h"
#include "platform/foundation/QuitOnSignal.h"
#include "platform/iokit/IOKitEnvironment.h"
#include "platform/iokit/IOUserClient.h"
#include "emulator/pcie/SimulatedPCIeUnit.h"
#include "platform/runloop/RunLoop.h"

using namespace platform;

namespace {

std::string describe(const OSPropertyValue& v) {
    if (auto* s = std::get_if<std::string>(&v)) return "\"" + *s + "\"";
    const auto& n = std::get<OSNumber>(v);
    char text[64];
    std::snprintf(text, sizeof text, "%" PRIu64 " (0x%" PRIx64 ", %u-bit)", n.value, n.value, n.bits);
    return text;
}

void printProperties(const char* title, const IORegistryEntry& entry) {
    std::printf("%s\n", title);
    for (const auto& [key, value] : entry.properties()) std::printf("  %-28s %s\n", key.c_str(), describe(value).c_str());
}

void printNotification(const std::vector<uint8_t>& message) {
    if (message.size() != com_zelmarworks_FacChoUserClient::kNotificationMessageSize) {
        std::printf("notification: unexpected size %zu\n", message.size());
        return;
    }
    Chorale2DriverCommandPacket p;
    std::memcpy(&p, message.data() + sizeof(mach_msg_header_t), sizeof p);
    std::printf("notification: command %u  param1 %u  param2 %u  param3 %u  length %u  data", p.command, p.param1,
                p.param2, p.param3, p.length);
    for (unsigned i = 0; i < p.length && i < 16; ++i) std::printf(" %02x", p.data[i]);
    std::printf(p.length > 16 ? " ...\n" : "\n");
}

Chorale2DriverCommandPacket setting(uint8_t p1, uint8_t p2, uint8_t value) {
    Chorale2DriverCommandPacket p{};
    p.command = 1;
    p.param1 = p1;
    p.param2 = p2;
    p.length = 1;
    p.data[0] = value;
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    zelmar::driversim::Options options;
    platform::ProgramStart start = zelmar::driversim::driverSimStart(options);
    if (auto exit = start.parse(argc, argv)) return *exit;
    // SIGINT, SIGTERM and SIGHUP stop the driver the ordinary way, through the run loop (a
    // signalfd): blocked before the driver's threads start, so that every thread inherits the
    // block and one that comes during the start waits for the loop.
    const sigset_t signals = platform::blockQuitSignals();
    const uint32_t depth = options.depth;
    const double seconds = options.seconds;
    const auto model = emulator::SimulatedUnitModel::named(options.modelName);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    KernelLog::shared().setEcho(stderr);

    // The unit on the bus, and the driver matched to it.
    auto unit = std::make_shared<emulator::SimulatedPCIeUnit>(*model);
    unit->setAccessLogging(false);
    auto pci = IOPCIDevice::withFunction(unit);
    auto device = ZelmarStartDriver(pci.get());
    if (!device) {
        std::fprintf(stderr, "zelmar-driver-sim: the driver did not start on the %s\n", model->name.c_str());
        return 1;
    }
    printProperties("PCI device:", *pci);
    printProperties("Driver registry properties:", *device);

    // A client, as the audio server plug-in would be.
    std::unique_ptr<IOConnection> connection;
    IOReturn r = IOConnection::open(device, IOTask{TaskCredential::current(), "zelmar-driver-sim"}, 0, &connection);
    if (r != kIOReturnSuccess) {
        std::fprintf(stderr, "zelmar-driver-sim: cannot connect to the driver: %s%s\n", ioReturnName(r),
                     r == kIOReturnNotPrivileged ? " (administrator rights are needed)" : "");
        device->stop(pci.get());
        return 1;
    }
    auto port = std::make_shared<MachPort>();
    connection->setNotificationPort(0, port, 0);
    std::shared_ptr<IOMemoryMap> maps[4];
    const char* names[4] = {"playback", "record", "time stamp", "meters"};
    for (uint32_t type = 0; type < 4; ++type) {
        r = connection->mapMemory(type, 0, &maps[type]);
        if (r == kIOReturnSuccess) std::printf("mapped %-10s %8" PRIu64 " bytes\n", names[type], maps[type]->getLength());
        else std::printf("mapped %-10s failed: %s\n", names[type], ioReturnName(r));
    }
    r = connection->callStructMethod(0, nullptr, 0, nullptr, nullptr);
    if (r != kIOReturnSuccess) {
        std::fprintf(stderr, "zelmar-driver-sim: Open failed: %s\n", ioReturnName(r));
        return 1;
    }
    r = connection->callStructMethod(2, &depth, sizeof depth, nullptr, nullptr);
    std::printf("StartHardware(%u): %s\n", depth, ioReturnName(r));
    // A few settings, and a request for every setting: the unit answers each as a notification.
    for (uint8_t channel = 0; channel < 3; ++channel) {
        auto p = setting(1, channel, static_cast<uint8_t>(20 + channel));
        connection->callStructMethod(4, &p, sizeof p, nullptr, nullptr);
    }
    Chorale2DriverCommandPacket all{};
    all.command = 4;
    connection->callStructMethod(4, &all, sizeof all, nullptr, nullptr);

    RunLoop& loop = RunLoop::main();
    const int sfd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    auto watcher = loop.watch(sfd, FdWatcher::Readable, [&](unsigned) {
        signalfd_siginfo info;
        while (read(sfd, &info, sizeof info) == sizeof info) {}
        loop.stop();
    });

    // Notifications as they arrive, the time stamp and meters twice a second, and a front-panel
    // knob on the unit turned now and then.
    auto drain = loop.addTimer(milliseconds(20), true, [&] {
        while (auto m = port->receive()) printNotification(*m);
    });
    auto status = loop.addTimer(milliseconds(500), true, [&] {
        Chorale2DriverTimeStamp stamp{};
        if (maps[2]) std::memcpy(&stamp, maps[2]->getVirtualAddress(), sizeof stamp);
        uint32_t meterUpdates = 0;
        uint16_t firstMeter = 0;
        if (maps[3]) {
            std::memcpy(&meterUpdates, maps[3]->getVirtualAddress(), 4);
            std::memcpy(&firstMeter, static_cast<uint8_t*>(maps[3]->getVirtualAddress()) + 4, 2);
        }
        std::printf("time stamp: sample time %" PRIu64 "  host time %.6f s  |  meter updates %u  meter 0 = %u\n",
                    stamp.sampleTime, static_cast<double>(stamp.hostTime) / 1e9, meterUpdates, firstMeter);
    });
    uint8_t knob = 0;
    auto panel = loop.addTimer(milliseconds(1500), true, [&] { unit->changeSettingOnUnit(2, 0, knob += 5); });
    std::shared_ptr<Timer> deadline;
    if (seconds > 0) deadline = loop.after(platform::seconds(seconds), [&] { loop.stop(); });

    std::printf("running; interrupt to stop\n");
    loop.run();

    drain->cancel();
    status->cancel();
    panel->cancel();
    watcher->cancel();
    close(sfd);
    std::printf("stopping\n");
    connection->callStructMethod(3, nullptr, 0, nullptr, nullptr);
    connection->callStructMethod(1, nullptr, 0, nullptr, nullptr);
    connection->close();
    while (auto m = port->receive()) printNotification(*m);
    for (auto& m : maps) m.reset();
    device->stop(pci.get());
    return 0;
}
