/*
 * Checks the keyed archiver and unarchiver against each other, against a fixed object layout,
 * against a Python script, and against damaged input. Sound archives come from KeyedArchiver;
 * faulty ones are put together by archiveOf, which encodes a chosen object table, or by bplist,
 * which writes the bytes of the property list itself. The Python tests exchange one temporary file
 * with the script and compare its output with text built by pythonJSON. They are skipped when no
 * interpreter was configured.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/ProcessTask.h"
#include "platform/foundation/PropertyListSerialization.h"

using namespace platform;

namespace {

// Shared by the round trip, the Python comparison and the damaged archives. It covers a negative
// number, one above the signed 32-bit range, both booleans, empty data and empty containers.
// ReadsOurArchives relies on the text entry holding the only non-ASCII character.
PlistValue everyAllowedType() {
    return PlistDictionary{
        {"cmd", "setInputChannelGain"},
        {"index", 3},
        {"negative", -64},
        {"big", 4294967295u},
        {"value", 0.625},
        {"on", true},
        {"off", false},
        {"bytes", Bytes{0, 1, 254, 255}},
        {"empty", Bytes{}},
        {"text", "Chorale \xC3\xA9"},
        {"list", PlistArray{1, "two", PlistArray{}, PlistDictionary{{"k", 2.5}}}},
        {"nested", PlistDictionary{{"inner", PlistDictionary{}}}},
    };
}

// Builds a binary property list by hand: objects given as their encoded bytes, references two
// bytes wide, offsets four bytes wide.
Bytes bplist(const std::vector<Bytes>& objects, uint64_t top = 0) {
    Bytes out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint32_t> offsets;
    for (const Bytes& o : objects) {
        // The offset is taken before the bytes are appended, so it points at the object's first
        // byte. The first object is at 8, right after the header.
        offsets.push_back(static_cast<uint32_t>(out.size()));
        out.insert(out.end(), o.begin(), o.end());
    }
    const uint64_t table = out.size();
    // Offsets are written high byte first: 11 becomes 00 00 00 0B.
    for (uint32_t off : offsets)
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(off >> s));
    // The fixed 32-byte trailer: byte 6 is the width of an offset, byte 7 the width of a
    // reference, then come three 64-bit numbers for the object count, the top object and the start
    // of the offset table. Both widths must agree with the loop above and with the two-byte
    // references callers write.
    Bytes trailer(32, 0);
    trailer[6] = 4;
    trailer[7] = 2;
    auto put64 = [&](size_t at, uint64_t v) {
        // High byte first: i = 0 takes the top eight bits, i = 7 the lowest.
        for (int i = 0; i < 8; ++i) trailer[at + i] = static_cast<uint8_t>(v >> (56 - 8 * i));
    };
    put64(8, objects.size());
    put64(16, top);
    put64(24, table);
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

// A PlistUID is an index into objects, so callers put "$null" at 0 and, with the default root,
// their root object at 1. The encoded result is dereferenced unchecked, so the objects must be
// ones the binary format can hold.
Bytes archiveOf(PlistArray objects, PlistValue root = PlistUID{1}) {
    PlistDictionary archive{{"$version", 100000},
                            {"$archiver", "NSKeyedArchiver"},
                            {"$top", PlistDictionary{{"root", std::move(root)}}},
                            {"$objects", std::move(objects)}};
    return *PropertyListSerialization::dataFromValue(PlistValue(std::move(archive)),
                                                     PropertyListSerialization::Format::Binary);
}

// The entry that a "$class" reference points to: the class's own name, then its chain up to
// NSObject.
PlistValue classEntry(const char* name) {
    return PlistDictionary{{"$classname", name}, {"$classes", PlistArray{name, "NSObject"}}};
}

// Runs a program with an argument vector; answers its exit status and standard output.
std::pair<int, std::string> runProgram(const std::vector<std::string>& args) {
    PosixTaskRunner runner;
    // args[0] is the program, so args must not be empty.
    TaskRequest request{args[0], std::vector<std::string>(args.begin() + 1, args.end()), seconds(30), ""};
    const TaskResult result = runner.run(request);
    // -1 stands for a program that did not start or was ended by a signal, which keeps both apart
    // from an exit status of 0.
    return {result.launched && result.signal == 0 ? result.exitStatus : -1, result.standardOutput};
}

std::string hex(const Bytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        // High half first: 254 gives "fe".
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// The JSON text the Python reader prints for a value (keys sorted, data and reals tagged).
std::string pythonJSON(const PlistValue& v) {
    switch (v.type()) {
        case PlistValue::Type::Dictionary: {
            std::vector<std::string> keys = v.dictionary()->keys();
            std::sort(keys.begin(), keys.end());
            std::string s = "{";
            for (size_t i = 0; i < keys.size(); ++i)
                s += (i ? ", \"" : "\"") + keys[i] + "\": " + pythonJSON(*v.get(keys[i]));
            return s + "}";
        }
        case PlistValue::Type::Array: {
            std::string s = "[";
            for (size_t i = 0; i < v.array()->size(); ++i) s += (i ? ", " : "") + pythonJSON(*v.at(i));
            return s + "]";
        }
        case PlistValue::Type::Data: return "{\"data\": \"" + hex(*v.data()) + "\"}";
        case PlistValue::Type::Real: {
            char buf[64];
            // %g keeps six significant digits and drops trailing zeros, so 0.625 and 2.5 print as
            // Python prints them. A sample real with more digits would no longer match.
            std::snprintf(buf, sizeof buf, "{\"real\": %g}", *v.real());
            return buf;
        }
        case PlistValue::Type::Bool: return *v.boolean() ? "true" : "false";
        case PlistValue::Type::Integer: return std::to_string(*v.integer());
        case PlistValue::Type::String: {
            // The reader escapes non-ASCII text.
            std::string s = "\"";
            // Bytes are copied as they are, so sample strings must hold no quotes, backslashes or
            // control characters. The caller replaces the accented character itself.
            for (unsigned char c : *v.string()) s += c;
            return s + "\"";
        }
        default: return "?";
    }
}

}  // namespace

TEST(KeyedArchive, RoundTripsEveryAllowedType) {
    // Besides the dictionary, the root is also an empty array, a bare string and a bare integer,
    // so a root need not be a container.
    for (const PlistValue& root : {everyAllowedType(), PlistValue(PlistArray{}), PlistValue("alone"), PlistValue(7)}) {
        std::string error;
        auto data = KeyedArchiver::archivedDataWithRootObject(root, &error);
        ASSERT_TRUE(data) << error;
        auto back = KeyedUnarchiver::unarchiveObjectWithData(*data, &error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(*back, root);
    }
}

TEST(KeyedArchive, LaysOutTheObjectGraphAsThePlatformArchiverDoes) {
    auto data = KeyedArchiver::archivedDataWithRootObject(
        PlistDictionary{{"response", "mainOutUpdate"}, {"index", 1}, {"data", PlistArray{true}}});
    ASSERT_TRUE(data);
    auto plist = PropertyListSerialization::valueFromData(*data);
    ASSERT_TRUE(plist);
    EXPECT_EQ(*plist->get("$archiver"), PlistValue("NSKeyedArchiver"));
    EXPECT_EQ(*plist->get("$version"), PlistValue(100000));
    EXPECT_EQ(*plist->get("$top"), PlistValue(PlistDictionary{{"root", PlistUID{1}}}));
    // A container takes its slot before its contents, and its class entry follows them. The root
    // is 1, its keys 2 to 4 and its values 5 to 7. The array at 7 puts its member at 8 and its
    // class at 9, which leaves 10 for the dictionary's class.
    const PlistArray expected{
        "$null",
        PlistDictionary{{"NS.keys", PlistArray{PlistUID{2}, PlistUID{3}, PlistUID{4}}},
                        {"NS.objects", PlistArray{PlistUID{5}, PlistUID{6}, PlistUID{7}}},
                        {"$class", PlistUID{10}}},
        "response",
        "index",
        "data",
        "mainOutUpdate",
        1,
        PlistDictionary{{"NS.objects", PlistArray{PlistUID{8}}}, {"$class", PlistUID{9}}},
        true,
        classEntry("NSArray"),
        classEntry("NSDictionary"),
    };
    EXPECT_EQ(*plist->get("$objects"), PlistValue(expected));
}

TEST(KeyedArchive, RefusesValuesWithoutAnArchivedForm) {
    // The last value hides a date inside a dictionary, so the refusal has to reach nested members
    // and not just the root.
    for (const PlistValue& v : {PlistValue(), PlistValue(PlistDate{1.0}), PlistValue(PlistUID{3}),
                                PlistValue(PlistDictionary{{"when", PlistDate{2.0}}})}) {
        std::string error;
        EXPECT_FALSE(KeyedArchiver::archivedDataWithRootObject(v, &error));
        EXPECT_FALSE(error.empty());
    }
}

class IndependentReader : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef ZELMAR_PYTHON3
        // A skip in SetUp keeps the test body from running, but TearDown still runs.
        GTEST_SKIP() << "no Python interpreter was found at configure time";
#else
        python_ = ZELMAR_PYTHON3;
        script_ = ZELMAR_ARCHIVE_CHECK_SCRIPT;
        // The process id keeps test programs that run at the same time from sharing the file.
        file_ = std::filesystem::temp_directory_path() / ("zelmar-archive-" + std::to_string(getpid()) + ".bin");
#endif
    }
    void TearDown() override {
        // The path is still empty when SetUp skipped.
        if (!file_.empty()) std::filesystem::remove(file_);
    }
    std::string python_, script_;
    std::filesystem::path file_;
};

TEST_F(IndependentReader, ReadsOurArchives) {
    const PlistValue root = everyAllowedType();
    auto data = KeyedArchiver::archivedDataWithRootObject(root);
    ASSERT_TRUE(data);
    // The stream is a temporary that ends with this statement, so the file is flushed and closed
    // before Python opens it.
    std::ofstream(file_, std::ios::binary).write(reinterpret_cast<const char*>(data->data()),
                                                 static_cast<std::streamsize>(data->size()));
    auto [status, out] = runProgram({python_, script_, "read", file_.string()});
    ASSERT_EQ(status, 0) << out;
    // Python escapes the one non-ASCII character of the sample.
    std::string expected = pythonJSON(root);
    const std::string accented = "\xC3\xA9";
    // find must succeed, since replace throws when given npos; the sample has to keep this
    // character.
    expected.replace(expected.find(accented), accented.size(), "\\u00e9");
    EXPECT_EQ(out, expected + "\n");
}

TEST_F(IndependentReader, WeReadArchivesWrittenTheirWay) {
    auto [status, out] = runProgram({python_, script_, "write", file_.string()});
    // The script must have finished without error before its file is read.
    ASSERT_EQ(status, 0);
    std::ifstream in(file_, std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    auto value = KeyedUnarchiver::unarchiveObjectWithData(data, &error);
    ASSERT_TRUE(value) << error;
    // The list mixes a real, an integer, a dictionary and an empty array, so each member has to
    // come back with its own type.
    const PlistValue expected = PlistDictionary{
        {"cmd", "setHP1Level"},
        {"level", PlistArray{-0.25, -7, PlistDictionary{{"cmd", true}}, PlistArray{}}},
        {"names", PlistArray{}},
        {"blob", Bytes{0x00, 0xff}},
        {"again", "setHP1Level"},
    };
    EXPECT_EQ(*value, expected);
}

TEST(KeyedArchive, RefusesMalformedAndHostileArchives) {
    const Bytes good = *KeyedArchiver::archivedDataWithRootObject(everyAllowedType());
    Bytes badOffset = good;
    // The trailer fills the last 32 bytes, so size - 33 is the byte just before it, the low byte
    // of that entry. XOR with a nonzero mask is certain to change it.
    badOffset[badOffset.size() - 33] ^= 0x7F;  // last entry of the offset table

    PlistArray deep{"$null"};
    // Slots 1 to 1000 are arrays that each hold only the next slot. The last one points at the
    // integer in 1001, and all name the class entry in 1002, so depth is the only thing wrong.
    for (uint64_t i = 1; i <= 1000; ++i)
        deep.push_back(PlistDictionary{{"NS.objects", PlistArray{PlistUID{i + 1}}}, {"$class", PlistUID{1002}}});
    deep.push_back(1);
    deep.push_back(classEntry("NSArray"));

    // Each array refers to the next one twice: 2^40 objects when expanded.
    PlistArray doubling{"$null"};
    // Slots 1 to 40 are the arrays, 41 the leaf and 42 the class entry. The table stays small;
    // only following the references makes it grow.
    for (uint64_t i = 1; i <= 40; ++i)
        doubling.push_back(
            PlistDictionary{{"NS.objects", PlistArray{PlistUID{i + 1}, PlistUID{i + 1}}}, {"$class", PlistUID{42}}});
    doubling.push_back("leaf");
    doubling.push_back(classEntry("NSArray"));

    // The same at the level of the property list itself, within its nesting limit: each of seven
    // array objects lists the next fourteen times.
    std::vector<Bytes> plistDoubling;
    for (uint8_t i = 0; i < 7; ++i) {
        // 0xAE marks an array of 14 members, the most an array marker can count by itself, as a
        // low half of 15 means that the count follows. Object i lists object i + 1 in two-byte
        // references, so full expansion reaches 14^7 = 105,413,504 leaves.
        Bytes array{0xAE};
        for (int k = 0; k < 14; ++k) array.insert(array.end(), {0, static_cast<uint8_t>(i + 1)});
        plistDoubling.push_back(array);
    }
    // Object 7, the leaf that the last array refers to: a one-byte integer 1.
    plistDoubling.push_back(Bytes{0x10, 0x01});

    // The name is printed with a failed check and tells which case it was.
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"truncated to half", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
        {"truncated by one byte", Bytes(good.begin(), good.end() - 1)},
        {"wrong offset", badOffset},
        {"not a property list", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"XML property list", *PropertyListSerialization::dataFromValue(PlistDictionary{{"a", 1}},
                                                                        PropertyListSerialization::Format::XML)},
        {"plain property list", *PropertyListSerialization::dataFromValue(PlistDictionary{{"a", 1}},
                                                                          PropertyListSerialization::Format::Binary)},
        {"root reference out of range", archiveOf({"$null", "x"}, PlistUID{9})},
        {"root is no reference", archiveOf({"$null", "x"}, PlistValue(1))},
        {"root is nil", archiveOf({"$null", "x"}, PlistUID{0})},
        {"member reference out of range",
         archiveOf({"$null", PlistDictionary{{"NS.objects", PlistArray{PlistUID{77}}}, {"$class", PlistUID{2}}},
                    classEntry("NSArray")})},
        {"cycle", archiveOf({"$null", PlistDictionary{{"NS.objects", PlistArray{PlistUID{1}}}, {"$class", PlistUID{2}}},
                             classEntry("NSArray")})},
        {"depth 1000", archiveOf(deep)},
        {"exponential sharing", archiveOf(doubling)},
        {"exponential property list", bplist(plistDoubling)},
        {"property-list cycle", bplist({Bytes{0xA1, 0, 0}})},
        {"date class",
         archiveOf({"$null", PlistDictionary{{"NS.time", 3.0}, {"$class", PlistUID{2}}}, classEntry("NSDate")})},
        {"unknown class", archiveOf({"$null", PlistDictionary{{"NS.objects", PlistArray{}}, {"$class", PlistUID{2}}},
                                     classEntry("ZMSomethingElse")})},
        {"no class", archiveOf({"$null", PlistDictionary{{"NS.objects", PlistArray{}}}})},
        {"class entry as object", archiveOf({"$null", classEntry("NSArray")})},
        {"bare date object", archiveOf({"$null", PlistDate{5.0}})},
        {"non-string key",
         archiveOf({"$null",
                    PlistDictionary{{"NS.keys", PlistArray{PlistUID{2}}}, {"NS.objects", PlistArray{PlistUID{2}}},
                                    {"$class", PlistUID{3}}},
                    5, classEntry("NSDictionary")})},
        {"keys and values differ in number",
         archiveOf({"$null",
                    PlistDictionary{{"NS.keys", PlistArray{PlistUID{2}}}, {"NS.objects", PlistArray{}},
                                    {"$class", PlistUID{3}}},
                    "k", classEntry("NSDictionary")})},
        {"nil member", archiveOf({"$null", PlistDictionary{{"NS.objects", PlistArray{PlistUID{0}}}, {"$class", PlistUID{2}}},
                                  classEntry("NSArray")})},
        {"string with a NUL character", [] {
             Bytes b = *KeyedArchiver::archivedDataWithRootObject(PlistValue("abc"));
             const Bytes text{0x53, 'a', 'b', 'c'};
             // 0x53 marks an ASCII string of three characters, so the search finds the encoded
             // "abc".
             auto at = std::search(b.begin(), b.end(), text.begin(), text.end());
             // Index 0 is the marker, so this replaces the 'b'. The length stays 3 and no offset
             // moves, which leaves the NUL as the only fault.
             at[2] = 0;
             return b;
         }()},
        {"wrong archiver", [] {
             // Starts from an archive that is otherwise sound and changes only the archiver's
             // name.
             auto v = *PropertyListSerialization::valueFromData(archiveOf({"$null", "x"}));
             v.dictionary()->set("$archiver", "NSSomethingElse");
             return *PropertyListSerialization::dataFromValue(v, PropertyListSerialization::Format::Binary);
         }()},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(c.data, &error)) << c.name;
        // A refusal must also give a reason.
        EXPECT_FALSE(error.empty()) << c.name;
    }
    // A sound archive of the same shapes is read: the refusals above come from the faults.
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(archiveOf({"$null", "x"})));
}

TEST(KeyedArchive, EnforcesTheSizeLimits) {
    const PlistValue big = PlistDictionary{{"blob", Bytes(2000, 7)}, {"list", PlistArray(50, PlistValue(1))}};
    const Bytes data = *KeyedArchiver::archivedDataWithRootObject(big);
    KeyedUnarchiver::Limits limits;
    // The default limits accept this archive, so each refusal below comes from the one limit that
    // was changed.
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(data.data(), data.size(), limits));
    // One byte less than the archive's size, so the limit is checked right at its edge.
    limits.maxBytes = data.size() - 1;
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(data.data(), data.size(), limits));
    // Resets the previous limit; otherwise it would go on causing the refusal and hide the one
    // tested next.
    limits = {};
    // The list alone has 50 members, more than the 40 allowed.
    limits.maxObjects = 40;
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(data.data(), data.size(), limits));
    limits = {};
    // The numbers in the list lie two levels below the root.
    limits.maxDepth = 1;
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(data.data(), data.size(), limits));
}
