// remote-load-test: puts the probe's echo server under hostile load on 127.0.0.1 and checks that
// it holds. Hundreds of connections at once: some never read what they are sent, some start a
// large message and never finish it, the rest say nothing. Meanwhile one well-behaved client
// asks and is answered every 50 ms. Checked: every question of the well-behaved client is
// answered, the server's peak memory stays under a cap, and once the load is gone its CPU use
// falls back to idle.
//
//   remote-load-test PROBE [--connections N] [--seconds S] [--memory-cap-mb M] [--fd-limit N]
//
// With --fd-limit the server runs with that many descriptors at most and a connection cap above
// it, so it meets the descriptor limit itself. The waits for an answer and for the load to go
// and the server's idle limit (2 s) stretch by the run's time factor (ZELMAR_TEST_TIME_SCALE, 1
// unless set): on a loaded machine the well-behaved client's question may wait for the CPU, not for
// the server. LOAD_DEBUG=1 tells each unanswered question and the server's own log.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The run's time factor: a number above 0, or 1.
double timeScale() {
    const char* text = std::getenv("ZELMAR_TEST_TIME_SCALE");
    const double scale = text ? std::atof(text) : 1.0;
    return scale > 0 ? scale : 1.0;
}

// `seconds` stretched by the run's time factor.
Clock::duration scaled(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds * timeScale()));
}

struct Options {
    std::string probe;
    int connections = 500;
    double seconds = 3.0;
    long memoryCapMB = 160;
    int fdLimit = 0;
};

std::string frame(const std::string& json) {
    return "PUT\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(json.size()) + "\r\n\r\n" + json;
}

// The server under test, started with its standard output on a pipe that a thread drains,
// counting the "accepted" and "closed" lines.
struct Server {
    pid_t pid = -1;
    int out = -1;
    uint16_t port = 0;
    std::atomic<long> accepted{0}, closed{0};
    std::thread reader;

    bool start(const Options& o) {
        int pipefd[2];
        if (pipe2(pipefd, O_CLOEXEC) != 0) return false;
        // The idle limit is a deadline of the run like the others: on a loaded machine the
        // well-behaved client may wait for a core longer than 2 s between two questions (making
        // the load's connections), and the server would rightly close it as idle.
        char idle[32];
        std::snprintf(idle, sizeof idle, "%g", 2 * timeScale());
        std::vector<std::string> args{o.probe, "--serve", "--wait", "120", "--idle-timeout", idle};
        if (std::getenv("LOAD_DEBUG")) args.push_back("--verbose");
        if (o.fdLimit > 0) {
            args.push_back("--max-connections");
            args.push_back(std::to_string(o.connections * 2));
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            dup2(pipefd[1], STDOUT_FILENO);
            // In a sanitizer build, freed memory is held back for a while to catch late uses; a
            // small hold keeps the peak a figure of the server rather than of that hold.
            std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
            asan += std::string(asan.empty() ? "" : ":") + "quarantine_size_mb=16";
            setenv("ASAN_OPTIONS", asan.c_str(), 1);
            if (o.fdLimit > 0) {
                // With no descriptor free, the undefined-behaviour checker cannot check a type it
                // meets for the first time (it needs a pipe for that) and reports a false "invalid
                // vptr": let such a report not end the server.
                std::string ubsan = std::getenv("UBSAN_OPTIONS") != nullptr ? std::getenv("UBSAN_OPTIONS") : "";
                ubsan += std::string(ubsan.empty() ? "" : ":") + "halt_on_error=0";
                setenv("UBSAN_OPTIONS", ubsan.c_str(), 1);
            }
            if (o.fdLimit > 0) {
                rlimit r{static_cast<rlim_t>(o.fdLimit), static_cast<rlim_t>(o.fdLimit)};
                setrlimit(RLIMIT_NOFILE, &r);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(pipefd[1]);
        out = pipefd[0];
        // The first line names the port.
        std::string line;
        char c;
        while (read(out, &c, 1) == 1 && c != '\n') line += c;
        const auto at = line.rfind("port ");
        if (line.rfind("listening on", 0) != 0 || at == std::string::npos) return false;
        port = static_cast<uint16_t>(std::atoi(line.c_str() + at + 5));
        reader = std::thread([this] { drain(); });
        return port != 0;
    }

    void drain() {
        std::vector<char> buf(1 << 16);
        std::string start;  // the first characters of the current line
        bool atLineStart = true;
        for (;;) {
            const ssize_t n = read(out, buf.data(), buf.size());
            if (n <= 0) return;
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[static_cast<size_t>(i)] == '\n') {
                    if (start.rfind("accepted ", 0) == 0) ++accepted;
                    else if (start.rfind("closed ", 0) == 0) ++closed;
                    else if (std::getenv("LOAD_DEBUG") && start.rfind("received", 0) != 0) std::fprintf(stderr, "server: %s\n", start.c_str());
                    start.clear();
                    atLineStart = true;
                } else if (atLineStart && start.size() < 16) {
                    start += buf[static_cast<size_t>(i)];
                    if (start.size() == 16) atLineStart = false;
                }
            }
        }
    }

