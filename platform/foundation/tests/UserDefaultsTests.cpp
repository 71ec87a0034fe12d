#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/tests/ScopedEnv.h"

using namespace platform;
namespace fs = std::filesystem;
using platform::test::ScopedEnv;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/zelmar-defaults-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

int countAside(const fs::path& dir) {
    int aside = 0;
    for (auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().find(".unreadable-") != std::string::npos) ++aside;
    }
    return aside;
}

}  // namespace

TEST(UserDefaults, StoresTypedValuesAcrossInstances) {
    TempDir dir;
    {
        UserDefaults d("com.zelmarworks.ZelmarControl", dir.path);
        EXPECT_TRUE(d.set("appLaunchedBefore", true));
        EXPECT_TRUE(d.set("openPathKey", "/home/user/snapshots"));
        EXPECT_TRUE(d.set("masterDictionary", PlistDictionary{{"gain", 12}}));
        EXPECT_TRUE(d.set("level", -3.5));
        EXPECT_EQ(d.filePath(), dir.path / "com.zelmarworks.ZelmarControl.plist");
    }
    UserDefaults d("com.zelmarworks.ZelmarControl", dir.path);
    EXPECT_TRUE(d.boolForKey("appLaunchedBefore"));
    EXPECT_EQ(d.string("openPathKey"), "/home/user/snapshots");
    EXPECT_EQ(d.dictionary("masterDictionary")->find("gain")->integer(), 12);
    EXPECT_DOUBLE_EQ(d.doubleForKey("level"), -3.5);
    // Absent keys and other types read as the platform's zero values.
    EXPECT_FALSE(d.boolForKey("missing"));
    EXPECT_EQ(d.integerForKey("openPathKey"), 0);
    EXPECT_FALSE(d.string("level"));
    EXPECT_TRUE(d.remove("level"));
    EXPECT_EQ(UserDefaults("com.zelmarworks.ZelmarControl", dir.path).object("level"), std::nullopt);
}

TEST(UserDefaults, CrashBetweenWriteAndRenameKeepsTheOldContent) {
    TempDir dir;
    UserDefaults d("com.zelmarworks.FacetHelper", dir.path);
    ASSERT_TRUE(d.set("Default I/O Don't ask again", false));
    d.setBeforeRenameHookForTesting([] { throw std::runtime_error("power lost"); });
    EXPECT_THROW(d.set("Default I/O Don't ask again", true), std::runtime_error);
    UserDefaults reread("com.zelmarworks.FacetHelper", dir.path);
    ASSERT_TRUE(reread.object("Default I/O Don't ask again"));
    EXPECT_FALSE(reread.boolForKey("Default I/O Don't ask again"));
    EXPECT_TRUE(reread.lastError().empty());
}

TEST(UserDefaults, UnreadableFileIsKeptAsideAndReported) {
    TempDir dir;
    const fs::path file = dir.path / "com.zelmarworks.ZelmarControl.plist";
    std::ofstream(file) << "<?xml version=\"1.0\"?><plist><dict><key>x</key>";
    UserDefaults d("com.zelmarworks.ZelmarControl", dir.path);
    EXPECT_NE(d.lastError().find("could not be read"), std::string::npos);
    EXPECT_EQ(d.object("x"), std::nullopt);
    int aside = 0;
    for (auto& e : fs::directory_iterator(dir.path)) {
        if (e.path().filename().string().find(".unreadable-") != std::string::npos) ++aside;
    }
    EXPECT_EQ(aside, 1);
    EXPECT_TRUE(d.set("x", 1));
}

// A settings file holding a raw NUL, and one nested far too deep, are broken files like any
// other: moved aside, reported, and the program starts with its defaults. Two such files within
// one second are both kept.
TEST(UserDefaults, HostileSettingsFilesAreMovedAsideWithoutCollision) {
    TempDir dir;
    const fs::path file = dir.path / "com.zelmarworks.ZelmarControl.plist";
    const std::string withNul =
        std::string("<?xml version=\"1.0\"?><plist><dict><key>x</key><string>a") + '\0' + "b</string></dict></plist>";
    std::string deep = "<?xml version=\"1.0\"?><plist>";
    for (int i = 0; i < 200000; ++i) deep += "<array>";
    for (const std::string& content : {withNul, deep}) {
        std::ofstream(file, std::ios::binary) << content;
        UserDefaults d("com.zelmarworks.ZelmarControl", dir.path);
        EXPECT_NE(d.lastError().find("could not be read"), std::string::npos) << d.lastError();
        EXPECT_EQ(d.object("x"), std::nullopt);
    }
    EXPECT_EQ(countAside(dir.path), 2);
}

