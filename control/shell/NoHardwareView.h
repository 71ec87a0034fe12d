#pragma once

#include <memory>

#include "control/toolkit/CustomNSTextView.h"
#include "control/toolkit/CustomNSView.h"
#include "control/toolkit/CustomTextView.h"

namespace zelmar {

// The stripped system sidebar of the no-hardware view: the heading "System" and a status box
// with a red dot over "No System".
class SystemSidebar_Stripped : public CustomNSView {
public:
    explicit SystemSidebar_Stripped(appkit::Rect frame = {});
    std::shared_ptr<CustomTextView> header;
    std::shared_ptr<CustomNSTextView> statusLabel;
    bool isFlipped() const override { return true; }
    void drawRect(const appkit::Rect& dirtyRect) override;
};

// The dark area that reads "Waiting for Zelmar Thunderbolt Device".
class LargeBackground : public CustomNSView {
public:
    explicit LargeBackground(appkit::Rect frame = {});
    std::shared_ptr<CustomNSTextView> noHardwareTitle;
    bool isFlipped() const override { return true; }
    void drawRect(const appkit::Rect& dirtyRect) override;
};

// The primary window's content while no interface is connected.
class NoHardwareView : public CustomNSView {
public:
    explicit NoHardwareView(appkit::Rect frame = {});
    std::shared_ptr<SystemSidebar_Stripped> systemSidebar;
    std::shared_ptr<LargeBackground> backgroundLarge;
    bool isFlipped() const override { return true; }
    bool mouseDownCanMoveWindow() const override { return false; }
    // Sidebar down the left, the dark area beside it below the header band, the message centred
    // across the dark area 20 points above its middle. No offline overlay.
    void layout() override;
    void drawRect(const appkit::Rect& dirtyRect) override;
};

}  // namespace zelmar
