#include "control/settings/RemoteView.h"

#include <algorithm>
#include <initializer_list>

#include "control/access/AudioDevices.h"
#include "control/access/MainWindowCommands.h"
#include "control/binding/MenuBinding.h"
#include "control/settings/SettingsRows.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioSubDevice.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/Window.h"

namespace zelmar {

namespace {

using Groups = std::initializer_list<std::initializer_list<int>>;

// The remote functions by theme: no function; muting; dimming; sum to mono; speaker sets and the
// reference level; meters and talkback; input settings; mic-pre focus and the device toggle;
// launching the control application. Menu rows differ from the codes.
constexpr Groups kRemoteGroups = {{0},
                                  {2, 3, 4, 5, 6},
                                  {7, 8, 9},
                                  {10, 11, 12},
                                  {13, 36, 37, 38, 35, 14},
                                  {15, 16, 17},
                                  {18, 32, 19, 21, 22, 20, 33, 34},
                                  {23, 24, 25, 26, 27, 28, 29, 30, 1},
                                  {31}};
// The front-panel functions in list order, in six groups.
constexpr Groups kFrontPanelGroups = {{0}, {1, 2, 3, 4, 5}, {6, 7, 8, 9}, {10, 11, 12, 13}, {14, 15, 16, 17},
                                      {18, 19, 20, 21, 22}};
// The remote function that sets the main output to the stored reference level.
constexpr uint32_t kReferenceLevelFunction = 14;

// Empties a menu and fills it from `names` by the groups' positions, with a line between
// groups. A position the list does not have is left out, and a group left empty gets no line,
// so a short list gives a shorter menu, never a read past its end.
void fillGroupedMenu(CustomMenuButton& button, const std::optional<std::vector<std::string>>& names, Groups groups) {
    auto menu = button.customMenuWindow()->menuView;
    menu->clearMenuItems();
    if (!names) return;
    bool groupBefore = false;
    for (const auto& group : groups) {
        bool any = false;
        for (int position : group) {
            if (static_cast<size_t>(position) >= names->size()) continue;
            if (!any && groupBefore) menu->addLine();
            menu->addMenuItem((*names)[static_cast<size_t>(position)], {});
            any = true;
        }
        groupBefore = groupBefore || any;
    }
}

// An assignment menu shows the stored code's name, found by title (a code outside the list, or
// one not yet read, leaves the menu as it is), and a pick stores the first position of the name
// picked, whatever the menu showed before.
const MenuBinding::Options kAssignmentMenu{.keepUnread = true, .writeUnread = true};

// The stored function of one assignment, named in `list`; the remote's views follow it as the
// remote manager does.
BoundChoice assignmentChoice(const ValuePropertyPtr<uint32_t>& assignment, const std::shared_ptr<CoreAudioTripletProperty>& list,
                             std::function<void(CustomMenuButton&)> fill) {
    auto c = BoundChoice::byTitle(assignment, list, "hidRemoteManager");
    c.fill = std::move(fill);
    return c;
}

// Element `i` of a list of assignments; none beyond its end.
ValuePropertyPtr<uint32_t> element(const std::vector<ValuePropertyPtr<uint32_t>>& assignments, size_t i) {
    return i < assignments.size() ? assignments[i] : nullptr;
}

// The reference-level function restores the main level in force when it is assigned: that level
// (the first entry's own, raw) is kept with it, whatever the unit did with the assignment.
void keepReferenceLevel(int64_t code) {
    if (code != kReferenceLevelFunction || audioDevices.empty()) return;
    auto device = settings::firstSystemDevice();
    if (!device) return;
    if (auto main = audioDevices.front()->mainOut())
        if (const auto& level = main->Level_()->value()) device->remoteReferenceLevel()->setValue(level);
}

std::shared_ptr<CustomNSTextView> makeCaption(appkit::Rect frame, const std::string& text) {
    auto label = std::make_shared<CustomNSTextView>(frame);
    label->setString(text);
    return label;
}

void styleCaption(CustomNSTextView& label) {
    label.setBackgroundColor(appkit::Color::clear());
    label.setEditable(false);
    label.setSelectable(false);
    label.setTextColor(appkit::Color::calibratedRGB(0.9, 0.9, 0.9));
    label.setAlignment(appkit::TextAlignment::Center);
    label.setFont(appkit::fonts::helveticaNeue(9));
}

std::shared_ptr<CustomMenuButton> makeMenu(appkit::Rect frame, const std::string& title) {
    return std::make_shared<CustomMenuButton>(frame, title, appkit::Color::black(), appkit::Color::white());
}

// The look of an assignment menu: its window beside the button, items 16 apart, the selection
// kept marked.
void styleAssignmentMenu(CustomMenuButton& button) {
    button.buttonColorOff = settings::buttonFill();
    button.textColor = settings::buttonText();
    button.radius = 10;
    auto menu = button.customMenuWindow()->menuView;
    menu->setFrameSize({250, 300});
    menu->spacing = 16;
    button.textFullButtonSize = true;
    button.remoteButtonStyling = true;
    menu->retainSelection = true;
}

std::shared_ptr<AssignmentHeading> makeHeading(appkit::Rect frame, const std::string& text) {
    auto heading = std::make_shared<AssignmentHeading>(frame);
    heading->setBackgroundColor(appkit::Color::clear());
    heading->setEditable(false);
    heading->setSelectable(false);
    heading->setTextColor(appkit::Color::calibratedRGB(0.9, 0.9, 0.9));
    heading->setString(text);
    heading->setAlignment(appkit::TextAlignment::Center);
    heading->setFont(appkit::fonts::helveticaNeueBold(12));
    return heading;
}

}  // namespace

// ---- Front-panel section ------------------------------------------------------------------------

ChoraleButtonView::ChoraleButtonView(appkit::Rect frame, const std::shared_ptr<AudioDevice>& unit)
    : CustomNSView(frame),
      label_A(makeCaption({90, 38, 60, 20}, "A")),
      label_B(makeCaption({160, 38, 60, 20}, "B")),
      label_C(makeCaption({90, 98, 60, 20}, "C")),
      label_D(makeCaption({160, 98, 60, 20}, "D")),
      device(unit),
      button_A(makeMenu({90, 50, 60, 30}, "Button A")),
      button_B(makeMenu({160, 50, 60, 30}, "Button B")),
      button_C(makeMenu({90, 110, 60, 30}, "Button C")),
      button_D(makeMenu({160, 110, 60, 30}, "Button D")) {
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::clear());
    setLayerCornerRadius(4);
    setLayerBorderWidth(0);
    labels = {label_A, label_B, label_C, label_D};
    for (const auto& label : labels) {
        styleCaption(*label);
        addSubview(label);
    }
    buttons = {button_A, button_B, button_C, button_D};
    for (const auto& button : buttons) {
        styleAssignmentMenu(*button);
        addSubview(button);
    }
    setHoverHelpKey("HardwareControlAssignment");
    const std::string name = device ? device->friendlyName(false) : std::string();
    viewTitle = makeHeading({0, 6, frame.width(), frame.height()}, name + " Front Panel Assignments");
    addSubview(viewTitle);
}