// Two running programs with one settings file: each change is merged into what the file holds
// then, so neither loses the other's keys.
TEST(UserDefaults, ChangesOfTwoProgramsAreMergedKeyByKey) {
    TempDir dir;
    UserDefaults first("com.zelmarworks.ZelmarControl", dir.path);
    UserDefaults second("com.zelmarworks.ZelmarControl", dir.path);
    ASSERT_TRUE(first.set("windowFrame", "0 0 100 100"));
    ASSERT_TRUE(second.set("openPathKey", "/home/user"));
    ASSERT_TRUE(first.remove("missing"));
    UserDefaults reread("com.zelmarworks.ZelmarControl", dir.path);
    EXPECT_EQ(reread.string("windowFrame"), "0 0 100 100");
    EXPECT_EQ(reread.string("openPathKey"), "/home/user");
    ASSERT_TRUE(second.remove("windowFrame"));
    EXPECT_EQ(UserDefaults("com.zelmarworks.ZelmarControl", dir.path).object("windowFrame"), std::nullopt);
    EXPECT_EQ(UserDefaults("com.zelmarworks.ZelmarControl", dir.path).string("openPathKey"), "/home/user");
}

// A value the file cannot hold is refused whole: nothing is cut, nothing changes.
TEST(UserDefaults, RefusesAStringHoldingNul) {
    TempDir dir;
    UserDefaults d("com.zelmarworks.FacetHelper", dir.path);
    ASSERT_TRUE(d.set("name", "before"));
    EXPECT_FALSE(d.set("name", std::string("x\0y", 3)));
    EXPECT_NE(d.lastError().find("NUL"), std::string::npos);
    EXPECT_EQ(d.string("name"), "before");
    EXPECT_EQ(UserDefaults("com.zelmarworks.FacetHelper", dir.path).string("name"), "before");
}

// Readers answer copies: a read running alongside changes never sees freed memory (this one
// fails under AddressSanitizer when readers hand out pointers into the dictionary).
TEST(UserDefaults, ReadsAreSafeAgainstConcurrentChanges) {
    TempDir dir;
    UserDefaults d("com.zelmarworks.FacetHelper", dir.path);
    ASSERT_TRUE(d.set("list", PlistArray{"a", "b"}));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 40; ++i) d.set("list", PlistArray{std::string(64, static_cast<char>('a' + i % 26))});
        done = true;
    });
    size_t reads = 0;
    while (!done) {
        auto list = d.array("list");
        ASSERT_TRUE(list);
        ASSERT_EQ(list->size() <= 2, true);
        if (auto first = d.object("list")) reads += first->array()->size();
    }
    writer.join();
    EXPECT_GT(reads, 0u);
}

