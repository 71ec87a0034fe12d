#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/UserDefaults.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/zelmar-defaults-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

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
    EXPECT_EQ(UserDefaults("com.zelmarworks.ZelmarControl", dir.path).object("level"), nullptr);
}

TEST(UserDefaults, CrashBetweenWriteAndRenameKeepsTheOldContent) {
    TempDir dir;
    UserDefaults d("com.zelmarworks.FacetHelper", dir.path);
    ASSERT_TRUE(d.set("Default I/O Don't ask again", false));
    d.setBeforeRenameHookForTesting([] { throw std::runtime_error("power lost"); });
    EXPECT_THROW(d.set("Default I/O Don't ask again", true), std::runtime_error);
    UserDefaults reread("com.zelmarworks.FacetHelper", dir.path);
    ASSERT_NE(reread.object("Default I/O Don't ask again"), nullptr);
    EXPECT_FALSE(reread.boolForKey("Default I/O Don't ask again"));
    EXPECT_TRUE(reread.lastError().empty());
}

TEST(UserDefaults, UnreadableFileIsKeptAsideAndReported) {
    TempDir dir;
    const fs::path file = dir.path / "com.zelmarworks.ZelmarControl.plist";
    std::ofstream(file) << "<?xml version=\"1.0\"?><plist><dict><key>x</key>";
    UserDefaults d("com.zelmarworks.ZelmarControl", dir.path);
    EXPECT_NE(d.lastError().find("could not be read"), std::string::npos);
    EXPECT_EQ(d.object("x"), nullptr);
    int aside = 0;
    for (auto& e : fs::directory_iterator(dir.path)) {
        if (e.path().filename().string().find(".unreadable-") != std::string::npos) ++aside;
    }
    EXPECT_EQ(aside, 1);
    EXPECT_TRUE(d.set("x", 1));
}
