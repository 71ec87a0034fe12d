/*
 * Gives the views one set of compile-time sizes, with no state and no order of calls. Most members
 * are plain numbers that agree with each other only because they were typed that way: changing a
 * width does not move the offsets that fit inside it. The computed members do follow their inputs,
 * and each stands below the members it reads, since an initializer here can use only names already
 * declared.
 */
#pragma once

namespace zelmar {

// The layout constants every view of the control application shares, in points. A type with
// static members only; the four derived members are computed from the others.
struct ui {
    ui() = delete;

    // Placeholders and the main window
    static constexpr double setElsewhere = 0;
    static constexpr double primaryWindowDefaultWidth = 1200;
    static constexpr double minimumWindowWidthSingle = 642;
    // Tied to the value above, so both minimums are 642 until this one gets its own number.
    static constexpr double minimumWindowWidthMulti = minimumWindowWidthSingle;
    static constexpr double toolbarHeight = 70;
    static constexpr double titlebarHeight = 20;
    static constexpr double scrollbarHeight = 15;
    static constexpr double headerHeight = 20;

    // Channel strips of the mixer and output views
    static constexpr double channelStripWidth = 74;
    static constexpr double masterChannelStripWidth = 114;
    static constexpr double inputLabelTextWidth = 80;
    static constexpr double inputLevelWidth = 58;
    static constexpr double componentHeight = 90;
    static constexpr double mixer0Height = 280;
    static constexpr double channelViewHeight = 400;
    static constexpr double mixerIOSeparatorWidth = 9;

    // Channel input block
    static constexpr double inputBlockHeight = 150;
    // This is 28 points more than inputBlockHeight, the same amount as mixerMeterMicPreDiff, but
    // nothing computes one from the other.
    static constexpr double inputBlockHeightWithPre = 178;
    static constexpr double inputBlockButtonTopMargin = 90;
    static constexpr double inputBlockButtonWidth = 24;
    static constexpr double inputBlockButtonHeight = 22;
    static constexpr double inputBlockButtonSpacing = 6;
    // Centres two buttons and the gap between them in a strip: (74 - 2 * 24 - 6) * 0.5 = 10, so
    // they span 10 to 34 and 40 to 64, with 10 points left on the right.
    static constexpr double inputBlockButtonLeftMargin =
        (channelStripWidth - 2 * inputBlockButtonWidth - inputBlockButtonSpacing) * 0.5;

    // Output blocks
    static constexpr double outputBlockHeight = 109;
    static constexpr double outputRoutingBlockHeight = 27;

    // Meters
    static constexpr double meterTopMargin = 8;
    static constexpr double mixer0MeterHeight = 210;
    static constexpr double mixer1MeterHeight = 109;
    static constexpr double mixerMeterMicPreDiff = 28;
    static constexpr double ioMeterHeight2 = 117;
    static constexpr double ioMeterHeight3 = 167;
    static constexpr double ioMeterHeight4 = 218;
    static constexpr double ioMeterMicPreDiff = 14;

    // Monitor sidebar
    static constexpr double monitorSidebarWidth = 148;
    static constexpr double monitorSidebarMeterHorizontalMargin = 6;
    static constexpr int monitorSidebarMeterCount = 4;
    static constexpr double monitorBlockHeight = 138;
    static constexpr double monitorHeadphoneBlockHeight = 120;
    static constexpr double monitorAltBlockHeight = 49;
    // At 40 points wide, the three buttons span 7 to 47, 54 to 94 and 101 to 141, leaving 7 points
    // between them and at both edges of the 148-point sidebar. A new sidebar or button width needs
    // new positions.
    static constexpr double monitorSidebarButton1X = 7;
    static constexpr double monitorSidebarButton2X = 54;
    static constexpr double monitorSidebarButton3X = 101;
    static constexpr double monitorSidebarButtonWidth = 40;
    static constexpr double mainOutGainKnobY = 31;
    static constexpr double mainOutButtonsY = 110;
    static constexpr double mainOutSourceHiddenOffset = 0;

    // Essentials window
    static constexpr double eBlockWidth = 100;
    static constexpr double eBlockHeight = 128;
    static constexpr double eLabelHeight = 18;

    // Device settings, remote and snapshot windows
    static constexpr double deviceSidebarWidth = 130;
    static constexpr double deviceSidebarVerticalMargin = 10;
    static constexpr double remoteWindowWidth = 310;
    static constexpr double remoteWindowHeight = 218;
    static constexpr double remoteWindowChoraleButtonSectionHeight = 150;
    static constexpr double templateWindowWidth = 720;
    static constexpr double templateWindowHeight = 520;

    // Derived
    static constexpr double minimumWindowHeight =
        mixer0MeterHeight + mixer0Height + toolbarHeight + titlebarHeight + scrollbarHeight;
    // The sum above is 210 + 280 + 70 + 20 + 15 = 595, so the default height equals the minimum;
    // headerHeight is not counted in it.
    static constexpr double primaryWindowDefaultHeight = minimumWindowHeight;
};

}  // namespace zelmar
