// FacetChoraleUnInstall: removes the installed Facet and Chorale Thunderbolt software.

#include <cstdio>

#include "uninstaller/UnInstallerController.h"
#include "platform/appkit/InterfaceFile.h"
#include "platform/foundation/Bundle.h"

int main(int argc, char** argv) {
    platform::Bundle::main().setInfo("com.zelmarworks.FacetChoraleUnInstall", "1.0.0", "FacetChoraleUnInstall");
    appkit::InterfaceFile::registerClass("UnInstallerController", [] { return std::make_shared<UnInstallerController>(); });
    auto& app = appkit::Application::shared();
    std::string error;
    // The file makes the window and the controller, which becomes the application's delegate.
    auto interface = appkit::InterfaceFile::load(UnInstallerController::kMainInterface,
                                                 std::static_pointer_cast<appkit::Object>(app.shared_from_this()), &error);
    if (!interface) {
        std::fprintf(stderr, "FacetChoraleUnInstall: %s\n", error.c_str());
        return 1;
    }
    return app.run(argc, argv);
}