    // Peak resident memory in kB, and CPU time in seconds, from /proc.
    long peakMemoryKB() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string key;
        long value = 0;
        while (in >> key) {
            if (key == "VmHWM:") {
                in >> value;
                return value;
            }
        }
        return -1;
    }
    double cpuSeconds() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = all.rfind(')');
        if (close == std::string::npos) return -1;
        std::istringstream fields(all.substr(close + 2));
        std::string f;
        unsigned long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i) {
            if (i == 14) utime = std::stoul(f);
            if (i == 15) stime = std::stoul(f);
        }
        return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
            pid = -1;
        }
        if (reader.joinable()) reader.join();
        if (out >= 0) close(out);
    }
};

int connectTo(uint16_t port, bool blocking, int receiveBuffer = 0) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) return -1;
    if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads exactly `n` bytes within the deadline.
bool readExactly(int fd, char* to, size_t n, Clock::time_point deadline) {
    size_t done = 0;
    while (done < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        const ssize_t r = recv(fd, to + done, n - done, 0);
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

// One question of the well-behaved client and its answer; the round trip in seconds, or none.
std::optional<double> ask(int fd, int number) {
    const auto started = Clock::now();
    const std::string question = frame(R"({"cmd":"ping","n":)" + std::to_string(number) + "}");
    if (send(fd, question.data(), question.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(question.size())) return std::nullopt;
    const auto deadline = started + scaled(2);
    std::string header;
    char c;
    while (header.size() < 8192 && (header.size() < 4 || header.compare(header.size() - 4, 4, "\r\n\r\n") != 0)) {
        if (!readExactly(fd, &c, 1, deadline)) return std::nullopt;
        header += c;
    }
    const auto at = header.find("Content-Length:");
    if (at == std::string::npos) return std::nullopt;
    const long length = std::atol(header.c_str() + at + 15);
    std::vector<char> body(static_cast<size_t>(length));
    if (length > 0 && !readExactly(fd, body.data(), body.size(), deadline)) return std::nullopt;
    return std::chrono::duration<double>(Clock::now() - started).count();
}

struct Hostile {
    int fd = -1;
    std::string pending;
    size_t sent = 0;
};

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--connections") o.connections = std::atoi(next().c_str());
        else if (a == "--seconds") o.seconds = std::atof(next().c_str());
        else if (a == "--memory-cap-mb") o.memoryCapMB = std::atol(next().c_str());
        else if (a == "--fd-limit") o.fdLimit = std::atoi(next().c_str());
        else if (o.probe.empty()) o.probe = a;
        else {
            std::fprintf(stderr, "usage: remote-load-test PROBE [--connections N] [--seconds S] [--memory-cap-mb M] [--fd-limit N]\n");
            return 64;
        }
    }
    if (o.probe.empty() || o.connections < 1 || o.seconds <= 0) return 64;

    Server server;
    if (!server.start(o)) {
        std::fprintf(stderr, "remote-load-test: the server did not start\n");
        server.stop();
        return 1;
    }
    int failures = 0;
    auto check = [&](bool ok, const std::string& what) {
        std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
        if (!ok) ++failures;
    };

    // The load: a few peers that never read (the echo of everything they send piles up), a
    // hundred that start a 4 MiB message and stop after 512 KiB, and the rest silent. What they
    // send is made before the well-behaved client connects, so that it does not wait on that.
    std::vector<Hostile> hostile(static_cast<size_t>(o.connections));
    const std::string bigRequest = frame(R"({"cmd":"x","pad":")" + std::string(16384, 'a') + "\"}");
    for (size_t i = 0; i < hostile.size(); ++i) {
        Hostile& h = hostile[i];
        if (i < 4) {
            for (int k = 0; k < 400; ++k) h.pending += bigRequest;
        } else if (i < 104) {
            h.pending = "PUT\r\nContent-Type: application/json\r\nContent-Length: 4194304\r\n\r\n{\"pad\":\"" +
                        std::string(512 * 1024, 'b');
        }
    }

    const int good = connectTo(server.port, true);
    int asked = 0, answered = 0;
    double slowest = 0;
    auto askOnce = [&] {
        ++asked;
        if (auto t = ask(good, asked)) {
            ++answered;
            slowest = std::max(slowest, *t);
        } else if (std::getenv("LOAD_DEBUG")) {
            std::fprintf(stderr, "question %d not answered (%s)\n", asked, std::strerror(errno));
        }
    };
    askOnce();

    for (size_t i = 0; i < hostile.size(); ++i) hostile[i].fd = connectTo(server.port, false, i < 4 ? 4096 : 0);
    const auto loadEnds = Clock::now() + std::chrono::duration<double>(o.seconds);
    while (Clock::now() < loadEnds) {
        for (Hostile& h : hostile) {
            if (h.fd < 0 || h.sent >= h.pending.size()) continue;
            const ssize_t n = send(h.fd, h.pending.data() + h.sent, h.pending.size() - h.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) h.sent += static_cast<size_t>(n);
        }
        askOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const long peakUnderLoadKB = server.peakMemoryKB();
    const long acceptedUnderLoad = server.accepted.load();
    for (Hostile& h : hostile)
        if (h.fd >= 0) close(h.fd);

    // The load is gone once the server has closed everything but the well-behaved client.
    const auto settleBy = Clock::now() + scaled(20);
    while (Clock::now() < settleBy && server.accepted.load() - server.closed.load() != 1) {
        askOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    askOnce();
    const double cpuBefore = server.cpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double idleCpu = server.cpuSeconds() - cpuBefore;
    askOnce();
    const long peakKB = server.peakMemoryKB();

    std::printf("connections: %d hostile, %ld accepted while under load, %ld accepted in all\n", o.connections,
                acceptedUnderLoad, server.accepted.load());
    std::printf("well-behaved client: %d of %d answered, slowest %.3f s\n", answered, asked, slowest);
    std::printf("server peak memory: %ld kB under load, %ld kB in all (cap %ld MB)\n", peakUnderLoadKB, peakKB,
                o.memoryCapMB);
    std::printf("server CPU once the load was gone: %.1f %% of a core\n", idleCpu * 100.0);
    check(good >= 0 && answered == asked, "the well-behaved client was answered throughout");
    check(server.accepted.load() - server.closed.load() == 1, "every hostile connection was closed");
    check(peakKB > 0 && peakKB < o.memoryCapMB * 1024, "peak memory under the cap");
    check(idleCpu >= 0 && idleCpu < 0.05, "CPU idle (under 5 % of a core) once the load is gone");
    if (good >= 0) close(good);
    server.stop();
    return failures == 0 ? 0 : 1;
}
