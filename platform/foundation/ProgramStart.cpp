#include "platform/foundation/ProgramStart.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <iostream>
#include <sstream>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/CheckedNumber.h"
#include "platform/foundation/Diagnostics.h"
#include "platform/foundation/QuitOnSignal.h"

#ifndef ZELMAR_VERSION
#define ZELMAR_VERSION "0.0.0"
#endif

namespace platform {

namespace {

// A write to a pipe or socket whose reader has gone (a display server, a peer, a terminal's pipe)
// fails with EPIPE instead of ending the program. The handler is in place before main runs, so
// no start-up work comes before it; a handler, unlike ignoring the signal, is not passed on to the
// programs started from here.
void onBrokenPipeAtStart(int) {}
[[maybe_unused]] const bool brokenPipesFail = [] {
    struct sigaction action {};
    action.sa_handler = onBrokenPipeAtStart;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGPIPE, &action, nullptr) == 0;
}();
// SIGTERM, SIGINT and SIGHUP quit every program from the same moment (QuitOnSignal.h).
[[maybe_unused]] const bool quitSignalsHandled = quitOnSignalsFromStart();

std::string envText(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Connects to a Unix stream socket by file name, or in the abstract namespace (leading '@').
bool socketAnswers(const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, name.data(), name.size());
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    if (name[0] == '@') address.sun_path[0] = '\0';
    else ++length;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    close(fd);
    return ok;
}

// Connects to `host` on TCP `port`, giving up after `seconds`.
bool tcpAnswers(const std::string& host, int port, int seconds) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    bool ok = false;
    for (addrinfo* a = found; a && !ok; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            ok = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            ok = poll(&p, 1, seconds * 1000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        close(fd);
    }
    freeaddrinfo(found);
    return ok;
}

std::optional<std::string> xServerUnavailable() {
    const std::string display = envText("DISPLAY");
    if (display.empty()) return "DISPLAY is not set";
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos) return "DISPLAY \"" + display + "\" names no display";
    std::string host = display.substr(0, colon);
    std::string number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    const auto n = parseUnsigned(number, 0, 65535);
    if (!n) return "DISPLAY \"" + display + "\" names no display";
    // A display on another host (ssh's forwarding, a remote X server) is reached over TCP: one
    // that does not answer is said here, in the words of a local one, before the window system
    // would end the program without a word of ours.
    if (!host.empty() && host != "unix") {
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        if (tcpAnswers(host, 6000 + static_cast<int>(*n), 5)) return std::nullopt;
        return "no X server answers on \"" + display + "\"";
    }
    const std::string socketName = "/tmp/.X11-unix/X" + number;
    if (socketAnswers("@" + socketName) || socketAnswers(socketName)) return std::nullopt;
    return "no X server answers on \"" + display + "\"";
}

std::optional<std::string> waylandUnavailable() {
    const std::string name = envText("WAYLAND_DISPLAY");
    if (name.empty()) return "WAYLAND_DISPLAY is not set";
    const std::string path = name[0] == '/' ? name : envText("XDG_RUNTIME_DIR") + "/" + name;
    if (socketAnswers(path)) return std::nullopt;
    return "no Wayland compositor answers at \"" + path + "\"";
}

// An option's taker that stores a checked number in `target`.
template <typename T, typename Parse>
std::function<bool(const std::string&, std::string&)> storing(T* target, Parse parse) {
    return [target, parse](const std::string& v, std::string& why) {
        auto n = parse(v, why);
        if (n) *target = static_cast<T>(*n);
        return n.has_value();
    };
}

}  // namespace

const char* buildVersion() {
    return ZELMAR_VERSION;
}

std::optional<std::string> displayUnavailableReason() {
    const std::string platform = envText("QT_QPA_PLATFORM");
    if (!platform.empty()) {
        // Off-screen platforms need no window system; the others are the ones we know to check.
        if (platform.rfind("xcb", 0) == 0) return xServerUnavailable();
        if (platform.rfind("wayland", 0) == 0) return waylandUnavailable();
        return std::nullopt;
    }
    auto wayland = waylandUnavailable();
    if (!wayland) return std::nullopt;
    auto x = xServerUnavailable();
    if (!x) return std::nullopt;
    if (envText("WAYLAND_DISPLAY").empty() && envText("DISPLAY").empty()) return "neither DISPLAY nor WAYLAND_DISPLAY is set";
    return envText("DISPLAY").empty() ? *wayland : *x;
}