std::shared_ptr<ChoraleButtonView> ChoraleButtonView::make(appkit::Rect frame, const std::shared_ptr<AudioDevice>& unit) {
    auto view = std::make_shared<ChoraleButtonView>(frame, unit);
    std::weak_ptr<ChoraleButtonView> self = view;
    const auto fill = [self](CustomMenuButton& button) {
        if (auto v = self.lock()) v->populateCustomButton(button);
    };
    const auto& device = view->device;
    for (size_t i = 0; i < view->buttons.size(); ++i) {
        const auto assignment = device ? element(device->fpButtonAssignment(), i) : nullptr;
        const auto choice = assignmentChoice(assignment, device ? device->fpButtonFunction() : nullptr, fill);
        view->bindings_.push_back(MenuBinding::bind(view->buttons[i], choice, kAssignmentMenu));
    }
    if (device)
        view->subscriptions_.add(device->offline(), "FacetControl", [self] {
            if (auto v = self.lock()) v->updateOffline();
        });
    view->updateOffline();
    return view;
}

std::optional<std::vector<std::string>> ChoraleButtonView::functionNames() const {
    if (!device) return std::nullopt;
    auto list = device->fpButtonFunction();
    if (!list) return std::nullopt;
    return list->selections();
}

void ChoraleButtonView::populateCustomButton(CustomMenuButton& button) {
    fillGroupedMenu(button, functionNames(), kFrontPanelGroups);
}

