#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace appkit {

class MenuItem;

// The base of every object that takes actions by name or is wired by an interface file. Actions
// ("saveSnapshot:", "terminate:") and outlets are registered by name on the object that takes them.
class Object : public std::enable_shared_from_this<Object> {
public:
    using Action = std::function<void(Object* sender)>;
    using OutletSetter = std::function<void(const std::shared_ptr<Object>&)>;

    Object() = default;
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Registers (or with an empty function removes) the handler of an action.
    void setActionHandler(const std::string& name, Action handler);
    bool respondsToAction(const std::string& name) const;
    // Runs the action when this object takes it; answers whether it did.
    virtual bool tryToPerform(const std::string& name, Object* sender);

    // Outlets that an interface file may connect. Connecting a name the object does not have is
    // dropped; answers whether it was connected.
    void setOutlet(const std::string& name, OutletSetter setter);
    bool connectOutlet(const std::string& name, const std::shared_ptr<Object>& value);

    // Whether a menu item that sends an action here is enabled; true unless overridden.
    virtual bool validateMenuItem(MenuItem&) { return true; }
    // Called once an interface file that made or connected this object has been loaded.
    virtual void awakeFromNib() {}

    template <typename T>
    std::shared_ptr<T> sharedAs() {
        return std::dynamic_pointer_cast<T>(shared_from_this());
    }
    std::weak_ptr<Object> weakSelf() { return weak_from_this(); }

private:
    std::map<std::string, Action> actions_;
    std::map<std::string, OutletSetter> outlets_;
};

}  // namespace appkit
