// zelmar-driver-check: answers whether the ZelmarFacetChorale driver is installed, as the updater's
// driver check asks it: zelmar-driver-check -n -q -b com.zelmarworks.kextFacetChorale
// Exit status 0 when the driver's information file names that bundle identifier and the driver
// program (zelmar-driver-sim) is installed beside this one; 1 when not; 2 for bad arguments.
// Nothing is loaded and, with -q, nothing is printed.

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ProgramStart.h"
#include "platform/foundation/PropertyListSerialization.h"
#include "platform/foundation/Workspace.h"

int main(int argc, char** argv) {
    platform::ProgramStart start({.name = "zelmar-driver-check",
                                  .synopsis = "zelmar-driver-check [-n] [-q] -b BUNDLE-ID",
                                  .description = "Exit status 0 when the driver with BUNDLE-ID is installed, 1 when not.\n"});
    bool noLoad = false, quiet = false;
    std::string bundleID;
    start.flag("--no-load", "only look; never load the driver (always so here)", &noLoad, "-n");
    start.flag("--quiet", "print nothing", &quiet, "-q");
    start.option("-b", "BUNDLE-ID", "the driver's bundle identifier", [&](const std::string& v, std::string& why) {
        bundleID = v;
        why = "give a bundle identifier";
        return !v.empty();
    });
    if (auto exit = start.parse(argc, argv)) return *exit;
    if (bundleID.empty()) return start.fail("-b BUNDLE-ID is needed");
    auto say = [&](const std::string& s) {
        if (!quiet) std::cout << s << "\n";
    };
    std::filesystem::path info;
    if (const char* env = std::getenv("ZELMAR_DRIVER_INFO"); env && *env) info = env;
    else if (auto found = platform::Bundle::main().pathForResource("ZelmarFacetChorale-Info", "plist", "updater")) info = *found;
    std::string why;
    auto bytes = info.empty() ? std::nullopt : platform::readFile(info, &why);
    if (!bytes) {
        say(info.empty() ? "driver information file not found" : "driver information file not readable: " + why);
        return 1;
    }
    auto dict = platform::PropertyListSerialization::valueFromData(*bytes);
    const platform::PlistValue* id = dict ? dict->get("CFBundleIdentifier") : nullptr;
    if (id == nullptr || !id->isString() || *id->string() != bundleID) {
        say("no driver with the bundle identifier " + bundleID);
        return 1;
    }
    const auto driver = std::filesystem::path(platform::currentExecutableDirectory()) / "zelmar-driver-sim";
    std::error_code ec;
    if (!std::filesystem::exists(driver, ec)) {
        say("driver program not installed: " + driver.string());
        return 1;
    }
    say(bundleID + " is installed");
    return 0;
}
