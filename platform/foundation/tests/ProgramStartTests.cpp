/*
 * Drives number parsing, log escaping and program start-up through their public calls, comparing
 * values, exit codes and captured text. The ProgramStart tests describe a program with designated
 * ProgramInfo fields, may bind options to local variables, and hand words to a helper that
 * captures both output streams. The environment, the buffer behind std::cerr and Bundle::main()
 * belong to the whole process, so a change made in one test can reach the next. Environment
 * changes therefore go through ScopedEnv objects, and the folder tests work in temporary paths
 * carrying the process id.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/CheckedNumber.h"
#include "platform/foundation/Diagnostics.h"
#include "platform/foundation/ProgramStart.h"
#include "platform/runloop/Clock.h"
#include "platform/foundation/tests/BrokenPipe.h"
#include "platform/foundation/tests/ScopedEnv.h"

using namespace platform;
using platform::test::ScopedEnv;

TEST(CheckedNumber, RealsAreWholeTextFiniteAndInRange) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // An empty value means the text must be refused. Each text is tried against 0 to 1000, so
    // "1e3" lands on the upper bound and is taken, while "1000.0001" is not. "1e10" is a valid
    // double outside the range; "1e400" fits no double. strtod alone would take " 1", "inf", "nan"
    // and "0x10", so those rows demand a stricter reading.
    const Case cases[] = {{"1.5", 1.5},   {"+2", 2},      {"1e3", 1000},  {"0", 0},         {"abc", {}},
                          {"", {}},       {" 1", {}},     {"1 ", {}},     {"1x", {}},       {"inf", {}},
                          {"-inf", {}},   {"nan", {}},    {"NaN", {}},    {"0x10", {}},     {"1e10", {}},
                          {"1e400", {}},  {"-1", {}},     {"1001", {}},   {"1000.0001", {}}};
    for (const auto& c : cases) {
        std::string why;
        // Comparing optionals settles both outcomes at once: a refusal equals the empty value.
        // Exact equality is fine because 1.5, 2, 1000 and 0 are all exact in binary.
        EXPECT_EQ(parseReal(c.text, 0, 1000, &why), c.value) << c.text;
        if (!c.value) {
            EXPECT_FALSE(why.empty()) << c.text;
        }
    }
}

TEST(CheckedNumber, WholeNumbersRefuseFractionsOverflowAndWrapping) {
    std::string why;
    EXPECT_EQ(parseUnsigned("24", 1, 32), 24u);
    // 4294967320 is 24 more than 2^32: it must not wrap to 24.
    EXPECT_FALSE(parseUnsigned("4294967320", 1, 32, &why));
    EXPECT_NE(why.find("out of range"), std::string::npos);
    // This is beyond 64 bits while the range reaches UINT64_MAX, so a parser that merely clamped
    // would accept it. The text is a proper number, hence the reason is the range and not its
    // form.
    EXPECT_FALSE(parseUnsigned("99999999999999999999999", 0, UINT64_MAX, &why));
    EXPECT_NE(why.find("out of range"), std::string::npos);
    EXPECT_FALSE(parseUnsigned("2.5", 0, 10));
    // strtoull would accept a minus sign and wrap -1 to UINT64_MAX. The "+-1" below makes sure
    // that allowing a leading plus does not let a second sign through.
    EXPECT_FALSE(parseUnsigned("-1", 0, 10));
    EXPECT_FALSE(parseUnsigned("+-1", 0, 10));
    EXPECT_FALSE(parseUnsigned("abc", 0, 10));
    EXPECT_FALSE(parseUnsigned("0x10", 0, 100));
    // Hexadecimal is read only when the last argument asks for it; the same text is refused just
    // above. The null argument shows that a caller need not take the reason.
    EXPECT_EQ(parseUnsigned("0x10", 0, 100, nullptr, true), 16u);
    EXPECT_EQ(parseWhole("-5", -10, 10), -5);
    // The lowest value has a magnitude of 2^63, one more than INT64_MAX, so its digits cannot be
    // read as a positive int64_t and then negated. One further down, on the next line, has to
    // fail.
    EXPECT_EQ(parseWhole("-9223372036854775808", INT64_MIN, 0), INT64_MIN);
    EXPECT_FALSE(parseWhole("-9223372036854775809", INT64_MIN, 0));
    EXPECT_FALSE(parseWhole("-11", -10, 10));
}

TEST(CheckedNumber, DurationsStayWithinWhatTheClockHolds) {
    // The caller's own limit of 1e12 would allow this, so the refusal comes from a ceiling inside
    // parseSeconds. In nanoseconds 1e10 seconds is 1e19, past the INT64_MAX of about 9.22e18.
    EXPECT_EQ(parseSeconds("1e10", 0, 1e12), std::nullopt);  // over a year
    EXPECT_EQ(parseSeconds("3600", 0, 1e12), 3600.0);
    // Whatever reaches seconds() directly saturates instead of overflowing.
    EXPECT_GT(seconds(1e10).count(), 0);
    // Infinity and a huge finite number end at the same ceiling, so callers need no special case
    // for either.
    EXPECT_EQ(seconds(std::numeric_limits<double>::infinity()), seconds(1e300));
    EXPECT_LT(seconds(-std::numeric_limits<double>::infinity()).count(), 0);
    // NaN compares false with everything, so clamping by comparisons alone would let it through to
    // an undefined conversion; it has to come out as zero.
    EXPECT_EQ(seconds(std::nan("")).count(), 0);
    EXPECT_EQ(seconds(1.5).count(), 1'500'000'000);
}

namespace {

// An empty exit means the program should carry on; a number is the code it should end with at
// once: 0 after help or version, 2 for a usage error, 1 when no display can be opened.
struct Outcome {
    std::optional<int> exit;
    std::string out, err;
};

// The arguments leave out the program name. Both streams are local and end with the call, so every
// parse sets fresh ones; a ProgramStart used for several parses then shows only the latest output.
Outcome parse(ProgramStart& start, std::vector<std::string> args) {
    std::ostringstream out, err;
    start.setStreams(out, err);
    Outcome r;
    r.exit = start.parse(args);
    r.out = out.str();
    r.err = err.str();
    return r;
}

}  // namespace

// Outside text reaches the log with its control characters escaped: an ESC from a peer's header
// neither colours nor moves anything, and a line end inside a line starts no line of its own.
TEST(Diagnostics, ControlCharactersOfOutsideTextAreEscaped) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    // U+009B is a control character that takes two bytes in UTF-8, so looking for single bytes
    // below 0x20 would miss it; it is escaped by code point. A lone \xc2 is an unfinished sequence
    // and passes unchanged, as does the accented letter. The literal is split before "2J" because
    // a hex escape would otherwise swallow the 2.
    for (const Case& c : {Case{"plain text, caf\u00e9", "plain text, caf\u00e9"}, Case{"\x1b[31mred", "\\x1b[31mred"},
                          Case{"a\nb\rc\td", "a\\nb\\rc\\td"}, Case{"\x7f\x01", "\\x7f\\x01"},
                          Case{"csi \xc2\x9b" "2J", "csi \\u009b2J"}, Case{"cut \xc2", "cut \xc2"}})
        EXPECT_EQ(platform::escapeControlCharacters(c.text), c.escaped) << c.escaped;

    std::ostringstream captured;
    // diagnostics() and diagnosticLine() both end up in std::cerr, so swapping its buffer catches
    // them. The old buffer must be put back before captured is destroyed, or later writes to
    // std::cerr would use a dead buffer.
    auto* previous = std::cerr.rdbuf(captured.rdbuf());
    platform::diagnostics() << "Unknown transport type: \x1b]0;title\x07" << std::endl;
    platform::diagnosticLine("Closing connection: a\nforged line");
    std::cerr.rdbuf(previous);
    // Two real line ends remain: the one std::endl wrote and the one diagnosticLine adds itself.
    // The line end inside the outside text has become a backslash and an n.
    EXPECT_EQ(captured.str(), "Unknown transport type: \\x1b]0;title\\x07\nClosing connection: a\\nforged line\n");
}

// SIGPIPE is handled before main runs (this executable's main does nothing about it): a write to a
// pipe whose reader went fails instead of ending the program, and, as a handler rather than an
// ignored signal, it is not passed on to the programs started from here.
TEST(ProgramStart, BrokenPipeFailsTheWriteFromBeforeMain) {
    struct sigaction action {};
    // With a null new action sigaction only reports the current one, so looking does not disturb
    // what is being tested.
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &action), 0);
    EXPECT_NE(action.sa_handler, SIG_DFL);
    // exec resets a caught signal to its default but keeps an ignored one ignored, so SIG_IGN
    // would leak into child programs.
    EXPECT_NE(action.sa_handler, SIG_IGN);
    EXPECT_EQ(platform::test::writeToAClosedPeer(), EPIPE);
}

TEST(ProgramStart, HelpVersionAndUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::optional<int> exit;
        const char* inOut;  // expected in standard output
        const char* inErr;  // expected in standard error
    };
    // The first rows end with 0, the usage errors with 2. The last row mixes a separate value, the
    // "=" form and a short flag, and is the one that lets the program go on.
    const Case cases[] = {
        {{"--help"}, 0, "usage: tool", ""},
        {{"-h"}, 0, "--seconds S", ""},
        {{"--version"}, 0, "tool ", ""},
        {{"--bogus"}, 2, "", "tool: unknown option --bogus\nusage: tool"},
        {{"--seconds"}, 2, "", "--seconds needs a value"},
        {{"--seconds", "abc"}, 2, "", "bad value \"abc\" for --seconds"},
        {{"--seconds", "inf"}, 2, "", "bad value \"inf\""},
        {{"--seconds", "nan"}, 2, "", "bad value \"nan\""},
        {{"--seconds=1e10"}, 2, "", "out of range"},
        {{"--depth", "4294967320"}, 2, "", "out of range (1 to 32)"},
        {{"--quiet=1"}, 2, "", "--quiet takes no value"},
        {{"stray"}, 2, "", "unexpected argument \"stray\""},
        {{"--seconds", "2.5", "--depth=16", "-q"}, std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        // Each row gets a new ProgramStart and new variables, so nothing parsed for one row can
        // satisfy the next. The options hold pointers to these locals, which must therefore
        // outlive the parse.
        ProgramStart start({.name = "tool", .synopsis = "tool [--seconds S]"});
        double seconds = 0;
        uint32_t depth = 24;
        bool quiet = false;
        start.seconds("--seconds", "S", "how long", &seconds, 0, 3600);
        start.unsignedWhole("--depth", "BITS", "sample depth", &depth, 1, 32);
        start.flag("--quiet", "say less", &quiet, "-q");
        const Outcome r = parse(start, c.args);
        EXPECT_EQ(r.exit, c.exit) << c.args[0];
        // Searching for an empty string succeeds at position 0, so an empty expectation demands
        // nothing of that stream; it does not assert silence.
        EXPECT_NE(r.out.find(c.inOut), std::string::npos) << c.args[0] << ": " << r.out;
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << c.args[0] << ": " << r.err;
        if (!c.exit) {
            // The variables began as 0, 24 and false, so these values can only have come from the
            // arguments.
            EXPECT_EQ(seconds, 2.5);
            EXPECT_EQ(depth, 16u);
            EXPECT_TRUE(quiet);
        }
    }
}

TEST(ProgramStart, SharedOptionsCommandsAndEnvironment) {
    ScopedEnv env("ZELMAR_EMULATE", "Chorale2");
    {
        ProgramStart start({.name = "tool", .units = true, .maxArguments = 8, .commandTakesOptions = true});
        // The command's own options stay in its words; the shared ones are taken anywhere.
        const Outcome r = parse(start, {"get", "ZFmg", "--unit", "0", "--emulate", "FacetA"});
        EXPECT_EQ(r.exit, std::nullopt) << r.err;
        EXPECT_EQ(start.arguments(), (std::vector<std::string>{"get", "ZFmg", "--unit", "0"}));
        // The environment names Chorale2, so this also shows that the command line wins over
        // ZELMAR_EMULATE.
        EXPECT_EQ(start.emulate(), "FacetA");
    }
    {
        // The command's options may come before it too: they are moved to just after it.
        ProgramStart start({.name = "tool", .maxArguments = 8, .commandTakesOptions = true,
                            .commandOptions = {"--unit", "--count"}});
        // "--unit" has to take its separate value "1" along when it moves, while "--count=2" is a
        // single word. Both land between the command and its first argument, in the order given.
        EXPECT_EQ(parse(start, {"--unit", "1", "--count=2", "get", "ZFmg"}).exit, std::nullopt);
        EXPECT_EQ(start.arguments(), (std::vector<std::string>{"get", "--unit", "1", "--count=2", "ZFmg"}));
        const Outcome missing = parse(start, {"--unit"});
        EXPECT_EQ(missing.exit, 2);
        EXPECT_NE(missing.err.find("--unit needs a value"), std::string::npos) << missing.err;
        EXPECT_EQ(parse(start, {"--device", "1", "get"}).exit, 2) << "an option the command does not take";
    }
    {
        ProgramStart start({.name = "tool", .units = true});
        EXPECT_EQ(parse(start, {}).exit, std::nullopt);
        // With no --emulate among the arguments, the value comes from the environment variable set
        // at the top.
        EXPECT_EQ(start.emulate(), "Chorale2");
    }
    {
        // A tool without units takes no --emulate.
        ProgramStart start({.name = "tool"});
        EXPECT_EQ(parse(start, {"--emulate", "FacetA"}).exit, 2);
    }
}

TEST(ProgramStart, WindowProgramsNeedADisplayUnlessSnapshotOrHeadless) {
    // Cleared so that the "offscreen" expected further down can only have been set by the snapshot
    // start.
    ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
    ScopedEnv display("DISPLAY", ":1234");  // no X server there
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    {
        ProgramStart start({.name = "window", .window = true});
        const Outcome r = parse(start, {});
        // A missing display ends with 1, not the 2 of usage errors: the arguments were fine, the
        // surroundings were not.
        EXPECT_EQ(r.exit, 1);
        EXPECT_NE(r.err.find("window: cannot open display: no X server answers on \":1234\""), std::string::npos)
            << r.err;
    }
    {
        ScopedEnv none("DISPLAY", nullptr);
        ProgramStart start({.name = "window", .window = true});
        const Outcome r = parse(start, {});
        EXPECT_EQ(r.exit, 1);
        EXPECT_NE(r.err.find("neither DISPLAY nor WAYLAND_DISPLAY is set"), std::string::npos) << r.err;
    }
    {
        ProgramStart start({.name = "window", .window = true});
        bool cli = false;
        // A headless flag does two things: it sets its variable like a plain flag, and it waives
        // the need for a display when given. DISPLAY still names the unreachable server here.
        start.headlessFlag("--cli", "work in the terminal", &cli);
        EXPECT_EQ(parse(start, {"--cli"}).exit, std::nullopt);
        EXPECT_TRUE(cli);
    }
    {
        ProgramStart start({.name = "window", .window = true});
        EXPECT_EQ(parse(start, {"--snapshot", "/tmp/x"}).exit, std::nullopt);
        EXPECT_EQ(start.snapshotFolder(), "/tmp/x");
        EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "offscreen");
    }
    // --help needs no display either.
    ProgramStart start({.name = "window", .window = true});
    EXPECT_EQ(parse(start, {"--help"}).exit, 0);
}

TEST(ProgramStart, NamesTheBundleForTheDesktop) {
    // The name users see titles windows without one; the command names their class.
    struct Case {
        ProgramInfo info;
        const char* name;
        const char* executable;
    };
    const Case cases[] = {
        {{.name = "zelmar-control", .bundleIdentifier = "com.example.Control", .displayName = "Zelmar Control"},
         "Zelmar Control", "zelmar-control"},
        {{.name = "gallery", .bundleIdentifier = "com.example.Gallery"}, "gallery", "gallery"},
    };
    for (const auto& c : cases) {
        // Both rows write to the one Bundle::main(). The second has no displayName and must fall
        // back to "gallery", not keep the "Zelmar Control" left by the first.
        ProgramStart start(c.info);
        EXPECT_EQ(parse(start, {}).exit, std::nullopt);
        // Kept in a local because find returns pointers into the dictionary, which has to outlive
        // their use.
        const PlistDictionary info = Bundle::main().infoDictionary();
        const auto text = [&](const char* key) {
            const PlistValue* v = info.find(key);
            return v && v->string() ? *v->string() : std::string("(none)");
        };
        EXPECT_EQ(text("CFBundleName"), c.name);
        EXPECT_EQ(text("CFBundleExecutable"), c.executable);
        EXPECT_EQ(Bundle::main().bundleIdentifier(), c.info.bundleIdentifier);
    }
}

TEST(ProgramStart, ResourcesFolderReplacesTheSearch) {
    const auto folder = std::filesystem::temp_directory_path() / ("zelmar-resources-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    ProgramStart start({.name = "tool", .resources = true});
    EXPECT_EQ(parse(start, {"--resources", folder.string()}).exit, std::nullopt);
    EXPECT_EQ(Bundle::main().resourceFolders(), std::vector<std::filesystem::path>{folder});
    // The folder is empty, so even a resource the usual search might find must be absent.
    EXPECT_FALSE(Bundle::main().pathForResource("interfaces"));
    // Bundle::main() outlives this test, so the replacement is taken off before its folder is
    // deleted; otherwise later tests would look in a missing place.
    Bundle::main().setResourceFolder({});
    std::filesystem::remove_all(folder);
}

// Without XDG_RUNTIME_DIR the runtime folder is this user's own under TMPDIR. What another user
// (or bad luck) put there first, another user's folder, a link (even to a folder of this user's),
// a folder others may enter or a file, is passed by for a folder in the user's cache folder, and
// left as it was found.
TEST(ProgramStart, RuntimeFolderTakenByAnotherIsPassedBy) {
    const auto base = std::filesystem::temp_directory_path() / ("zelmar-taken-" + std::to_string(getpid()));
    std::filesystem::create_directories(base / "home");
    // HOME points inside the test's folder and XDG_CACHE_HOME is unset, so the fallback becomes
    // home/.cache under base and the real cache of whoever runs the tests is left alone.
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr), temporary("TMPDIR", base.c_str()),
        home("HOME", (base / "home").c_str()), cache("XDG_CACHE_HOME", nullptr);
    const auto usual = base / ("zelmar-" + std::to_string(getuid()));
    const auto instead = base / "home/.cache/zelmar-runtime";
    auto isPrivate = [](const std::filesystem::path& folder) {
        struct stat st{};
        // lstat does not follow links, so a link to a private folder does not count as one. The
        // permission bits must be exactly 0700.
        return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
               (st.st_mode & 0777) == 0700;
    };
    auto folder = userRuntimeFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, usual) << "free: the usual folder";
    EXPECT_TRUE(isPrivate(usual));
    std::filesystem::remove(usual);

    const uid_t other = getuid() + 12345;
    std::filesystem::create_directory(base / "mine");
    // make puts something in the usual place and says whether it managed to; keptAsFound looks
    // afterwards whether the owner, kind or mode is still what make left.
    const struct {
        const char* what;
        std::function<bool()> make;
        std::function<bool()> keptAsFound;
    } cases[] = {
        {"another user's folder",
         [&] { return mkdir(usual.c_str(), 0700) == 0 && chown(usual.c_str(), other, other) == 0; },
         [&] {
             struct stat st{};
             return lstat(usual.c_str(), &st) == 0 && st.st_uid == other;
         }},
        {"a link to a folder of this user's", [&] { return symlink((base / "mine").c_str(), usual.c_str()) == 0; },
         [&] { return std::filesystem::is_symlink(usual); }},
        {"a folder others may enter", [&] { return mkdir(usual.c_str(), 0700) == 0 && chmod(usual.c_str(), 0755) == 0; },
         [&] {
             struct stat st{};
             // A mode still at 0755 shows the folder was not quietly tightened to 0700 and then
             // used.
             return lstat(usual.c_str(), &st) == 0 && (st.st_mode & 0777) == 0755;
         }},
        {"a file", [&] { return std::ofstream(usual).good(); },
         [&] { return std::filesystem::is_regular_file(std::filesystem::symlink_status(usual)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.make()) {
            // Another user's folder needs the rights to give it away.
            EXPECT_NE(getuid(), 0u) << std::strerror(errno);
            continue;
        }
        std::string why;
        folder = userRuntimeFolder(&why);
        ASSERT_TRUE(folder) << why;
        EXPECT_EQ(*folder, instead);
        EXPECT_TRUE(isPrivate(instead));
        EXPECT_TRUE(c.keptAsFound());
        EXPECT_TRUE(std::filesystem::is_empty(base / "mine")) << "nothing made through the link";
        // What was found there gone, the folder made instead stays the one: a start taking the
        // usual one now would run beside the copies in the other.
        std::filesystem::remove(usual);
        folder = userRuntimeFolder(&why);
        EXPECT_EQ(folder, std::optional(instead)) << why;
        // Both paths go so the next case starts clean: a fallback folder left behind would be
        // chosen for being there, whatever is put in the usual place. Removing a path that does
        // not exist returns false and does not throw.
        std::filesystem::remove(usual);
        std::filesystem::remove(instead);
    }
    // With no home folder either, none is taken, and the reason names what was found.
    {
        // XDG_CACHE_HOME is already unset, so without HOME there is nowhere to derive a cache
        // folder from.
        ScopedEnv noHome("HOME", nullptr);
        ASSERT_TRUE(symlink((base / "mine").c_str(), usual.c_str()) == 0);
        std::string why;
        EXPECT_FALSE(userRuntimeFolder(&why));
        EXPECT_NE(why.find(usual.string() + " is not a private folder of this user: it is a symbolic link"),
                  std::string::npos)
            << why;
    }
    std::filesystem::remove_all(base);
}

TEST(ProgramStart, RuntimeFolderIsPrivate) {
    const auto base = std::filesystem::temp_directory_path() / ("zelmar-runtime-" + std::to_string(getpid()));
    std::filesystem::create_directories(base);
    // create_directories leaves the mode to the umask, so it is set outright; the first half needs
    // a runtime folder that only its owner can enter.
    chmod(base.c_str(), 0700);
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", base.c_str());
        auto folder = userRuntimeFolder();
        ASSERT_TRUE(folder);
        // Inside XDG_RUNTIME_DIR the name carries no user id, unlike the "zelmar-" plus id used
        // under TMPDIR.
        EXPECT_EQ(*folder, base / "zelmar");
        struct stat st{};
        ASSERT_EQ(stat(folder->c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // A runtime folder others can enter is not taken.
        chmod(base.c_str(), 0755);
        std::string why;
        // The subfolder from the first call is still there with mode 0700, yet the open parent
        // alone is enough for a refusal. No folder in the cache is taken instead, unlike when the
        // place under TMPDIR is unusable.
        EXPECT_FALSE(userRuntimeFolder(&why));
        EXPECT_NE(why.find("not a private folder"), std::string::npos);
    }
    std::filesystem::remove_all(base);
}
