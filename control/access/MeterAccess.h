#pragma once

#include <memory>

namespace zelmar {

class MeterBlockView;

// What the output page's meters take from the rest of the primary window.
class MeterAccess {
public:
    virtual ~MeterAccess() = default;

    // The meter block of the first unit's section of the monitor column: the output meters grow
    // no taller than it. Absent while the column holds no section.
    virtual std::shared_ptr<MeterBlockView> firstMonitorMeterBlock() const { return nullptr; }
};

// The meter access of the main window controller; nullptr while there is no controller.
MeterAccess* meterAccess();

}  // namespace zelmar