// Reals from the file convert to integers only within range.
TEST(UserDefaults, IntegerOfAnOutOfRangeRealIsClamped) {
    TempDir dir;
    std::ofstream(dir.path / "com.zelmarworks.ZelmarControl.plist")
        << "<?xml version=\"1.0\"?><plist><dict><key>huge</key><real>1e300</real><key>low</key><real>-1e300</real>"
           "<key>nan</key><real>nan</real><key>fine</key><real>-42.7</real></dict></plist>";
    UserDefaults d("com.zelmarworks.ZelmarControl", dir.path);
    ASSERT_TRUE(d.lastError().empty()) << d.lastError();
    EXPECT_EQ(d.integerForKey("huge"), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(d.integerForKey("low"), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(d.integerForKey("nan"), 0);
    EXPECT_EQ(d.integerForKey("fine"), -42);
}

// Without a home the settings go to the user's runtime folder, never to a shared one; with
// neither they are kept for the run only, and that is said.
TEST(UserDefaults, NoHomeUsesTheRuntimeFolderOrNothing) {
    TempDir dir;
    ScopedEnv home("HOME", nullptr), config("XDG_CONFIG_HOME", nullptr);
    {
        ScopedEnv run("XDG_RUNTIME_DIR", dir.path.c_str());
        EXPECT_EQ(UserDefaults::defaultDirectory(), dir.path / "zelmar");
    }
    ScopedEnv run("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(UserDefaults::defaultDirectory(), std::nullopt);
    UserDefaults d("com.zelmarworks.test.nohome");
    EXPECT_NE(d.lastError().find("HOME"), std::string::npos);
    EXPECT_FALSE(d.set("x", 1));
    EXPECT_EQ(d.integerForKey("x"), 1);
    EXPECT_TRUE(d.filePath().empty());
}

// The temporary file is made afresh: a link planted under any name it could take is never
// written through.
TEST(FileUtilities, AtomicWriteNeverFollowsAPlantedLink) {
    TempDir dir;
    const fs::path victim = dir.path / "victim";
    std::ofstream(victim) << "keep";
    const fs::path target = dir.path / "settings.plist";
    const std::string stem = target.string() + ".tmp-" + std::to_string(getpid());
    fs::create_symlink(victim, stem);
    for (int n = 0; n < 2000; ++n) fs::create_symlink(victim, stem + "-" + std::to_string(n));
    writeFileAtomically(target, Bytes{'n', 'e', 'w'});
    std::ifstream in(victim);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "keep");
}

// Whole-file reads take regular files only, up to one cap: never a device or a pipe, which would
// exhaust memory or wait for ever.
TEST(FileUtilities, ReadsOnlyRegularFilesUpToTheCap) {
    TempDir dir;
    const fs::path fifo = dir.path / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path big = dir.path / "big";
    { std::ofstream(big) << "x"; }
    fs::resize_file(big, kMaxReadFileBytes + 1);
    const fs::path small = dir.path / "small";
    std::ofstream(small) << "abc";
    struct Case {
        fs::path path;
        const char* reason;
    } cases[] = {{"/dev/zero", "not a regular file"}, {fifo, "not a regular file"}, {big, "too large"},
                 {dir.path / "missing", "cannot open"}};
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(readFile(c.path, &error)) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    EXPECT_EQ(readFile(small), (Bytes{'a', 'b', 'c'}));
    EXPECT_FALSE(readFile(small, nullptr, 2));
}

namespace {
// A process id that is no longer in use: a child that has ended and been waited for.
pid_t deadProcessID() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

mode_t modeOf(const fs::path& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
}  // namespace

// Settings and what writeFileAtomically writes are the user's alone, whatever the umask, in
// folders made 0700; a settings file others could read is closed at start; a temporary file a
// killed save left behind is removed at the next start, a live writer's is not.
TEST(UserDefaults, FilesAreTheUsersAloneAndStaleTemporariesGo) {
    TempDir dir;
    const mode_t oldMask = umask(0);
    const fs::path folder = dir.path / "made" / "here";
    {
        UserDefaults d("com.zelmarworks.FacetHelper", folder);
        ASSERT_TRUE(d.set("ZelmarRemoteAllowDevicesKey", PlistArray{"client"}));
    }
    EXPECT_EQ(modeOf(folder / "com.zelmarworks.FacetHelper.plist"), 0600u);
    EXPECT_EQ(modeOf(dir.path / "made"), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
    ASSERT_TRUE(writeFileAtomically(dir.path / "snap" / "a.zmr", Bytes{'x'}));
    EXPECT_EQ(modeOf(dir.path / "snap" / "a.zmr"), 0600u);
    EXPECT_EQ(modeOf(dir.path / "snap"), 0700u);
    // A folder that was there keeps its mode.
    ASSERT_EQ(chmod((dir.path / "snap").c_str(), 0755), 0);
    ASSERT_TRUE(writeFileAtomically(dir.path / "snap" / "b.zmr", Bytes{'y'}));
    EXPECT_EQ(modeOf(dir.path / "snap"), 0755u);

    // An older settings file, readable by all, and what saves left beside it.
    const fs::path settings = folder / "com.zelmarworks.FacetHelper.plist";
    ASSERT_EQ(chmod(settings.c_str(), 0644), 0);
    const std::string dead = std::to_string(deadProcessID());
    const std::string live = std::to_string(getppid());
    const fs::path stale = folder / ("com.zelmarworks.FacetHelper.plist.tmp-" + dead + "-7");
    const fs::path running = folder / ("com.zelmarworks.ZelmarControl.plist.tmp-" + live + "-0");
    const fs::path other = folder / ("notes.txt.tmp-" + dead + "-1");
    const fs::path nearMiss = folder / ("com.zelmarworks.FacetHelper.plist.tmp-" + dead);
    for (const auto& p : {stale, running, other, nearMiss}) std::ofstream(p) << "partial";
    {
        UserDefaults d("com.zelmarworks.FacetHelper", folder);
        EXPECT_EQ(d.array("ZelmarRemoteAllowDevicesKey")->size(), 1u);
    }
    umask(oldMask);
    EXPECT_EQ(modeOf(settings), 0600u);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(nearMiss));

    // The same for snapshot files, by their extension.
    const fs::path staleSnapshot = dir.path / "snap" / ("Live set.zmr.tmp-" + dead + "-2");
    std::ofstream(staleSnapshot) << "partial";
    EXPECT_EQ(removeStaleTemporaryFiles(dir.path / "snap", ".zmr"), 1u);
    EXPECT_FALSE(fs::exists(staleSnapshot));
    EXPECT_TRUE(fs::exists(dir.path / "snap" / "a.zmr"));
}
