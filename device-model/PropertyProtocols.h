#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelmar {

using ChangeCallback = std::function<void()>;

// Anything whose changes can be followed by named callbacks.
class PropertyChangeNotificationProtocol {
public:
    virtual ~PropertyChangeNotificationProtocol() = default;
    virtual void addChangeNotificationForName(const std::string& name, ChangeCallback notification) = 0;
};

// A Boolean setting.
class BoolPropertyProtocol : public virtual PropertyChangeNotificationProtocol {
public:
    virtual std::optional<bool> value() const = 0;
    virtual void setValue(std::optional<bool> value) = 0;
};

// A continuous setting: its physical value and its position from 0 to 1.
class SliderPropertyProtocol : public virtual PropertyChangeNotificationProtocol {
public:
    virtual std::optional<double> normalizedValue() const = 0;
    virtual void setNormalizedValue(std::optional<double> position) = 0;
    virtual std::optional<double> value() const = 0;
    virtual void setValue(std::optional<double> value) = 0;
};

// A choice from a list, as a pop-up menu shows it.
class TripletPropertyProtocol {
public:
    virtual ~TripletPropertyProtocol() = default;
    virtual std::optional<std::vector<std::string>> selections() const = 0;
    virtual std::optional<int> selectedIndex() const = 0;
};

}  // namespace zelmar
