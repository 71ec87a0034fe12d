#pragma once

#include <memory>

namespace platform {

// Base of every kernel-services object. Objects are shared (reference counted) through
// std::shared_ptr; OSDynamicCast answers the object as a given class, or nullptr.
class OSObject : public std::enable_shared_from_this<OSObject> {
public:
    OSObject() = default;
    virtual ~OSObject() = default;
    OSObject(const OSObject&) = delete;
    OSObject& operator=(const OSObject&) = delete;

    // The class name under which the object registers with the run-time type system.
    virtual const char* getMetaClassName() const { return "OSObject"; }
};

template <typename T>
T* OSDynamicCast(OSObject* object) {
    return dynamic_cast<T*>(object);
}

template <typename T>
std::shared_ptr<T> OSDynamicCast(const std::shared_ptr<OSObject>& object) {
    return std::dynamic_pointer_cast<T>(object);
}

}  // namespace platform
