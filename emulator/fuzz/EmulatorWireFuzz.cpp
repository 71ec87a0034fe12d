// What a client of the shared emulated audio server sends: any bytes on its socket, read by the
// server as zelmar-emulator runs it. One server and emulator serve every input (making them takes
// far longer than a run), each input on a new connection. The first byte says whether a
// proper greeting goes first; the rest is sent as it stands (length-prefixed messages, or not)
// while the replies are read, then the client ends its side. The server must get through it
// and drop the client without a crash, a leak or a hang.
#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "emulator/Emulator.h"
#include "emulator/Scenario.h"
#include "emulator/server/EmulatorServer.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/AudioServerWire.h"
#include "platform/foundation/fuzz/FuzzSupport.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

using namespace platform;
using zelmar::emulator::Emulator;
using zelmar::emulator::EmulatorServer;

namespace {

struct Server {
    RunLoop loop{Clock::real(), "fuzz-server"};
    AudioHardware hardware;
    std::shared_ptr<Emulator> emulator;
    std::unique_ptr<EmulatorServer> server;
};
Server* shared = nullptr;
std::filesystem::path folder;
Bytes hello;

int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelmar::fuzz::prepareEnvironment();
    folder = std::filesystem::temp_directory_path() / ("zelmar-fuzz-wire-" + std::to_string(getpid()));
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    });
    AudioServerMessage greeting;
    greeting.type = AudioServerMessageType::Hello;
    greeting.id = 1;
    greeting.object = kAudioServerWireMagic;
    greeting.size = kAudioServerWireVersion;
    hello = *encodeAudioServerMessage(greeting, PropertyListSerialization::Format::XML);

    shared = new Server;
    shared->emulator = Emulator::create(*zelmar::emulator::Scenario::parse("Chorale2+FacetC,FacetA"), shared->loop,
                                        true, shared->hardware);
    shared->server = std::make_unique<EmulatorServer>(shared->emulator, shared->hardware, shared->loop);
    std::string error;
    if (!shared->server->listen((folder / "emulator.sock").string(), &error)) {
        std::fprintf(stderr, "cannot listen: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Bytes out;
    if (data[0] & 1) out = hello;
    out.insert(out.end(), data + 1, data + size);

    EmulatorServer& server = *shared->server;
    const int fd = connectTo(server.path());
    size_t sent = 0;
    bool ended = false;
    bool closed = false;
    uint8_t replies[65536];
    // Writes what the socket takes and reads what came back, until the server let the client go.
    const bool dropped = shared->loop.runUntil(
        [&] {
            while (sent < out.size()) {
                const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            if (sent == out.size() && !ended) {
                ::shutdown(fd, SHUT_WR);
                ended = true;
            }
            ssize_t n;
            while ((n = ::recv(fd, replies, sizeof replies, 0)) > 0) {
            }
            // The server closed its side: it let the client go.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) closed = true;
            return closed && server.clientCount() == 0;
        },
        seconds(5));
    ::close(fd);
    if (!dropped) {
        std::fprintf(stderr, "the server still holds a client whose input ended\n");
        std::abort();
    }
    return 0;
}
