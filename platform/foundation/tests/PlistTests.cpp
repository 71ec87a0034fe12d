#include <gtest/gtest.h>

#include <algorithm>

#include "platform/foundation/PropertyListSerialization.h"

using namespace platform;
using Format = PropertyListSerialization::Format;

namespace {

PlistValue sample() {
    return PlistDictionary{{"a", PlistArray{1, "x", Bytes{1, 2}}}, {"b", true}};
}

PlistValue everyType() {
    return PlistDictionary{
        {"dict", PlistDictionary{{"z", 1}, {"a", 2}}},
        {"array", PlistArray{}},
        {"data", Bytes{0, 255, 7}},
        {"string", "Chorale 6QW \xC3\xA9"},
        {"negative", -64},
        {"big", 4294967295u},
        {"real", -12.5},
        {"bool", false},
        {"date", PlistDate{123456789.0}},
        {"uid", PlistUID{42}},
    };
}

}  // namespace

TEST(PropertyList, RoundTripsInBothFormats) {
    for (const PlistValue& value : {sample(), everyType()}) {
        for (Format format : {Format::XML, Format::Binary}) {
            std::string error;
            auto bytes = PropertyListSerialization::dataFromValue(value, format, &error);
            ASSERT_TRUE(bytes) << error;
            Format detected{};
            auto back = PropertyListSerialization::valueFromData(*bytes, &error, &detected);
            ASSERT_TRUE(back) << error;
            EXPECT_EQ(detected, format);
            EXPECT_EQ(*back, value) << back->describe();
        }
    }
}

TEST(PropertyList, KeepsInsertionOrderAndComparesDictionariesByContent) {
    auto bytes = PropertyListSerialization::dataFromValue(everyType(), Format::Binary);
    auto back = PropertyListSerialization::valueFromData(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get("dict")->dictionary()->keys(), (std::vector<std::string>{"z", "a"}));
    EXPECT_EQ(PlistValue(PlistDictionary{{"a", 1}, {"b", 2}}), PlistValue(PlistDictionary{{"b", 2}, {"a", 1}}));
    EXPECT_NE(PlistValue(1), PlistValue(1.0));
}

// Keys are found through their own index: after sets, replacements, removals and inserts through
// [], every key still finds its value, the order stays the order of first insertion, and a key
// gone is gone.
TEST(PropertyList, DictionaryKeysStayFoundThroughSetsRemovalsAndInserts) {
    PlistDictionary d;
    std::vector<std::string> order;
    for (int i = 0; i < 300; ++i) {
        // Keys in no sorted order: "k7", "k294", ...
        const std::string key = "k" + std::to_string(i * 7919 % 300);
        d.set(key, i);
        order.push_back(key);
    }
    d.set("k7", -1);
    EXPECT_TRUE(d.remove("k0"));
    EXPECT_FALSE(d.remove("k0"));
    const std::string middle = order[150];
    EXPECT_TRUE(d.remove(middle));
    d["new"] = PlistValue(5);
    std::erase(order, "k0");
    std::erase(order, middle);
    order.push_back("new");
    EXPECT_EQ(d.keys(), order);
    EXPECT_EQ(d.find("k0"), nullptr);
    EXPECT_EQ(d.find("k7")->integer(), -1);
    EXPECT_EQ(d.find("new")->integer(), 5);
    for (size_t i = 0; i < d.entries().size(); ++i) EXPECT_EQ(d.find(d.entries()[i].first), &d.entries()[i].second);
    PlistDictionary reversed;
    for (auto it = d.entries().rbegin(); it != d.entries().rend(); ++it) reversed.set(it->first, it->second);
    EXPECT_EQ(reversed, d);
    reversed.set("k7", -2);
    EXPECT_FALSE(reversed == d);
}

