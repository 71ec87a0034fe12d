/*
 * Checks the message format and the socket rules shared by the audio server and its clients. The
 * wire tests encode a message, drop its length prefix with bodyOf() and decode the rest, then
 * damage the same bytes and expect a refusal. Meter messages are built by a writer in the caller's
 * buffer and read back both by the generic decoder and by a reader working in place. The remaining
 * tests cover where the socket lies, which folders may hold it and which peers are taken in; the
 * path tests use a fixture that restores the environment and removes its temporary folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/coreaudio/AudioServerSocket.h"
#include "platform/coreaudio/AudioServerWire.h"
#include "platform/coreaudio/EnvelopeCoding.h"

namespace platform {
namespace {

using Format = PropertyListSerialization::Format;

// Gives the fields differing values, so that one lost or swapped in coding shows up. The qualifier
// is plain bytes and the data a reference, which crosses as a property list, so both ways of
// coding a value are exercised. The decoder's refusal test computes offsets into this message:
// changing the qualifier's four bytes here moves them.
AudioServerMessage sample() {
    AudioServerMessage m;
    m.type = AudioServerMessageType::Set;
    m.id = 77;
    m.object = 16;
    m.address = {fourCC("ZFmg"), fourCC("inpt"), 0x01000001};
    m.status = -3;
    m.size = 8;
    m.qualifier = AudioServerDatum::ofBytes(toBytes<uint32_t>(5));
    m.data = AudioServerDatum::ofReference(makeEnvelopeRef(PlistValue(toBytes<uint32_t>(30))));
    m.addresses = {{1, 2, 3}, {4, 5, 6}};
    // The empty last word must come back as a word of its own, not be dropped.
    m.words = {"driver-dialog", "Hello there", ""};
    return m;
}

// Drops the four-byte length prefix, since the decoder takes the body alone. The frame must hold
// at least four bytes, or the range would start past its end.
Bytes bodyOf(const Bytes& framed) { return Bytes(framed.begin() + 4, framed.end()); }

TEST(AudioServerWire, MessagesCrossWholeInEitherPropertyListFormat) {
    for (Format format : {Format::XML, Format::Binary}) {
        const auto m = sample();
        auto framed = encodeAudioServerMessage(m, format);
        ASSERT_TRUE(framed);
        // The prefix counts the body and not itself: a frame of 104 bytes must announce 100.
        EXPECT_EQ(audioServerFrameLength(framed->data()), framed->size() - 4);
        auto body = bodyOf(*framed);
        std::string error;
        auto back = decodeAudioServerMessage(body.data(), body.size(), {}, &error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(back->type, m.type);
        EXPECT_EQ(back->id, m.id);
        EXPECT_EQ(back->object, m.object);
        EXPECT_EQ(back->address, m.address);
        EXPECT_EQ(back->status, m.status);
        EXPECT_EQ(back->size, m.size);
        EXPECT_EQ(back->qualifier.bytes, m.qualifier.bytes);
        ASSERT_EQ(back->data.kind, AudioServerDatum::Kind::Reference);
        // Stops the test on a null reference, which the next line would dereference. That line
        // compares the values, not the pointers, as the decoded envelope is a separate object.
        ASSERT_TRUE(back->data.reference);
        EXPECT_EQ(*back->data.reference, *m.data.reference);
        EXPECT_EQ(back->addresses, m.addresses);
        EXPECT_EQ(back->words, m.words);
    }
    // A null reference stays null; an unknown type is answered as it is, for the server to refuse.
    AudioServerMessage m;
    m.type = static_cast<AudioServerMessageType>(200);
    m.data = AudioServerDatum::ofReference(nullptr);
    auto body = bodyOf(*encodeAudioServerMessage(m, Format::XML));
    auto back = decodeAudioServerMessage(body.data(), body.size(), {});
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<int>(back->type), 200);
    EXPECT_EQ(back->data.kind, AudioServerDatum::Kind::Reference);
    EXPECT_FALSE(back->data.reference);
}

TEST(AudioServerWire, DecoderRefusesShortLongAndMalformedBodies) {
    const Bytes good = bodyOf(*encodeAudioServerMessage(sample(), Format::XML));
    // Every truncation is refused, as is anything after the end.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(decodeAudioServerMessage(good.data(), n, {})) << "cut at " << n;
    Bytes longer = good;
    longer.push_back(0);
    EXPECT_FALSE(decodeAudioServerMessage(longer.data(), longer.size(), {}));

    // Overwrites bytes in a copy of the good body without changing its length, so that a refusal
    // comes from the patched field alone. The patch must end inside the body, because std::copy
    // does not check.
    auto withPatch = [&](size_t offset, std::vector<uint8_t> bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(offset));
        return b;
    };
    // The fixed fields take 29 bytes and the qualifier's tag follows them. A value is a one-byte
    // tag, a four-byte length and its bytes, so the data's tag lies at 29 + 5 + 4 = 38. A field
    // added before the qualifier, or another qualifier size, moves every offset below.
    constexpr size_t kQualifierTag = 29;
    const size_t dataTag = kQualifierTag + 5 + 4;
    uint32_t dataLength;
    // The length depends on the XML text, so it is read from the message itself. It lies at offset
    // 39, which is not aligned for a uint32_t, hence the memcpy. The address count then starts at
    // 43 + dataLength.
    std::memcpy(&dataLength, good.data() + dataTag + 1, 4);
    const size_t addressCount = dataTag + 5 + dataLength;
    struct Case {
        const char* what;
        Bytes body;
    };
    // The patches leave the neighbouring fields alone. Tag 0 means an empty value, but the old
    // length of 4 still follows it; FF FF FF 7F read as a little-endian length is 2147483647, far
    // beyond the body.
    const std::vector<Case> cases = {
        {"unknown value tag", withPatch(kQualifierTag, {9})},
        {"value longer than the message", withPatch(kQualifierTag + 1, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"empty value with bytes", withPatch(kQualifierTag, {0})},
        {"address count past the end", withPatch(addressCount, {0xFF, 0xFF, 0, 0})},
        {"malformed property list", withPatch(dataTag + 5, {'<', '!', '!'})},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(decodeAudioServerMessage(c.body.data(), c.body.size(), {}, &error)) << c.what;
        // A refusal must also give its reason.
        EXPECT_FALSE(error.empty()) << c.what;
    }

    // A binary list is refused where only XML is taken (it could expand far beyond its size).
    auto binary = bodyOf(*encodeAudioServerMessage(sample(), Format::Binary));
    // The same bytes pass with the default options, so the option alone causes the refusal on the
    // next line.
    EXPECT_TRUE(decodeAudioServerMessage(binary.data(), binary.size(), {}));
    EXPECT_FALSE(decodeAudioServerMessage(binary.data(), binary.size(), {.acceptBinaryPropertyLists = false}));

    // Over the size cap, whatever it holds.
    Bytes huge(kAudioServerMaxMessageSize + 1);
    EXPECT_FALSE(decodeAudioServerMessage(huge.data(), huge.size(), {}));
    AudioServerMessage tooBig;
    // The data alone fills the cap, so the fields around it push the message over.
    tooBig.data = AudioServerDatum::ofBytes(Bytes(kAudioServerMaxMessageSize));
    EXPECT_FALSE(encodeAudioServerMessage(tooBig, Format::XML));
}

// A meter table crosses as written, found where it lies in its message and read front to back;
// a table whose counts or lengths run past its end is no table, and nothing else is one.
TEST(AudioServerWire, MeterTablesCrossWholeAndTruncatedOnesAreRefused) {
    Bytes message;
    message.reserve(256);
    // The writer produces the whole frame, prefix included, which is why the reads below skip four
    // bytes. Its calls nest: beginObject(), then beginBlock(), append() and endBlock() for each
    // block, and finish() last, which must succeed before the buffer is read. endBlock() takes the
    // block's status, and 0 keeps its bytes.
    AudioServerMeterWriter writer(message);
    writer.beginObject(40, 7);
    const uint8_t block[] = {1, 2, 3, 4, 5};
    writer.beginBlock();
    writer.append(block, sizeof block);
    writer.endBlock(0);
    writer.beginBlock();
    writer.append(block, 2);  // taken back: a failed read carries no bytes
    writer.endBlock(kAudioHardwareBadObjectError);
    // An object without blocks must still appear in the table.
    writer.beginObject(41, 9);
    ASSERT_TRUE(writer.finish());
    // Taken after finish(), because appending can move the vector's storage. The second write
    // below is compared with it.
    const uint8_t* grown = message.data();

    // The generic decoder reads it as any other message.
    const auto decoded = decodeAudioServerMessage(message.data() + 4, message.size() - 4, {});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->type, AudioServerMessageType::Meters);
    // In a Meters message the size is the number of objects, here 40 and 41.
    EXPECT_EQ(decoded->size, 2u);
    EXPECT_EQ(audioServerFrameLength(message.data()), message.size() - 4);
    // The table is a pointer and a length into `message`, so it has to be used before that buffer
    // is written again below.
    const auto table = audioServerMeterTableOf(message.data() + 4, message.size() - 4);
    ASSERT_TRUE(table);
    EXPECT_EQ(Bytes(table->first, table->first + table->second), decoded->data.bytes);

    // Renders a table as text, so that one comparison covers objects, tags, statuses and sizes:
    // object 40 with one five-byte block gives "[40 tag 7: 0/5]". nextObject() answers false both
    // at the end and on a broken table, so ok() is asked after the loop to tell the two apart.
    auto text = [](const uint8_t* p, size_t n) {
        AudioServerMeterReader reader(p, n);
        std::string out;
        AudioServerMeterReader::Object object;
        AudioServerMeterReader::Block b;
        while (reader.nextObject(object)) {
            out += "[" + std::to_string(object.object) + " tag " + std::to_string(object.tag) + ":";
            while (reader.nextBlock(b)) out += " " + std::to_string(b.status) + "/" + std::to_string(b.size);
            out += "]";
        }
        return out + (reader.ok() ? "" : " bad");
    };
    EXPECT_EQ(text(table->first, table->second),
              "[40 tag 7: 0/5 " + std::to_string(kAudioHardwareBadObjectError) + "/0][41 tag 9:]");
    // The last cut leaves a single byte. Objects read before the damage may still be in the text,
    // so only its ending is compared.
    for (size_t cut : {size_t(1), size_t(4), size_t(9), table->second - 1})
        EXPECT_TRUE(text(table->first, table->second - cut).ends_with(" bad")) << "cut by " << cut;
    Bytes overcounted(table->first, table->first + table->second);
    const uint32_t many = 1u << 30;
    // Puts 2^30 into the four bytes at offset 8. The expected text has no "[", so the reader must
    // refuse at the first nextObject(), before it hands out object 40.
    std::memcpy(overcounted.data() + 8, &many, 4);
    EXPECT_EQ(text(overcounted.data(), overcounted.size()), " bad");

    // Written again into the same buffer: nothing new is allocated for it.
    AudioServerMeterWriter again(message);
    again.beginObject(40, 7);
    again.beginBlock();
    again.append(block, sizeof block);
    again.endBlock(0);
    ASSERT_TRUE(again.finish());
    EXPECT_EQ(message.data(), grown);

    // Other messages, or a Meters message of another layout, hold no table.
    AudioServerMessage notice;
    notice.type = AudioServerMessageType::Notice;
    const Bytes other = *encodeAudioServerMessage(notice, Format::XML);
    EXPECT_FALSE(audioServerMeterTableOf(other.data() + 4, other.size() - 4));
    // Keeps the type and data of a real meter message and adds only a word, so that the extra
    // field alone must rule the table out.
    AudioServerMessage withWords = *decoded;
    withWords.words = {"x"};
    const Bytes wordy = *encodeAudioServerMessage(withWords, Format::XML);
    EXPECT_FALSE(audioServerMeterTableOf(wordy.data() + 4, wordy.size() - 4));
    // The body is message.size() - 4 bytes long, so this is one byte short.
    EXPECT_FALSE(audioServerMeterTableOf(message.data() + 4, message.size() - 5));
}

// The two passings differ, so a pack() that swapped them would fail the round trip. Words that
// describe no shape must come out absent, not as a nearest match.
TEST(AudioServerWire, ShapesPackAndRefuseNonsense) {
    const AudioDataShape shape{AudioDataPassing::Translation, AudioDataPassing::Reference, true};
    EXPECT_EQ(AudioDataShape::unpack(shape.pack()), shape);
    EXPECT_FALSE(AudioDataShape::unpack(3));
    EXPECT_FALSE(AudioDataShape::unpack(2u << 16));
}

// Gives each test a fresh folder and remembers the two variables that choose the socket path, so
// that a test may change them.
class AudioServerPaths : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/zelmar-paths-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        root = pattern;
        for (const char* name : {"ZELMAR_EMULATOR_SOCKET", "XDG_RUNTIME_DIR"})
            if (const char* v = std::getenv(name)) saved.emplace_back(name, v);
    }
    void TearDown() override {
        // Both are unset before the saved ones are put back, so a variable that was absent before
        // the test is absent after it.
        for (const char* name : {"ZELMAR_EMULATOR_SOCKET", "XDG_RUNTIME_DIR"}) unsetenv(name);
        for (auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
        std::filesystem::remove_all(root);
    }
    std::string root;
    std::vector<std::pair<std::string, std::string>> saved;
};

// The sources in order: an explicit socket path, then the runtime folder, then a folder in /tmp
// named after the effective user. An empty XDG_RUNTIME_DIR counts as unset; otherwise the path
// would start at "/zelmar".
TEST_F(AudioServerPaths, SocketPathFollowsTheEnvironment) {
    setenv("ZELMAR_EMULATOR_SOCKET", "/x/y.sock", 1);
    setenv("XDG_RUNTIME_DIR", "/run/user/7", 1);
    EXPECT_EQ(audioServerSocketPath(), "/x/y.sock");
    unsetenv("ZELMAR_EMULATOR_SOCKET");
    EXPECT_EQ(audioServerSocketPath(), "/run/user/7/zelmar/emulator.sock");
    setenv("XDG_RUNTIME_DIR", "", 1);
    EXPECT_EQ(audioServerSocketPath(), "/tmp/zelmar-" + std::to_string(geteuid()) + "/emulator.sock");
}

TEST_F(AudioServerPaths, AFolderMadeHereIsPrivateAndAnotherIsNeverChanged) {
    const std::string socket = root + "/zelmar/emulator.sock";
    ASSERT_TRUE(prepareAudioServerFolder(socket, nullptr));
    struct stat st{};
    ASSERT_EQ(stat((root + "/zelmar").c_str(), &st), 0);
    // The mask keeps the setuid, setgid and sticky bits as well, so a stray one of those also
    // fails the comparison.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(audioServerFolderIsSafe(socket, nullptr));

    // A folder that was there already keeps its mode: taken when only this user may write to it,
    // refused (with the reason) when others may, as a shared /tmp would be.
    const struct {
        mode_t mode;
        bool taken;
    } cases[] = {{0700, true}, {0755, true}, {0750, true}, {0770, false}, {0777, false}, {01777, false}, {0722, false}};
    // Writing alone decides: 0722 is refused although others cannot read the folder, and 01777 is
    // refused despite its sticky bit.
    for (const auto& c : cases) {
        const std::string folder = root + "/existing";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        // The umask narrows the mode given to mkdir (0777 under 022 becomes 0755), so chmod sets
        // the exact one.
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        std::string error;
        EXPECT_EQ(prepareAudioServerFolder(folder + "/e.sock", &error), c.taken) << std::oct << c.mode;
        EXPECT_EQ(audioServerFolderIsSafe(folder + "/e.sock", nullptr), c.taken) << std::oct << c.mode;
        if (!c.taken) { EXPECT_NE(error.find("may be written by other users"), std::string::npos) << error; }
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << "the mode of a folder made elsewhere changed";
        // The next case makes the folder afresh, and its mkdir would fail if this one were still
        // there.
        rmdir(folder.c_str());
    }

    // Another user's folder is refused and left alone.
    {
        const std::string folder = root + "/theirs";
        std::string error;
        // Giving a folder away with chown takes root. Other users try /proc instead, which root
        // owns.
        if (geteuid() == 0) {
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
            ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
            EXPECT_FALSE(prepareAudioServerFolder(folder + "/e.sock", &error));
            ASSERT_EQ(stat(folder.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 65534u);
        } else {
            EXPECT_FALSE(prepareAudioServerFolder("/proc/e.sock", &error));
        }
        EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
    }

    // A symbolic link in the folder's place is refused by both sides.
    ASSERT_EQ(symlink((root + "/zelmar").c_str(), (root + "/link").c_str()), 0);
    std::string error;
    EXPECT_FALSE(prepareAudioServerFolder(root + "/link/emulator.sock", &error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_FALSE(audioServerFolderIsSafe(root + "/link/emulator.sock", nullptr));
    EXPECT_EQ(connectToAudioServer(root + "/link/emulator.sock", nullptr), -1);
}

// This process's own id with another user id is refused: the user id decides, not the process.
TEST(AudioServerPeers, OnlyThisUsersProcessesAreTakenIn) {
    EXPECT_TRUE(audioServerPeerAllowed(ucred{getpid(), geteuid(), getegid()}));
    EXPECT_FALSE(audioServerPeerAllowed(ucred{getpid(), geteuid() + 1, getegid()}));
    EXPECT_FALSE(audioServerPeerAllowed(ucred{1, 65534, 65534}));
    int pair[2];
    // Both ends belong to this process, so the kernel reports its own user as the peer.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(audioServerPeerAllowed(pair[0]));
    close(pair[0]);
    close(pair[1]);
    // No peer can be read from an invalid descriptor, and that must count as a refusal.
    EXPECT_FALSE(audioServerPeerAllowed(-1));
}

}  // namespace
}  // namespace platform
