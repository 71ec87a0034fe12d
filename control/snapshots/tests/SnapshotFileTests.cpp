/*
 * Puts readSnapshotFile and writeSnapshotFile to work on real files in a temporary folder that is
 * made before each test and removed after it. The tests take the dictionary of sample() through
 * the disk and compare it by value, or feed crafted bytes in through put() and expect a refusal. A
 * refusal shows as an empty result or false, with the reason in the error argument. The last test
 * also looks at the target file while a write is under way, to see that the old content stays
 * readable until the new one takes its place.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "control/snapshots/SnapshotFile.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/PropertyListSerialization.h"

namespace zelmar::test {
namespace {

namespace fs = std::filesystem;
using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;
using Format = platform::PropertyListSerialization::Format;

class SnapshotFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side out of each other's folder.
        // Tests within one process reuse the name, which works because TearDown removes the folder
        // before the next SetUp.
        folder = fs::temp_directory_path() / ("zelmar-snapshot-file-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // The stream is a temporary that closes at the end of its statement, so the bytes are in the
    // file before the path is returned. A name used before is overwritten.
    fs::path put(const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    }

    // Mixes integers, booleans, a real number, strings and nested containers, so a type lost on
    // the way shows up as a difference. The order of the three entries matters too: the round trip
    // compares it.
    static PlistDictionary sample() {
        return PlistDictionary{
            {"ModelSnapshotData", PlistDictionary{{"formatVersion", 1}, {"units", PlistArray{PlistDictionary{{"name", "FacetB"}}}}}},
            {"GUISettingsData",
             PlistDictionary{{"mixersVisible", PlistArray{true, false, true}}, {"mixerScrollPointX", 12.5},
                             {"primaryFrame", "100 100 1200 700 0 0 1440 875 "}, {"snapshotsFrame", "1 2 3 4 0 0 1440 875 "}}},
            {"ExtraEntry", PlistDictionary{{"kept", "as it was"}}},
        };
    }

    fs::path folder;
};

// Written as XML, read back equal, entries in the order they were written.
TEST_F(SnapshotFileTest, RoundTripsTheDictionaryAsXml) {
    const fs::path file = folder / "A.zmr";
    std::string error;
    ASSERT_TRUE(writeSnapshotFile(file, sample(), &error)) << error;
    auto bytes = platform::readFile(file);
    ASSERT_TRUE(bytes);
    // A binary property list starts with "bplist" instead, so five bytes are enough to tell the
    // two formats apart.
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 5), "<?xml");
    auto read = readSnapshotFile(file, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(*read, sample());
    // The order is checked on its own, so it is covered whether or not equality takes it into
    // account.
    EXPECT_EQ(read->keys(), (std::vector<std::string>{"ModelSnapshotData", "GUISettingsData", "ExtraEntry"}));

    // A binary list of the same shape reads too.
    auto binary = platform::PropertyListSerialization::dataFromValue(sample(), Format::Binary);
    const fs::path bin = put("B.zmr", std::string(binary->begin(), binary->end()));
    // The reader is not told the format; it has to find it out from the content.
    read = readSnapshotFile(bin, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(*read, sample());
}

// Snapshot files are outside input: every hostile or wrongly shaped file is refused with a reason
// and without a crash.
TEST_F(SnapshotFileTest, RefusesHostileAndWronglyShapedFiles) {
    auto xmlOf = [](const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
    };
    auto good = platform::PropertyListSerialization::dataFromValue(sample(), Format::XML);
    const std::string goodText(good->begin(), good->end());
    // A parser that recursed once per level without a limit could run out of stack here. The
    // dictionaries are never closed, but a parser reading from the front meets the depth before
    // the missing end.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<dict><key>a</key>";

    // The NUL case passes its length, since a string built from the literal alone would stop at
    // the embedded NUL. The last case is a single byte over the limit.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"truncated", goodText.substr(0, goodText.size() / 2)},
        {"not a property list", "hello"},
        {"NUL byte", xmlOf(std::string("<dict><key>a\0b</key><dict/></dict>", 35))},
        {"not UTF-8", xmlOf("<dict><key>\xff\xfe</key><dict/></dict>")},
        {"entity", "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e \"x\">]><plist><dict><key>&e;</key><dict/></dict></plist>"},
        {"very deep", xmlOf(deep)},
        {"array at the top", xmlOf("<array><dict/></array>")},
        {"string at the top", xmlOf("<string>x</string>")},
        {"entry that is no dictionary", xmlOf("<dict><key>ModelSnapshotData</key><dict/><key>GUISettingsData</key><string>x</string></dict>")},
        {"larger than the limit", std::string(kMaxSnapshotFileBytes + 1, ' ')},
    };
    for (const auto& c : cases) {
        const fs::path file = put("hostile.zmr", c.bytes);
        // Declared inside the loop, so a reason left by an earlier case cannot satisfy the check.
        std::string error;
        EXPECT_FALSE(readSnapshotFile(file, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    std::string error;
    EXPECT_FALSE(readSnapshotFile(folder / "missing.zmr", &error));
    EXPECT_FALSE(readSnapshotFile(folder, &error)) << "a folder";
    EXPECT_FALSE(readSnapshotFile("", &error));
}

// A write that fails says why and leaves what was there; the write goes through a temporary file,
// so a failure before the rename keeps the old content whole.
TEST_F(SnapshotFileTest, FailedWritesSayWhyAndKeepTheOldFile) {
    std::string error;
    // A folder that cannot exist: its name is taken by a file.
    put("plain file", "x");
    // A path below a regular file fails for every user, root included, which a folder without
    // write permission would not guarantee.
    EXPECT_FALSE(writeSnapshotFile(folder / "plain file" / "A.zmr", sample(), &error));
    EXPECT_FALSE(error.empty());

    const fs::path file = folder / "A.zmr";
    ASSERT_TRUE(writeSnapshotFile(file, sample()));
    PlistDictionary unwritable = sample();
    // An empty PlistValue has no property list form, so this write fails because of its content
    // while the path itself is fine.
    unwritable.set("GUISettingsData", PlistDictionary{{"bad", PlistValue()}});
    EXPECT_FALSE(writeSnapshotFile(file, unwritable, &error));
    EXPECT_EQ(*readSnapshotFile(file), sample());

    PlistDictionary changed = sample();
    changed.set("ExtraEntry", PlistDictionary{{"kept", "changed"}});
    // The callback runs before the new content is in place: a read of the target from inside it
    // still gives sample(), and the read after the call gives the change.
    EXPECT_TRUE(writeSnapshotFile(file, changed, &error, [&] { EXPECT_EQ(*readSnapshotFile(file), sample()); }));
    EXPECT_EQ(*readSnapshotFile(file), changed);
}

}  // namespace
}  // namespace zelmar::test
