// Keyed archives from outside: what the restricted reader accepts is archived again and must
// read back equal.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/fuzz/FuzzSupport.h"

using platform::KeyedArchiver;
using platform::KeyedUnarchiver;

// Input the reader refuses ends the run normally. An accepted value that cannot be archived, or
// that comes back different, is printed and aborts the process, which libFuzzer keeps as a crash.
// sameValue takes NaN as equal to NaN, so a NaN in the input does not count as a difference.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto value = KeyedUnarchiver::unarchiveObjectWithData(data, size, {});
    if (!value) return 0;
    std::string error;
    const auto archived = KeyedArchiver::archivedDataWithRootObject(*value, &error);
    if (!archived) {
        std::fprintf(stderr, "an archive read could not be written again: %s\n", error.c_str());
        std::abort();
    }
    const auto again = KeyedUnarchiver::unarchiveObjectWithData(*archived, &error);
    if (!again || !zelmar::fuzz::sameValue(*value, *again, false)) {
        std::fprintf(stderr, "an archive written again reads back different: %s\n", value->describe().c_str());
        std::abort();
    }
    return 0;
}
