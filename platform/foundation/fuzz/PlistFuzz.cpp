// Property lists from outside, XML and binary: whatever is read is written again in both formats
// and must read back equal. The same bytes are also met as a settings file, which the program must
// set aside and replace without losing a later change.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/PropertyListSerialization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/fuzz/FuzzSupport.h"

using platform::PlistValue;
using platform::PropertyListSerialization;

namespace {

std::filesystem::path settingsFolder;

[[noreturn]] void fail(const char* what, const PlistValue& value) {
    std::fprintf(stderr, "%s: %s\n", what, value.describe().c_str());
    std::abort();
}

void roundTrip(const PlistValue& value) {
    for (auto format : {PropertyListSerialization::Format::XML, PropertyListSerialization::Format::Binary}) {
        std::string error;
        const auto written = PropertyListSerialization::dataFromValue(value, format, &error);
        // What was read holds nothing that cannot be written (no null, no NUL in a string).
        if (!written) fail(("a value read could not be written: " + error).c_str(), value);
        const auto again = PropertyListSerialization::valueFromData(*written, &error);
        if (!again) fail(("a value written could not be read: " + error).c_str(), value);
        if (!zelmar::fuzz::sameValue(value, *again, format == PropertyListSerialization::Format::XML))
            fail("a value written reads back different", value);
    }
}

void asSettingsFile(const uint8_t* data, size_t size) {
    std::error_code ec;
    std::filesystem::remove_all(settingsFolder, ec);
    std::filesystem::create_directories(settingsFolder);
    {
        std::ofstream out(settingsFolder / "org.zelmar.fuzz.plist", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    platform::UserDefaults defaults("org.zelmar.fuzz", settingsFolder);
    defaults.object("key");
    defaults.integerForKey("key");
    defaults.doubleForKey("key");
    if (!defaults.set("written", PlistValue(int64_t{7}))) std::abort();
    platform::UserDefaults reader("org.zelmar.fuzz", settingsFolder);
    if (reader.integerForKey("written") != 7) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelmar::fuzz::prepareEnvironment();
    settingsFolder = std::filesystem::temp_directory_path() / ("zelmar-fuzz-defaults-" + std::to_string(getpid()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const auto value = PropertyListSerialization::valueFromData(data, size)) roundTrip(*value);
    // Files are slow (the settings are synced to disk): one input in 64 is also met as a settings
    // file, the first always, so that running one saved input repeats what it did.
    static unsigned long runs = 0;
    if (runs++ % 64 == 0) asSettingsFile(data, size);
    return 0;
}