std::optional<std::filesystem::path> userConfigFolder() {
    if (const std::string xdg = envText("XDG_CONFIG_HOME"); !xdg.empty() && xdg[0] == '/') return xdg;
    if (const std::string home = envText("HOME"); !home.empty() && home[0] == '/')
        return std::filesystem::path(home) / ".config";
    return std::nullopt;
}

namespace {

// Why `folder` is not this user's private folder (a real folder, not reached through a link, of
// this user, closed to everyone else); nothing when it is. Made (0700) first when `make` and missing.
std::optional<std::string> notPrivateFolder(const std::filesystem::path& folder, bool make) {
    if (make && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot make " + folder.string() + ": " + std::strerror(errno);
    // Examined through a descriptor opened without following a link, so that what is examined is
    // what was opened.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int openError = errno;
    struct stat st{};
    const bool examined = fd >= 0 ? fstat(fd, &st) == 0 : lstat(folder.c_str(), &st) == 0;
    if (fd >= 0) close(fd);
    const std::string head = folder.string() + " is not a private folder of this user: ";
    if (!examined) return head + std::strerror(openError);
    if (S_ISLNK(st.st_mode)) return head + "it is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return head + "it is no folder";
    if (st.st_uid != getuid()) return head + "it belongs to user " + std::to_string(st.st_uid);
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return head + "others may enter it (mode " + mode + ")";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> userRuntimeFolder(std::string* why) {
    if (const std::string xdg = envText("XDG_RUNTIME_DIR"); !xdg.empty() && xdg[0] == '/') {
        auto problem = notPrivateFolder(xdg, false);
        const std::filesystem::path folder = std::filesystem::path(xdg) / "zelmar";
        if (!problem) problem = notPrivateFolder(folder, true);
        if (!problem) return folder;
        if (why) *why = *problem;
        return std::nullopt;
    }
    // Without one, a folder of this user's name in the temporary folder, which any local user may
    // have made first (or made a link): then one in the user's cache folder, which nobody else can.
    const std::string temporary = envText("TMPDIR");
    const std::filesystem::path base = !temporary.empty() && temporary[0] == '/' ? temporary : "/tmp";
    const std::filesystem::path usual = base / ("zelmar-" + std::to_string(getuid()));
    std::filesystem::path cache;
    if (const std::string xdg = envText("XDG_CACHE_HOME"); !xdg.empty() && xdg[0] == '/') cache = xdg;
    else if (const std::string home = envText("HOME"); !home.empty() && home[0] == '/')
        cache = std::filesystem::path(home) / ".cache";
    const std::filesystem::path instead = cache.empty() ? std::filesystem::path() : cache / "zelmar-runtime";
    // Said once a run, by whichever part of the program asks first.
    auto sayInstead = [&](const std::string& found) {
        static std::atomic<bool> said{false};
        if (said.exchange(true)) return;
        std::fprintf(stderr, "%s: %s; using %s instead\n", program_invocation_short_name, found.c_str(),
                     instead.c_str());
        std::fflush(stderr);
    };
    // The folder made instead, once made, stays the runtime folder while it is there, whether the
    // usual one is still taken or free again (its maker removed it): a start that took the usual
    // one would not find the copies and the server that run in the other.
    if (!instead.empty() && !notPrivateFolder(instead, false)) {
        struct stat st{};
        if (lstat(usual.c_str(), &st) == 0)
            if (auto found = notPrivateFolder(usual, false)) sayInstead(*found);
        return instead;
    }
    const auto taken = notPrivateFolder(usual, true);
    if (!taken) return usual;
    if (cache.empty()) {
        if (why) *why = *taken + ", and there is no home folder for another";
        return std::nullopt;
    }
    // The cache folder is made as the user's own when missing; one that is there is left as it is.
    if (mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) {
        if (why) *why = *taken + ", and " + cache.string() + " cannot be made: " + std::strerror(errno);
        return std::nullopt;
    }
    if (auto problem = notPrivateFolder(instead, true)) {
        if (why) *why = *taken + "; nor is " + *problem;
        return std::nullopt;
    }
    sayInstead(*taken);
    return instead;
}

// ---- ProgramStart ---------------------------------------------------------------------------------

ProgramStart::ProgramStart(ProgramInfo info) : info_(std::move(info)), out_(&std::cout), err_(&std::cerr) {
    if (info_.displayName.empty()) info_.displayName = info_.name;
    // The options every program shares; the program's own follow.
    options_.push_back({"--help", "-h", "", "print this help and quit", nullptr, &help_});
    options_.push_back({"--version", "", "", "print the version and quit", nullptr, &version_});
    if (info_.units)
        options_.push_back({"--emulate", "", "UNITS",
                            "the emulated units: FacetA, FacetB, FacetC, Chorale2, joined by '+' (default: "
                            "ZELMAR_EMULATE, else FacetC)",
                            [this](const std::string& v, std::string& why) {
                                if (v.empty()) {
                                    why = "give the units, for example FacetC or Chorale2+Chorale2";
                                    return false;
                                }
                                emulate_ = emulateOption_ = v;
                                return true;
                            }});
    if (info_.units)
        options_.push_back({"--emulator", "", "shared|embedded",
                            "the shared audio server (zelmar-emulator) or an emulator of its own (default: the "
                            "shared one when it runs, unless --emulate or ZELMAR_EMULATE names the units)",
                            [this](const std::string& v, std::string& why) {
                                why = "shared or embedded";
                                if (v != "shared" && v != "embedded") return false;
                                emulatorChoice_ = v;
                                return true;
                            }});
    if (info_.window)
        options_.push_back({"--snapshot", "", "DIR", "write the windows as PNG files into DIR (no display needed) and quit",
                            [this](const std::string& v, std::string& why) {
                                if (v.empty()) {
                                    why = "give a folder";
                                    return false;
                                }
                                snapshotFolder_ = v;
                                return true;
                            }});
    if (info_.resources)
        options_.push_back({"--resources", "", "DIR", "take the program's resources from DIR",
                            [](const std::string& v, std::string& why) {
                                if (v.empty()) {
                                    why = "give a folder";
                                    return false;
                                }
                                Bundle::main().setResourceFolder(v);
                                return true;
                            }});
    if (info_.verboseSwitch)
        options_.push_back({"--verbose", "-v", "", "print diagnostic lines on standard error", nullptr, &verbose_});
}

void ProgramStart::flag(const std::string& name, const std::string& help, bool* target, const std::string& shortName) {
    options_.push_back({name, shortName, "", help, nullptr, target});
}

void ProgramStart::headlessFlag(const std::string& name, const std::string& help, bool* target) {
    options_.push_back({name, "", "", help, nullptr, target, true});
}

void ProgramStart::option(const std::string& name, const std::string& valueName, const std::string& help,
                          std::function<bool(const std::string&, std::string&)> take) {
    options_.push_back({name, "", valueName, help, std::move(take)});
}

void ProgramStart::real(const std::string& name, const std::string& valueName, const std::string& help,
                        double* target, double min, double max) {
    option(name, valueName, help, storing(target, [=](const std::string& v, std::string& why) {
               return parseReal(v, min, max, &why);
           }));
}

void ProgramStart::seconds(const std::string& name, const std::string& valueName, const std::string& help,
                           double* target, double min, double max) {
    option(name, valueName, help, storing(target, [=](const std::string& v, std::string& why) {
               return parseSeconds(v, min, max, &why);
           }));
}

void ProgramStart::whole(const std::string& name, const std::string& valueName, const std::string& help,
                         int64_t* target, int64_t min, int64_t max) {
    option(name, valueName, help, storing(target, [=](const std::string& v, std::string& why) {
               return parseWhole(v, min, max, &why);
           }));
}

void ProgramStart::unsignedWhole(const std::string& name, const std::string& valueName, const std::string& help,
                                 uint32_t* target, uint32_t min, uint32_t max) {
    option(name, valueName, help, storing(target, [=](const std::string& v, std::string& why) {
               return parseUnsigned(v, min, max, &why);
           }));
}

void ProgramStart::setStreams(std::ostream& out, std::ostream& err) {
    out_ = &out;
    err_ = &err;
}

const ProgramStart::Option* ProgramStart::find(const std::string& word) const {
    for (const auto& o : options_)
        if (word == o.name || (!o.shortName.empty() && word == o.shortName)) return &o;
    return nullptr;
}

std::string ProgramStart::usage() const {
    std::ostringstream s;
    s << "usage: " << (info_.synopsis.empty() ? info_.name + " [OPTIONS]" : info_.synopsis) << "\n";
    if (!info_.description.empty()) {
        s << info_.description;
        if (info_.description.back() != '\n') s << "\n";
    }
    s << "options:\n";
    for (const auto& o : options_) {
        std::string head = "  " + (o.shortName.empty() ? "" : o.shortName + ", ") + o.name;
        if (!o.valueName.empty()) head += " " + o.valueName;
        if (head.size() < 26) head.resize(26, ' ');
        else head += "\n" + std::string(26, ' ');
        s << head << o.help << "\n";
    }
    return s.str();
}

int ProgramStart::fail(const std::string& message) const {
    *err_ << info_.name << ": " << message << "\n" << usage();
    err_->flush();
    return 2;
}

int ProgramStart::error(const std::string& message, int status) const {
    *err_ << info_.name << ": " << message << "\n";
    err_->flush();
    return status;
}

std::optional<int> ProgramStart::parse(int argc, char** argv) {
    // A program's standard error carries outside text (file and unit names, peers' messages):
    // none of it steers the terminal.
    escapeControlCharactersOnStandardError();
    return parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0)));
}

