#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/Object.h"

namespace appkit {

// An interface file: a JSON description of windows, views, menus and controller objects, loaded
// by name from the "interfaces" folder of the program's resource folders (or a folder added with
// addSearchPath). Loading makes every object, connects outlets (by name: a name the object
// does not have is dropped) and actions (target + action name; "owner" is the file's owner,
// "app" the application, no target the responder chain), then calls awakeFromNib on each
// object made and on the owner. The format is described in interfaces/README.md.
class InterfaceFile {
public:
    using Factory = std::function<std::shared_ptr<Object>()>;

    // Registers a class that files may name (controllers, custom views).
    static void registerClass(const std::string& name, Factory factory);
    static void addSearchPath(const std::string& folder);
    static std::string pathForName(const std::string& name);

    // Loads the file named `name`; absent with a message in `error` when it cannot be read or
    // is malformed.
    static std::shared_ptr<InterfaceFile> load(const std::string& name, const std::shared_ptr<Object>& owner,
                                               std::string* error = nullptr);
    static std::shared_ptr<InterfaceFile> loadFromString(const std::string& json, const std::shared_ptr<Object>& owner,
                                                         std::string* error = nullptr);

    const std::vector<std::shared_ptr<Object>>& topLevelObjects() const { return topLevel_; }
    std::shared_ptr<Object> objectWithId(const std::string& id) const;
    template <typename T>
    std::shared_ptr<T> get(const std::string& id) const {
        return std::dynamic_pointer_cast<T>(objectWithId(id));
    }

private:
    struct Loader;
    std::vector<std::shared_ptr<Object>> topLevel_;
    std::vector<std::shared_ptr<Object>> all_;
    std::map<std::string, std::shared_ptr<Object>> byId_;
};

}  // namespace appkit
