/*
 * Lays out the main window's columns and switches between the mixer and output pages, which share
 * one rectangle. Layout runs from the scroll view, which sizes its document view, to the content
 * view, which hands each column its frame. The height comes from the mixer page's content
 * throughout, even while the output page is showing. The pages get no frame until populate has
 * created the monitor column, so populate has to come before the first useful layout.
 */
#include "control/shell/MainWindowView.h"

#include "control/access/MainWindowCommands.h"
#include "control/access/PopupMenuAccess.h"
#include "control/io/IoSidebar.h"
#include "control/mixer/MixerLabelView.h"
#include "control/toolkit/ImageViews.h"
#include "control/toolkit/MixerIOScrollView.h"
#include "control/toolkit/Ui.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/Palette.h"

namespace zelmar {

MainWindowContentView::MainWindowContentView()
    : systemSidebar(SystemSidebar::make()),
      mixerSettingsView(std::make_shared<DeviceSideBar>()),
      mixerView(std::make_shared<MixerMainView>()),
      ioView(std::make_shared<IOMainView>()),
      channelSidebar(std::make_shared<ChannelSidebar>()) {
    // A provisional frame; MainWindowView::layout replaces it.
    setFrame({100, 100, 100, 100});
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::rgb255(0, 0, 0));
    setLayerCornerRadius(0);
    setLayerBorderWidth(1);
    addSubview(systemSidebar);
    addSubview(mixerSettingsView);
    addSubview(channelSidebar);
    addSubview(mixerView);
    addSubview(ioView);
}

void MainWindowContentView::populate() {
    // The old column must leave the view tree before its pointer is replaced, or it would stay on
    // screen under the new one.
    if (monitorSidebar) monitorSidebar->removeFromSuperview();
    monitorSidebar = MultiMonitorSidebar::make();
    addSubview(monitorSidebar);
    systemSidebar->populate();
    systemSidebar->layout();
    mixerSettingsView->populate();
    // Fills the mixer half alone, because ChannelSidebar::populate would also lay out the output
    // labels, and the output strips they are placed by do not exist yet.
    channelSidebar->mixerSidebar->populate();
    mixerView->cV->populate();
    ioView->cV->populate();
    // Both row-label columns take their places from the first strip of their page, which exists
    // only now.
    channelSidebar->mixerSidebar->layout();
    channelSidebar->ioSidebar->layout();
}

void MainWindowContentView::layout() {
    const double h = mixerView->cV->frame().height();
    const double width = frame().width();
    double x = 0;
    if (!systemSidebar->isHidden()) {
        systemSidebar->setFrame({0, 0, systemSidebar->frame().width(), h});
        // x is the left edge of the next free column, including the one-point gap. With a system
        // sidebar 130 wide and a device sidebar 200 wide, x goes from 0 to 131 and then to 332; a
        // hidden column leaves it unchanged.
        x = systemSidebar->frame().width() + 1;
    }
    // The device sidebar settles its own width here, shown or not.
    mixerSettingsView->layout();
    if (!mixerSettingsView->isHidden()) {
        mixerSettingsView->setFrame({x, 0, mixerSettingsView->frame().width(), h});
        x += mixerSettingsView->frame().width() + 1;
    }
    if (!channelSidebar->isHidden()) {
        channelSidebar->setFrame({x, 0, channelSidebar->frame().width(), h});
        x += channelSidebar->frame().width() + 1;
    }
    // The page width depends on the monitor column, so before the first populate the pages keep
    // the frames they have.
    if (!monitorSidebar) return;
    monitorSidebar->layout();
    const double monitorWidth = monitorSidebar->frame().width();
    monitorSidebar->setFrameOrigin({width - monitorWidth, 0});
    // The page fills what the columns leave over: at a width of 1200 with x at 332 and a monitor
    // column of 150, it is 718 wide and ends where that column begins.
    const appkit::Rect page{x, 0, width - x - monitorWidth, h};
    ioView->setFrame(page);
    // Both pages are laid out, the hidden one too, so switching pages needs no new page layout.
    ioView->layout();
    mixerView->setFrame(page);
    mixerView->layout();
    // The row labels take their places from the first strip of each page, as laid out just now.
    channelSidebar->mixerSidebar->layout();
    channelSidebar->ioSidebar->layout();
}

void MainWindowContentView::showMixerView() {
    ioView->setHidden(true);
    mixerView->setHidden(false);
    channelSidebar->ioSidebar->setHidden(true);
    channelSidebar->mixerSidebar->setHidden(false);
    // Places the labels again by the first strip of the page that has just been shown.
    channelSidebar->mixerSidebar->layout();
}

void MainWindowContentView::showIOView() {
    mixerView->setHidden(true);
    ioView->setHidden(false);
    channelSidebar->mixerSidebar->setHidden(true);
    channelSidebar->ioSidebar->setHidden(false);
    channelSidebar->ioSidebar->layout();
}

void MainWindowContentView::keyDown(appkit::Event& event) {
    if (auto* commands = mainWindowCommands()) commands->keyDown(event);
}

void MainWindowContentView::keyUp(appkit::Event& event) {
    if (auto* commands = mainWindowCommands()) commands->keyUp(event);
}

// Paints the header band across the full width whatever part is dirty; the rest shows the layer's
// black background.
void MainWindowContentView::drawRect(const appkit::Rect&) {
    appkit::setFillColor(appkit::palette::windowBackground());
    appkit::rectFill({0, 0, frame().width(), ui::headerHeight});
}

MainWindowView::MainWindowView() : cV(std::make_shared<MainWindowContentView>()) {
    styleBlackScrollView(*this);
    setHasVerticalScroller(true);
    setHasHorizontalScroller(false);
    setDocumentView(cV);
    setVerticalScroller(std::make_shared<CustomScroller>());
    setScrollerStyle(appkit::ScrollerStyle::Legacy);
}

void MainWindowView::layout() {
    // The frame has to be set before the content lays itself out, since that layout reads its
    // width from it. The 11 points are the scroller's: a width of 1011 leaves 1000 for the
    // content.
    cV->setFrame({0, 0, frame().width() - 11, cV->mixerView->cV->frame().height()});
    cV->layout();
}

void MainWindowView::scrollWheel(appkit::Event& event) {
    if (auto* popups = popupMenuAccess()) popups->closeOpenPopup();
    // Kept to tell whether the base class scrolled at all. An unchanged origin means the content
    // was at its end or had no room to move.
    const appkit::Point before = contentView()->bounds().origin;
    appkit::ScrollView::scrollWheel(event);
    // At its end the wheel goes on to the window's content, which scrolls as a whole on a screen
    // too short for the window.
    if (contentView()->bounds().origin == before)
        if (auto* next = nextResponder()) next->scrollWheel(event);
}

}  // namespace zelmar