std::optional<int> ProgramStart::parse(const std::vector<std::string>& args) {
    arguments_.clear();
    std::vector<std::string> earlyCommandOptions;  // the command's own, given before it
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        const bool looksLikeOption = !optionsEnded && word.size() > 1 && word[0] == '-';
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
            continue;
        }
        if (!looksLikeOption) {
            arguments_.push_back(word);
            continue;
        }
        std::string name = word;
        std::optional<std::string> inlineValue;
        if (const size_t eq = word.find('='); word.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = word.substr(0, eq);
            inlineValue = word.substr(eq + 1);
        }
        const Option* o = find(name);
        const bool commandStarted = info_.commandTakesOptions && !arguments_.empty();
        // After the command, only the shared options are ours: the rest are the command's.
        const bool shared = o && (o->name == "--help" || o->name == "--version" || o->name == "--emulate" ||
                                  o->name == "--emulator" ||
                                  o->name == "--snapshot" || o->name == "--resources" || o->name == "--verbose");
        if (commandStarted && !shared) {
            arguments_.push_back(word);
            continue;
        }
        if (!o && info_.commandTakesOptions &&
            std::find(info_.commandOptions.begin(), info_.commandOptions.end(), name) != info_.commandOptions.end()) {
            earlyCommandOptions.push_back(word);
            if (!inlineValue) {
                if (i + 1 >= args.size()) return fail(name + " needs a value");
                earlyCommandOptions.push_back(args[++i]);
            }
            continue;
        }
        if (!o) {
            // A negative number is a word, not an option, for programs that take words.
            if (info_.maxArguments > arguments_.size() && parseReal(word, -1e300, 1e300)) {
                arguments_.push_back(word);
                continue;
            }
            return fail("unknown option " + name);
        }
        if (!o->take) {
            if (inlineValue) return fail(o->name + " takes no value");
            *o->flag = true;
            if (o->headless) headless_ = true;
            continue;
        }
        std::string value;
        if (inlineValue) value = *inlineValue;
        else if (i + 1 < args.size()) value = args[++i];
        else return fail(o->name + " needs a value (" + o->valueName + ")");
        std::string why;
        if (!o->take(value, why)) return fail("bad value \"" + value + "\" for " + o->name + (why.empty() ? "" : ": " + why));
    }
    if (!arguments_.empty())
        arguments_.insert(arguments_.begin() + 1, earlyCommandOptions.begin(), earlyCommandOptions.end());
    if (help_) {
        *out_ << usage();
        out_->flush();
        return 0;
    }
    if (version_) {
        *out_ << info_.name << " " << buildVersion() << "\n";
        out_->flush();
        return 0;
    }
    if (!info_.commandTakesOptions || arguments_.empty()) {
        if (arguments_.size() > info_.maxArguments)
            return fail(info_.maxArguments == 0 ? "unexpected argument \"" + arguments_[info_.maxArguments] + "\""
                                                : "too many arguments");
    }
    if (arguments_.size() < info_.minArguments) return fail("missing arguments");
    if (info_.units && !emulate_) {
        if (std::string env = envText("ZELMAR_EMULATE"); !env.empty()) emulate_ = env;
    }
    if (info_.verboseSwitch) setDiagnosticsEnabled(verbose_);
    if (!info_.bundleIdentifier.empty())
        Bundle::main().setInfo(info_.bundleIdentifier, buildVersion(), info_.displayName, info_.name);
    if (info_.window) {
        if (snapshotFolder_) {
            // PNGs are drawn off screen, whatever display there is.
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        } else if (!headless_) {
            if (auto why = displayUnavailableReason())
                return error("cannot open display: " + *why + " (--snapshot DIR writes the windows as PNG files "
                             "without one)");
        }
    }
    return std::nullopt;
}

}  // namespace platform