// Small dictionaries are searched in order and large ones through their index: every size on the
// way up, a dictionary that grew large and shrank again, and the two compared either way.
TEST(PropertyList, DictionariesOfEverySizeFindTheirKeys) {
    for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        PlistDictionary grown, small;
        std::vector<std::string> order;
        for (int i = 0; i < n; ++i) {
            const std::string key = "k" + std::to_string((i * 5 + 3) % 13);
            if (i % 2) grown[key] = PlistValue(i);
            else grown.set(key, i);
            order.push_back(key);
        }
        for (int i = 0; i < 20; ++i) grown.set("extra" + std::to_string(i), i);
        for (int i = 0; i < 20; ++i) EXPECT_TRUE(grown.remove("extra" + std::to_string(i)));
        for (int i = 0; i < n; ++i) small.set(order[i], i);
        EXPECT_EQ(grown.keys(), order);
        for (const auto& key : order) EXPECT_EQ(grown.find(key)->integer(), small.find(key)->integer()) << key;
        EXPECT_EQ(grown.find("extra3"), nullptr);
        EXPECT_TRUE(grown == small);
        EXPECT_TRUE(small == grown);
        small.set(order.back(), -1);
        EXPECT_FALSE(grown == small);
        EXPECT_TRUE(small.remove(order.front()));
        EXPECT_EQ(small.find(order.front()), nullptr);
    }
}

TEST(PropertyList, TypedAccessIsAbsentOnAWrongType) {
    PlistValue v = sample();
    EXPECT_EQ(v.get("b")->boolean(), true);
    EXPECT_FALSE(v.get("b")->integer());
    EXPECT_EQ(v.get("a")->at(0)->integer(), 1);
    EXPECT_EQ(v.get("a")->at(3), nullptr);
    EXPECT_EQ(v.get("missing"), nullptr);
    EXPECT_EQ(v.get("a")->get("x"), nullptr);
    EXPECT_EQ(*v.get("a")->at(1)->string(), "x");
}

