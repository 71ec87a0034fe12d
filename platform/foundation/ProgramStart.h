#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What a program is, for its start-up.
struct ProgramInfo {
    std::string name{};              // the command: "zelmar-props"
    std::string bundleIdentifier{};  // its settings and single-instance name; empty for plain tools
    std::string displayName{};       // "Zelmar Firmware Updater"; the name when empty
    std::string synopsis{};          // after "usage: ", e.g. "zelmar-props [OPTIONS] COMMAND ..."
    std::string description{};       // lines after the options (commands, examples)
    bool window = false;           // shows windows: takes --snapshot DIR and needs a display otherwise
    bool units = false;            // talks to units: takes --emulate UNITS
    bool resources = false;        // takes --resources DIR
    bool verboseSwitch = false;    // diagnostics stay off the terminal unless --verbose (-v)
    // How many words besides options the program takes (files for a window program).
    size_t minArguments = 0;
    size_t maxArguments = 0;
    // Options after the first word (a command) are the program's own to read: left in arguments().
    bool commandTakesOptions = false;
    // The command's options that take one value. Given before the command they are the command's
    // all the same ("tool --unit 1 get" is "tool get --unit 1"): moved to just after it.
    std::vector<std::string> commandOptions{};
};

// The one start-up of every program: reads the command line with the options every program shares
// (--help, -h, --version; --emulate UNITS and --emulator shared|embedded, --snapshot DIR,
// --resources DIR, --verbose where the
// program takes them) and the program's own, each value checked; sets the bundle's identity; sees
// that a window program has a display. Usage errors print the reason and the usage and answer 2.
// Every program linking it has SIGPIPE handled before main runs: a broken pipe fails the write.
//
//   platform::ProgramStart start({.name = "tool", .synopsis = "tool [--seconds S]"});
//   double seconds = 1;
//   start.seconds("--seconds", "S", "how long to run", &seconds, 0.1, 3600);
//   if (auto exit = start.parse(argc, argv)) return *exit;
class ProgramStart {
public:
    explicit ProgramStart(ProgramInfo info);

    const ProgramInfo& info() const { return info_; }

    // The program's own options. Names start with "--"; a short form ("-q") may be given too.
    void flag(const std::string& name, const std::string& help, bool* target, const std::string& shortName = "");
    // A value taken by `take`, which answers false with the reason in `why` for a bad one.
    void option(const std::string& name, const std::string& valueName, const std::string& help,
                std::function<bool(const std::string& value, std::string& why)> take);
    void real(const std::string& name, const std::string& valueName, const std::string& help, double* target,
              double min, double max);
    void seconds(const std::string& name, const std::string& valueName, const std::string& help, double* target,
                 double min, double max);
    void whole(const std::string& name, const std::string& valueName, const std::string& help, int64_t* target,
               int64_t min, int64_t max);
    void unsignedWhole(const std::string& name, const std::string& valueName, const std::string& help,
                       uint32_t* target, uint32_t min, uint32_t max);
    // A flag that lets a window program run without a display (for example "--cli").
    void headlessFlag(const std::string& name, const std::string& help, bool* target);

    // Reads the command line. Answers nothing when the program goes on, else the exit status
    // after printing: 0 for --help and --version, 2 for a usage error, 1 without a display.
    std::optional<int> parse(int argc, char** argv);
    std::optional<int> parse(const std::vector<std::string>& args);
    // Where parse prints (tests).
    void setStreams(std::ostream& out, std::ostream& err);

    // Words other than options, in order (and the command's own options when it takes them).
    const std::vector<std::string>& arguments() const { return arguments_; }
    // The units to emulate: --emulate, else ZELMAR_EMULATE, else nothing (the default).
    const std::optional<std::string>& emulate() const { return emulate_; }
    // --emulate alone (not the environment), and --emulator shared|embedded, as given.
    const std::optional<std::string>& emulateOption() const { return emulateOption_; }
    const std::optional<std::string>& emulatorChoice() const { return emulatorChoice_; }
    const std::optional<std::string>& snapshotFolder() const { return snapshotFolder_; }
    bool verbose() const { return verbose_; }

    std::string usage() const;
    // Prints "name: message" and the usage to standard error; answers 2, for `return start.fail(...)`.
    int fail(const std::string& message) const;
    // Prints "name: message" to standard error; answers `status`.
    int error(const std::string& message, int status = 1) const;

private:
    struct Option {
        std::string name, shortName, valueName, help;
        std::function<bool(const std::string&, std::string&)> take;  // empty for a flag
        bool* flag = nullptr;
        bool headless = false;
    };
    const Option* find(const std::string& word) const;

    ProgramInfo info_;
    std::vector<Option> options_;
    std::vector<std::string> arguments_;
    std::optional<std::string> emulate_;
    std::optional<std::string> emulateOption_;
    std::optional<std::string> emulatorChoice_;
    std::optional<std::string> snapshotFolder_;
    bool verbose_ = false;
    bool help_ = false, version_ = false;
    bool headless_ = false;
    std::ostream* out_;
    std::ostream* err_;
};

// The build's version of every program.
const char* buildVersion();

// Whether a window system answers: the X server named by DISPLAY or the Wayland compositor named
// by WAYLAND_DISPLAY (QT_QPA_PLATFORM naming an off-screen platform counts as one). Answers the
// reason when none does ("DISPLAY is not set", "no X server answers on :7").
std::optional<std::string> displayUnavailableReason();

// Folders of the user, as the XDG base directories define them: settings ($XDG_CONFIG_HOME, else
// ~/.config) and the runtime folder ($XDG_RUNTIME_DIR/zelmar, else $TMPDIR/zelmar-<uid> (TMPDIR
// being /tmp unless set), made for this user). The runtime folder is this user's alone, mode 0700,
// never reached through a link: where another user (or a link) holds the folder under TMPDIR, it
// is ~/.cache/zelmar-runtime ($XDG_CACHE_HOME/zelmar-runtime) instead, and standard error says
// what was found, once. That folder, once made, stays the runtime folder while it is there (the
// folder under TMPDIR free again or not), so that every start finds the same one. Absent, with the reason, when none can be found or made safely.
std::optional<std::filesystem::path> userConfigFolder();
std::optional<std::filesystem::path> userRuntimeFolder(std::string* why = nullptr);

}  // namespace platform