void ChoraleButtonView::updateOffline() {
    if (!device) return;
    if (const auto value = device->offline()->value()) setOffline(*value);
    CustomNSView::layout();
}

// ---- Remote section -----------------------------------------------------------------------------

RemoteView::RemoteView(appkit::Rect frame)
    : CustomNSView(frame),
      label_A(makeCaption({20, 98, 60, 20}, "A")),
      label_B(makeCaption({90, 98, 60, 20}, "B")),
      label_C(makeCaption({160, 98, 60, 20}, "C")),
      label_D(makeCaption({230, 98, 60, 20}, "D")),
      label_1(makeCaption({20, 38, 60, 20}, "1")),
      label_2(makeCaption({90, 38, 60, 20}, "2")),
      label_3(makeCaption({160, 38, 60, 20}, "3")),
      label_4(makeCaption({230, 38, 60, 20}, "4")),
      button_A(makeMenu({20, 110, 60, 30}, "Button A")),
      button_B(makeMenu({90, 110, 60, 30}, "Button B")),
      button_C(makeMenu({160, 110, 60, 30}, "Button C")),
      button_D(makeMenu({230, 110, 60, 30}, "Button D")),
      button_1(makeMenu({20, 50, 60, 30}, "Button 1")),
      button_2(makeMenu({90, 50, 60, 30}, "Button 2")),
      button_3(makeMenu({160, 50, 60, 30}, "Button 3")),
      button_4(makeMenu({230, 50, 60, 30}, "Button 4")),
      controlKnobLabel(makeCaption({122, 160, 65, 20}, "Control Knob")),
      controlKnobButton(makeMenu({125, 174, 60, 30}, "Mute All")),
      closeButton(std::make_shared<CustomImageButton>(appkit::Rect{0, 0, 40, 30}, appkit::Color::clear(),
                                                      "close_button_off", "close_button_off")),
      assignedLabel(std::make_shared<CustomNSTextView>()),
      assignedButton(std::make_shared<SquareCircleButton>(appkit::Rect{214, 180, 16, 16}, appkit::Color::rgb255(0, 209, 195),
                                                          appkit::Color::rgb255(0, 209, 195))) {
    assignedButton->buttonColorOn = appkit::Color::rgb255(0, 209, 195);
    assignedButton->radius = 1;
    assignedButton->canToggle = true;
    assignedButton->buttonColorHover = settings::buttonText();
    assignedButton->buttonColorOff = settings::background();
    assignedButton->setHovered(false);

    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::calibratedRGB(0.05, 0.05, 0.05));
    setLayerCornerRadius(4);
    setLayerBorderWidth(0);
    labels = {label_A, label_B, label_C, label_D, label_1, label_2, label_3, label_4, controlKnobLabel};
    for (const auto& label : labels) {
        styleCaption(*label);
        addSubview(label);
    }
    buttons = {button_1, button_2, button_3, button_4, button_A, button_B, button_C, button_D, controlKnobButton};
    for (const auto& button : buttons) {
        styleAssignmentMenu(*button);
        addSubview(button);
    }
    setHoverHelpKey("HardwareControlAssignment");
    closeButton->canToggle = false;
    closeButton->buttonHoverImage = appkit::Image::named("close_button_hover");
    closeButton->buttonColorHover = appkit::Color::clear();
    closeButton->buttonColorOff = appkit::Color::clear();
    closeButton->buttonColorOn = appkit::Color::clear();
    addSubview(closeButton);
    remoteWindowTitle = makeHeading({0, 6, frame.width(), frame.height()}, "Remote Control Assignments");
    addSubview(remoteWindowTitle);
}

std::shared_ptr<RemoteView> RemoteView::make(appkit::Rect frame) {
    auto view = std::make_shared<RemoteView>(frame);
    const std::weak_ptr<RemoteView> weak = view;
    view->closeButton->onClick = [weak](CustomButton&) {
        if (auto v = weak.lock()) v->closeWindow();
    };
    return view;
}