TEST(PropertyList, RefusesMalformedInput) {
    auto xml = *PropertyListSerialization::dataFromValue(sample(), Format::XML);
    auto bin = *PropertyListSerialization::dataFromValue(sample(), Format::Binary);
    std::vector<Bytes> bad = {
        {},
        Bytes(xml.begin(), xml.begin() + static_cast<long>(xml.size() / 2)),
        Bytes(bin.begin(), bin.begin() + static_cast<long>(bin.size() - 10)),
        Bytes(bin.begin(), bin.begin() + 8),
        {'g', 'a', 'r', 'b', 'a', 'g', 'e'},
        {'<', 'p', 'l', 'i', 's', 't', '>'},
    };
    Bytes corrupt = bin;
    corrupt[corrupt.size() - 3] ^= 0x7F;  // an offset in the trailer
    bad.push_back(corrupt);
    for (const auto& b : bad) {
        std::string error;
        EXPECT_FALSE(PropertyListSerialization::valueFromData(b, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(PropertyList, RefusesHostileBinaryStructure) {
    auto withText = [](const char* marker) {
        Bytes b = *PropertyListSerialization::dataFromValue(PlistDictionary{{"k", "abc"}}, Format::Binary);
        const Bytes text{0x53, 'a', 'b', 'c'};
        auto at = std::search(b.begin(), b.end(), text.begin(), text.end());
        EXPECT_NE(at, b.end());
        at[2] = static_cast<uint8_t>(marker[0]);
        return b;
    };
    std::string error;
    // A NUL inside a string would stop the process inside the reader.
    EXPECT_FALSE(PropertyListSerialization::valueFromData(withText("\0"), &error));
    EXPECT_NE(error.find("NUL"), std::string::npos);
    EXPECT_TRUE(PropertyListSerialization::valueFromData(withText("x"), &error)) << error;
    // A one-byte ("ASCII") string or key holding a byte above 0x7F is no text: read as it stood,
    // it was written back as other text.
    EXPECT_FALSE(PropertyListSerialization::valueFromData(withText("\xFF"), &error));
    EXPECT_NE(error.find("UTF-8"), std::string::npos) << error;
    Bytes badKey = withText("x");
    const Bytes key{0x51, 'k'};
    auto keyAt = std::search(badKey.begin(), badKey.end(), key.begin(), key.end());
    ASSERT_NE(keyAt, badKey.end());
    keyAt[1] = 0xE9;
    EXPECT_FALSE(PropertyListSerialization::valueFromData(badKey, &error));
    EXPECT_NE(error.find("UTF-8"), std::string::npos) << error;

    // An array that holds itself: the inner array's one reference is turned to point at itself.
    // (The inner array is a PlistValue first: compilers differ on whether PlistArray{PlistArray{..}}
    // nests or copies.)
    Bytes cycle = *PropertyListSerialization::dataFromValue(PlistArray{PlistValue(PlistArray{7})}, Format::Binary);
    const Bytes inner{0xA1, 0x02};
    auto at = std::search(cycle.begin(), cycle.end(), inner.begin(), inner.end());
    ASSERT_NE(at, cycle.end());
    at[1] = 0x01;
    EXPECT_FALSE(PropertyListSerialization::valueFromData(cycle, &error));
    EXPECT_NE(error.find("cycle"), std::string::npos) << error;
}

// A binary date far outside 32-bit seconds was read as another date, which could not be written.
TEST(PropertyList, RefusesDatesThatCouldNotBeWrittenBack) {
    Bytes b = *PropertyListSerialization::dataFromValue(PlistArray{PlistDate{-2147483648.0}}, Format::Binary);
    const Bytes earliest{0x33, 0xC1, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};  // -2^31 as a big-endian double
    auto at = std::search(b.begin(), b.end(), earliest.begin(), earliest.end());
    ASSERT_NE(at, b.end());
    std::string error;
    EXPECT_TRUE(PropertyListSerialization::valueFromData(b, &error)) << error;
    const Bytes farBack{0xC2, 0x6D, 0x1A, 0x94, 0xA2, 0x00, 0x00, 0x00};  // -1e12 seconds
    std::copy(farBack.begin(), farBack.end(), at + 1);
    EXPECT_FALSE(PropertyListSerialization::valueFromData(b, &error));
    EXPECT_NE(error.find("date out of range"), std::string::npos) << error;
}

// A binary date comes back to within a microsecond; one before 2001 with a fraction came back a
// second or more late (-1.25 as -0.75).
TEST(PropertyList, BinaryDatesComeBackToTheMicrosecond) {
    const struct {
        double written, read;
    } cases[] = {
        {712565962.761, 712565962.761},
        {-1.25, -1.25},
        {-86400.5, -86400.5},
        {-978307200.000001, -978307200.000001},
        {0.9999996, 1.0},
        {5.0000004, 5.0},
        {-2147483648.0, -2147483648.0},
    };
    for (const auto& c : cases) {
        std::string error;
        auto bytes = PropertyListSerialization::dataFromValue(PlistArray{PlistDate{c.written}}, Format::Binary, &error);
        ASSERT_TRUE(bytes) << error;
        auto back = PropertyListSerialization::valueFromData(*bytes, &error);
        ASSERT_TRUE(back) << error;
        EXPECT_NEAR((*back->array())[0].date()->secondsSince2001, c.read, 1.01e-6) << "written " << c.written;
    }
}

TEST(PropertyList, RefusesNullAndTooDeepNesting) {
    std::string error;
    EXPECT_FALSE(PropertyListSerialization::dataFromValue(PlistDictionary{{"x", PlistValue()}}, Format::XML, &error));
    PlistValue deep = 1;
    for (int i = 0; i < PropertyListSerialization::kMaxDepth + 5; ++i) deep = PlistArray{deep};
    auto bytes = PropertyListSerialization::dataFromValue(deep, Format::XML);
    ASSERT_TRUE(bytes);
    EXPECT_FALSE(PropertyListSerialization::valueFromData(*bytes, &error));
    EXPECT_EQ(error, "property list nested too deeply");
}

// Text from files and peers that the library's XML parser cannot be given: a raw NUL byte, and
// nesting deep enough to exhaust the stack. Both are refused with a reason, quickly.
TEST(PropertyList, RefusesXmlWithNulBytesOrHostileDepth) {
    auto bytesOf = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    std::string error;

    using namespace std::string_view_literals;
    for (std::string_view body : {"<string>x\0y</string>"sv, "<dict><key>a\0b</key><true/></dict>"sv}) {
        error.clear();
        EXPECT_FALSE(PropertyListSerialization::valueFromData(bytesOf(head + std::string(body) + "</plist>"), &error));
        EXPECT_NE(error.find("NUL"), std::string::npos) << error;
    }

    std::string deep = head;
    for (int i = 0; i < 200000; ++i) deep += "<array>";
    EXPECT_FALSE(PropertyListSerialization::valueFromData(bytesOf(deep), &error));
    EXPECT_EQ(error, "property list nested too deeply");

    // Tags inside comments, CDATA and attribute values are not elements; depth at the limit reads.
    std::string fine = head + "<!-- <array><array> --><array a=\"/>\"><string><![CDATA[<array>]]></string>";
    for (int i = 0; i < PropertyListSerialization::kMaxDepth - 1; ++i) fine += "<array>";
    for (int i = 0; i < PropertyListSerialization::kMaxDepth - 1; ++i) fine += "</array>";
    fine += "</array></plist>";
    EXPECT_TRUE(PropertyListSerialization::valueFromData(bytesOf(fine), &error)) << error;
}

// XML gets the bounds binary input has: text that is not UTF-8, entity declarations (never
// expanded) and more elements than a binary list may expand to are refused with a reason.
TEST(PropertyList, RefusesXmlThatIsNotUtf8DeclaresEntitiesOrIsTooLarge) {
    auto bytesOf = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
    const std::string head = "<?xml version=\"1.0\"?>";
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {head + "<plist><string>\xC3</string></plist>", "not UTF-8"},
        {head + "<plist><string>\xC0\xAF</string></plist>", "not UTF-8"},          // overlong "/"
        {head + "<plist><string>\xED\xA0\x80</string></plist>", "not UTF-8"},      // a surrogate
        {head + "<!DOCTYPE plist [<!ENTITY a \"aaaa\">]><plist><string>&a;</string></plist>", "entity"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(PropertyListSerialization::valueFromData(bytesOf(c.text), &error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }

    std::string wide = head + "<plist><array>";
    for (size_t i = 0; i <= PropertyListSerialization::kMaxExpandedValues; ++i) wide += "<true/>";
    wide += "</array></plist>";
    std::string error;
    EXPECT_FALSE(PropertyListSerialization::valueFromData(bytesOf(wide), &error));
    EXPECT_EQ(error, "property list too large");

    // Text in other scripts still reads.
    auto ok = PropertyListSerialization::valueFromData(bytesOf(head + "<plist><string>Chorale \xC3\xA9 \xF0\x9F\x8E\xB5</string></plist>"), &error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(*ok->string(), "Chorale \xC3\xA9 \xF0\x9F\x8E\xB5");
}

// A string or key with a NUL is never cut short on writing: neither format carries it here, so
// it is refused with a reason.
TEST(PropertyList, RefusesToCutStringsHoldingNul) {
    const std::string withNul("x\0y", 3);
    for (Format format : {Format::XML, Format::Binary}) {
        for (const PlistValue& v : {PlistValue(PlistDictionary{{"a", withNul}}), PlistValue(PlistDictionary{{withNul, 1}}),
                                    PlistValue(PlistArray{PlistValue(PlistArray{withNul})})}) {
            std::string error;
            EXPECT_FALSE(PropertyListSerialization::dataFromValue(v, format, &error));
            EXPECT_NE(error.find("NUL"), std::string::npos) << error;
        }
    }
}