void RemoteView::populateCustomButton(CustomMenuButton& button) {
    auto device = settings::firstSystemDevice();
    std::optional<std::vector<std::string>> names;
    if (device) names = device->remoteButtonFunction()->selections();
    fillGroupedMenu(button, names, kRemoteGroups);
}

void RemoteView::populate() {
    for (const auto& view : std::vector<std::shared_ptr<appkit::View>>(subviews()))
        if (std::dynamic_pointer_cast<ChoraleButtonView>(view)) view->removeFromSuperview();
    populated_.clear();
    bindings_.clear();
    for (const auto& button : buttons) button->onClick = nullptr;
    if (!audioDevices.empty()) {
        std::weak_ptr<RemoteView> self = std::static_pointer_cast<RemoteView>(shared_from_this());
        const auto fill = [self](CustomMenuButton& button) {
            if (auto v = self.lock()) v->populateCustomButton(button);
        };
        // The menus stand for the assignments of whichever system comes first when asked; they
        // follow those of the first system of this filling.
        for (size_t i = 0; i < buttons.size(); ++i) {
            const auto choice = [fill, i] {
                const auto device = settings::firstSystemDevice();
                const auto assignment = device ? element(device->remoteButtonAssignment(), i) : nullptr;
                return assignmentChoice(assignment, device ? device->remoteButtonFunction() : nullptr, fill);
            };
            auto options = kAssignmentMenu;
            options.alongWrite = [](CustomMenuButton&, int64_t code) { keepReferenceLevel(code); };
            bindings_.push_back(MenuBinding::bind(buttons[i], choice, options));
        }
        if (auto device = settings::firstSystemDevice())
            populated_.add(device->remoteAssigned(), "hidRemoteManager", [self] {
                if (auto v = self.lock()) v->hardwareSync();
            });
    }
    double height = ui::remoteWindowHeight;
    for (const auto& entry : audioDevices) {
        auto unit = std::dynamic_pointer_cast<AudioSubDevice>(entry);
        if (!unit || !unit->isChorale()) continue;
        addSubview(ChoraleButtonView::make({0, height, ui::remoteWindowWidth, ui::remoteWindowChoraleButtonSectionHeight}, unit));
        height += ui::remoteWindowChoraleButtonSectionHeight;
    }
    setFrameSize({ui::remoteWindowWidth, height});
    // The window takes the view's height, up to the screen's (the rest then scrolls); its top
    // edge stays where the user put it, within the screen.
    if (auto* w = window()) {
        const appkit::Rect old = w->frame();
        appkit::Rect fitted = w->frameRectForContentRect({old.origin, {ui::remoteWindowWidth, height}});
        const appkit::Screen* screen = w->screen();
        const appkit::Rect visible = screen ? screen->visibleFrame() : appkit::Screen::mainScreen().visibleFrame();
        double top = old.maxY();
        if (!visible.isEmpty()) {
            fitted.size.height = std::min(fitted.height(), visible.height());
            top = std::clamp(top, visible.minY() + fitted.height(), visible.maxY());
        }
        w->setFrame({{old.minX(), top - fitted.height()}, fitted.size}, true);
    }
}

void RemoteView::hardwareSync() {
    auto device = settings::firstSystemDevice();
    if (!device) return;
    if (const auto& assigned = device->remoteAssigned()->value()) assignedButton->setState(*assigned == 1, Notify::No);
}

void RemoteView::layout() {
    hardwareSync();
    addSubview(remoteWindowTitle);
}

void RemoteView::keyDown(appkit::Event& event) {
    if (auto* commands = mainWindowCommands()) commands->keyDown(event);
}

void RemoteView::keyUp(appkit::Event& event) {
    if (auto* commands = mainWindowCommands()) commands->keyUp(event);
}

// The close button: the window closes (its delegate unticks the menu item and the toolbar
// button), then, since whether the window shows belongs to the saved window state, the snapshot's
// window state is compared again.
void RemoteView::closeWindow() {
    if (auto* w = window()) w->close();
    if (auto* commands = mainWindowCommands()) commands->checkDirtyGUISnapshot();
}

}  // namespace zelmar
