// Every control reaches its unit: for each emulated system and each window of Zelmar Control, every
// interactive control in the view tree (switch, knob, fader, pan, menu, value field) is operated
// through its window's own event dispatch. The walk then checks at the emulator that the control
// wrote a value a unit keeps, that the control shows the unit's value, and that it follows when the
// unit changes that value back and forth. A control that writes nothing any unit keeps fails, unless
// it only changes the window (the list below, each with its reason). One line per failing control:
// window, view, what it wrote, what the unit answered.

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <typeindex>
#include <unordered_map>

#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "control/essentials/EssentialsWindow.h"
#include "control/mixer/MixerInputWindow.h"
#include "control/mixer/MixerLabelView.h"
#include "control/shell/ChannelSidebar.h"
#include "control/shell/MainWindowView.h"
#include "control/settings/RemoteView.h"
#include "control/settings/RemoteWindow.h"
#include "control/shell/tests/ShellTestSupport.h"
#include "control/snapshots/SnapshotManager.h"
#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/toolkit/CustomSlider.h"
#include "control/toolkit/CustomTextView.h"
#include "emulator/EmulatedObjects.h"
#include "emulator/EmulatedValue.h"
#include "emulator/HALCallLog.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/ModalBackend.h"
#include "platform/appkit/PopUpButton.h"
#include "platform/appkit/ScrollView.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;
using emulator::EmulatedValue;
using emulator::HALCall;

// Controls that change only the window, by hover-help key, with the reason.
// The Remote window's close button has no hover help; it is known by its place.
bool isRemoteCloseButton(const appkit::View& v) {
    auto* remote = dynamic_cast<const RemoteView*>(v.superview());
    return remote && remote->closeButton.get() == &v;
}

const std::map<std::string, std::string>& windowOnlyControls() {
    static const std::map<std::string, std::string> list{
        {"SystemButton", "shows or hides the system side column"},
        {"DevicesButton", "shows or hides the device settings column"},
        {"EssentialsButton", "opens or closes the Essentials window"},
        {"RemoteButton", "opens or closes the Remote window"},
        {"ShowOView", "shows the output page"},
        {"ShowMixerView", "shows the mixer page"},
        {"HoverHelpButton", "opens or closes the hover help window"},
        {"MixerViewButtons", "shows or hides an aux mix's row on every strip"},
        {"ChannelViewButton", "opens the mixer input chooser panel"},
        {"OrientationButton", "turns the Essentials window between its two orientations"},
    };
    return list;
}

// Writes that ride along with any control's own: the knob focus, the snapshot state and its flag.
bool incidental(const HALCall& call) {
    const auto& a = call.address;
    return a.mSelector == cat::kSnapshot || a.mSelector == cat::kSnapshotDirty ||
           (a.mSelector == cat::kDeviceSwitches && cat::localElement(a.mElement) == cat::kControlFocusElement);
}

using Address = std::tuple<platform::AudioObjectID, uint32_t, uint32_t, uint32_t>;
Address addressOf(const HALCall& call) {
    return {call.object, call.address.mSelector, call.address.mScope, call.address.mElement};
}

std::string fourCC(uint32_t code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

std::string statusText(platform::OSStatus status) {
    if (status == 0) return "kept";
    const auto code = static_cast<uint32_t>(status);
    if (std::isprint(static_cast<int>(code >> 24)) && std::isprint(static_cast<int>(code & 0xFF))) return "'" + fourCC(code) + "'";
    return std::to_string(status);
}

std::string describe(const HALCall& call) {
    std::ostringstream s;
    s << fourCC(call.address.mSelector) << " " << fourCC(call.address.mScope) << " 0x" << std::hex
      << call.address.mElement << std::dec << " =";
    for (size_t i = 0; i < call.bytes.size() && i < 8; ++i) s << " " << std::hex << int(call.bytes[i]) << std::dec;
    return s.str();
}

std::string className(const appkit::View& v) {
    static std::unordered_map<std::type_index, std::string> names;
    const std::type_index type(typeid(v));
    auto it = names.find(type);
    if (it != names.end()) return it->second;
    int status = 0;
    char* d = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && d ? d : type.name();
    std::free(d);
    if (const auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
    return names.emplace(type, name).first->second;
}

std::string hoverKey(const appkit::View& v) {
    if (auto* c = dynamic_cast<const CustomNSView*>(&v)) return c->thehoverHelpKey;
    if (auto* t = dynamic_cast<const CustomTextView*>(&v)) return t->thehoverHelpKey;
    return "";
}

enum class Kind { None, Switch, Menu, Knob, Pan, Field, PopUp, Button };

Kind kindOf(const appkit::View& v) {
    if (auto* b = dynamic_cast<const CustomButton*>(&v)) {
        if (b->isDeactivated() || b->mouseEventsDisabled()) return Kind::None;
        return dynamic_cast<const CustomMenuButton*>(&v) ? Kind::Menu : Kind::Switch;
    }
    if (dynamic_cast<const PanSlider*>(&v)) return Kind::Pan;
    if (dynamic_cast<const CustomSlider*>(&v)) return Kind::Knob;
    if (auto* f = dynamic_cast<const CustomTextView_Gain*>(&v)) return f->dcEditable ? Kind::Field : Kind::None;
    if (auto* f = dynamic_cast<const appkit::TextField*>(&v)) return f->isEditable() && f->isEnabled() ? Kind::Field : Kind::None;
    if (auto* p = dynamic_cast<const appkit::PopUpButton*>(&v)) return p->isEnabled() ? Kind::PopUp : Kind::None;
    if (auto* b = dynamic_cast<const appkit::Button*>(&v)) return b->isEnabled() ? Kind::Button : Kind::None;
    return Kind::None;
}

const char* kindName(Kind k) {
    switch (k) {
    case Kind::Switch: return "switch";
    case Kind::Menu: return "menu";
    case Kind::Knob: return "knob";
    case Kind::Pan: return "pan";
    case Kind::Field: return "value field";
    case Kind::PopUp: return "pop-up";
    case Kind::Button: return "button";
    default: return "";
    }
}

// What a control shows of its setting.
std::string shown(appkit::View& v) {
    std::ostringstream s;
    if (auto* m = dynamic_cast<CustomMenuButton*>(&v)) {
        s << m->buttonText();
    } else if (auto* b = dynamic_cast<CustomButton*>(&v)) {
        s << b->state() << "/" << b->selectedIndex() << "/" << b->buttonText();
    } else if (auto* k = dynamic_cast<CustomSlider*>(&v)) {
        // The position, and the text where it is drawn: in the attached field, or across a knob.
        s << std::lround(k->uiValue() * 1000);
        if (auto label = k->externalLabel.lock()) s << "/" << label->stringValue();
        else if (!dynamic_cast<FaderSlider*>(k) && !dynamic_cast<PanSlider*>(k)) s << "/" << k->stringValue();
    } else if (auto* f = dynamic_cast<appkit::TextField*>(&v)) {
        s << f->stringValue();
    } else if (auto* p = dynamic_cast<appkit::PopUpButton*>(&v)) {
        s << p->indexOfSelectedItem();
    } else if (auto* b2 = dynamic_cast<appkit::Button*>(&v)) {
        s << static_cast<int>(b2->state());
    }
    return s.str();
}

struct Found {
    std::string path;
    std::weak_ptr<appkit::View> view;
};

void collect(const std::shared_ptr<appkit::View>& v, const std::string& path, std::vector<Found>& out) {
    if (v->isHidden()) return;
    if (kindOf(*v) != Kind::None) out.push_back({path, v});
    const auto subviews = v->subviews();
    for (size_t i = 0; i < subviews.size(); ++i)
        collect(subviews[i], path + "/" + className(*subviews[i]) + "#" + std::to_string(i), out);
}

class WalkTest : public AppFixture {
protected:
    WalkTest() { setSnapshotManager(std::make_shared<SnapshotManager>()); }

    // ---- Events ----------------------------------------------------------------------------------
    static std::optional<Point> reveal(appkit::View& view) { return clickablePoint(view); }
    void key(appkit::Window& w, uint16_t code, const std::string& characters) {
        auto e = Event::key(EventType::KeyDown, code, characters);
        w.sendEvent(e);
        auto up = Event::key(EventType::KeyUp, code, characters);
        w.sendEvent(up);
    }

    // Chooses, in an open menu, the first entry other than `current` (a flat number); an entry
    // of a sub-menu when every entry of this one opens a sub-menu.
    bool chooseOther(CustomMenuWindow& menu, int64_t current) {
        if (!menu.isVisible()) return false;
        auto& view = *menu.menuView;
        auto pointOf = [&](int row) { return view.convertPointToView({view.bounds().midX(), (row + 0.5) * view.spacing}, nullptr); };
        const int rows = static_cast<int>(view.frame().height() / view.spacing);
        for (bool nested : {false, true})
            for (int row = 0; row < rows; ++row) {
                const int i = view.calculateIndexBetweenLines(row);
                if (i < 0 || i >= static_cast<int>(view.menuItems().size())) continue;
                const auto& item = *view.menuItems()[size_t(i)];
                if (item.subMenu.empty() == nested) continue;
                const Point p = pointOf(row);
                moveTo(menu, p);
                if (!nested) {
                    if (item.flatIndex == current) continue;
                    click(menu, p);
                    return true;
                }
                if (view.partnerWindow() && chooseOther(*view.partnerWindow(), current)) return true;
            }
        return false;
    }
    // Operates a control as a user would; answers false when the control cannot be reached.
    bool operate(appkit::View& v, Kind kind) {
        if (kind == Kind::Menu) settle(0.15);  // a menu closed a moment ago does not open again at once
        const auto p = reveal(v);
        if (!p) return false;
        auto& w = *v.window();
        switch (kind) {
        case Kind::PopUp: {
            const auto index = dynamic_cast<appkit::PopUpButton&>(v).indexOfSelectedItem();
            panels.chooseMenuItem(index == 0 ? 1 : 0);
            click(w, *p);
            break;
        }
        case Kind::Switch:
        case Kind::Button:
            click(w, *p);
            break;
        case Kind::Menu: {
            auto& button = dynamic_cast<CustomMenuButton&>(v);
            if (!v.window()) return false;
            click(w, *p);
            settle();
            auto& root = *button.customMenuWindow()->menuView;
            chooseOther(*button.customMenuWindow(), root.pickedFlatIndex());
            if (button.customMenuWindow()->isVisible()) button.customMenuWindow()->close();
            break;
        }
        case Kind::Knob: {
            // Towards the middle, from whichever end it stands at.
            const double dy = dynamic_cast<CustomSlider&>(v).uiValue() > 0.5 ? -20 : 20;
            send(w, EventType::LeftMouseDown, *p);
            drag(w, *p, 0, dy);
            send(w, EventType::LeftMouseUp, {p->x, p->y + dy});
            break;
        }
        case Kind::Pan: {
            const double dx = dynamic_cast<CustomSlider&>(v).uiValue() > 0.5 ? -20 : 20;
            send(w, EventType::LeftMouseDown, *p);
            drag(w, *p, dx, 0);
            send(w, EventType::LeftMouseUp, {p->x + dx, p->y});
            break;
        }
        case Kind::Field: {
            auto& field = dynamic_cast<appkit::TextField&>(v);
            click(w, *p, 0, 2);
            if (!field.currentEditor()) click(w, *p);
            if (!field.currentEditor()) return false;
            // One step from what it shows, towards the middle of its knob's range (towards zero
            // without a knob).
            const auto now = numberFromEntry(field.stringValue()).value_or(0);
            bool down = now > 0;
            if (auto* gain = dynamic_cast<CustomTextView_Gain*>(&field))
                if (auto knob = gain->gainKnob.lock()) down = knob->uiValue() > 0.5;
            std::ostringstream text;
            text << (down ? now - 1 : now + 1);
            field.currentEditor()->selectAll();
            for (char c : text.str()) key(w, appkit::KeyCode::forCharacter(static_cast<char32_t>(c)), std::string(1, c));
            key(w, appkit::KeyCode::Return, "\r");
            break;
        }
        case Kind::None:
            return false;
        }
        settle();
        return true;
    }

    // ---- What the units hold ---------------------------------------------------------------------
    std::map<Address, EmulatedValue> unitState() {
        std::map<Address, EmulatedValue> out;
        std::lock_guard lock(emulator->mutex());
        for (const auto id : emulator->systemDevices()) {
            auto* object = emulator->object(id);
            for (const auto& [k, slot] : object->properties) out.emplace(Address{id, k.selector, k.scope, k.element}, slot.value);
            for (const auto& unit : object->units)
                for (const auto& [k, slot] : unit->properties)
                    out.emplace(Address{id, k.selector, k.scope, cat::subDeviceElement(unit->unitID, k.element)}, slot.value);
        }
        return out;
    }
    bool fromUnit(const Address& a, const EmulatedValue& value) {
        const bool done = emulator->changeFromUnit(std::get<0>(a), {std::get<1>(a), std::get<2>(a), std::get<3>(a)}, value);
        settle();
        return done;
    }

    // ---- The walk --------------------------------------------------------------------------------
    void walkWindow(const std::string& name, appkit::Window& window);
    void walkOne(const std::string& window, const Found& found, appkit::View& v, Kind kind);
    void fail(const std::string& window, const Found& found, appkit::View& v, const std::string& what) {
        std::string where = found.path;
        // The last three steps of the path name the view well enough.
        size_t cut = where.size();
        for (int i = 0; i < 3 && cut != std::string::npos && cut > 0; ++i) cut = where.rfind('/', cut - 1);
        if (cut != std::string::npos) where = "..." + where.substr(cut);
        const auto key = hoverKey(v);
        failures.push_back(window + " | " + where + (key.empty() ? "" : " (" + key + ")") + " | " + what);
    }

    void run(const std::string& scenario);

    appkit::ScriptedModalResponder panels;
    std::map<Address, EmulatedValue> baseline;
    std::vector<std::string> failures;
    int walked = 0, windowOnly = 0, windows = 0;
};

void WalkTest::walkOne(const std::string& window, const Found& found, appkit::View& v, Kind kind) {
    const auto key = hoverKey(v);
    if (windowOnlyControls().count(key) || isRemoteCloseButton(v)) {  // closes the Remote window
        ++windowOnly;
        return;
    }
    const auto before = shown(v);
    emulator->log().clear();
    ++walked;
    const size_t alerts = panels.alerts().size();
    if (!operate(v, kind)) {
        fail(window, found, v, std::string(kindName(kind)) + " cannot be reached: another view takes every click on it");
        return;
    }
    // A control that asks first: again, with the alert's last button (the one that goes ahead).
    if (panels.alerts().size() > alerts && emulator->log().calls(HALCall::Op::Set).empty()) {
        panels.pressIndex(panels.alerts().back().buttons.size() - 1);
        operate(v, kind);
    }
    const auto after = shown(v);
    const bool stillShown = v.window() && !v.isHiddenOrHasHiddenAncestor();

    // The last write at each address, leaving out the writes any control makes along the way; and
    // whether a press wrote a value the unit took and its release the value before (a held button).
    std::map<Address, HALCall> writes;
    bool held = false;
    for (const auto& call : emulator->log().calls(HALCall::Op::Set)) {
        if (incidental(call)) continue;
        writes[addressOf(call)] = call;
        if (const auto b = baseline.find(addressOf(call)); call.status == 0 && b != baseline.end() && b->second.rawBytes() != call.bytes)
            held = true;
    }
    std::string wrote;
    std::map<Address, EmulatedValue> kept;
    for (const auto& [a, call] : writes) {
        const auto held = emulator->value(call.object, call.address);
        const bool holds = call.status == 0 && held && held->rawBytes() == call.bytes;
        wrote += (wrote.empty() ? "" : ", ") + describe(call) + " -> " + (holds ? "kept" : call.status ? statusText(call.status) : "not kept");
        if (holds && baseline.count(a) && !(baseline.at(a) == *held)) kept.emplace(a, *held);
    }
    const std::string what = std::string(kindName(kind)) + " wrote " + (wrote.empty() ? "nothing" : wrote);
    for (const auto& [a, call] : writes)
        if (call.status != 0) {
            fail(window, found, v, what);
            break;
        }
    if (kept.empty() && held && after == before) return;  // held while pressed, released now
    if (kept.empty()) {
        fail(window, found, v, what + (writes.empty() ? "" : "; no unit value changed"));
        // A refused write leaves the control showing the unit's value.
        if (stillShown && after != before) fail(window, found, v, "shows " + after + " where the unit keeps what it showed (" + before + ")");
        return;
    }
    if (!stillShown) {
        // The control went with its view (a rebuild); put the unit back.
        for (const auto& [a, value] : kept) fromUnit(a, baseline.at(a));
        return;
    }
    // Some views gather many reports into one sync a second later: a control that does not show
    // the value at once gets that second.
    auto shows = [&](const std::string& expected) {
        if (!v.window() || shown(v) == expected) return true;
        settle(1.1);
        return !v.window() || shown(v) == expected;
    };
    // The unit changes the values back: the control shows what it showed before.
    for (const auto& [a, value] : kept) fromUnit(a, baseline.at(a));
    if (!shows(before)) fail(window, found, v, what + "; unit set it back, control shows " + shown(v) + " not " + before);
    // And to the written values again: the control shows what it showed after the write.
    for (const auto& [a, value] : kept) fromUnit(a, value);
    if (!shows(after)) fail(window, found, v, what + "; showed " + after + " after the write, " + shown(v) + " when the unit sets the same");
    for (const auto& [a, value] : kept) fromUnit(a, baseline.at(a));
}

void WalkTest::walkWindow(const std::string& name, appkit::Window& window) {
    ++windows;
    window.layoutIfNeeded();
    const int walkedBefore = walked;
    std::set<std::string> visited;
    for (int round = 0; round < 5; ++round) {
        std::vector<Found> found;
        collect(window.contentView(), "", found);
        bool any = false;
        for (const auto& f : found) {
            if (!visited.insert(f.path).second) continue;
            auto v = f.view.lock();
            if (!v || v->window() != &window || v->isHiddenOrHasHiddenAncestor()) continue;
            const Kind kind = kindOf(*v);
            if (kind == Kind::None) continue;
            any = true;
            walkOne(name, f, *v, kind);
            if (!window.isVisible()) break;
        }
        if (!any || !window.isVisible()) break;
    }
    if (walked == walkedBefore) failures.push_back(name + " | no control found to walk");
}

void WalkTest::run(const std::string& scenario) {
    launch(scenario);
    auto& c = *vc();
    baseline = unitState();

    c.displaySystemSidebarView(true);
    c.displayDeviceSettingsView(true);
    c.primarySelectMixerView();
    settle();
    // Every aux mix shown, with its row of the side column, through the column's mix buttons.
    auto& column = *surface().channelSidebar->mixerSidebar;
    for (const auto& mix : column.mixerButtons)
        if (!mix->state())
            if (const auto p = reveal(*mix)) {
                click(primary(), *p);
                settle();
            }
    walkWindow("primary window, mixer page", primary());
    // The mixer input chooser beside the side column.
    column.showMixerInputWindow(true);
    settle();
    walkWindow("Channel View", *column.mixerInputWindow);
    column.showMixerInputWindow(false);
    c.primarySelectIOView();
    settle();
    if (!c.primaryIsShowingMixer()) walkWindow("primary window, output page", primary());  // the larger units have one
    c.primarySelectMixerView();

    for (bool horizontal : {false, true}) {
        c.displayEssentialsWindow(true);
        c.essentialsWindow->setOrientation(horizontal);
        settle();
        walkWindow(horizontal ? "Essentials, horizontal" : "Essentials, vertical", *c.essentialsWindow);
    }
    c.displayEssentialsWindow(false);
    c.displayRemoteWindow(true);
    settle();
    walkWindow("Remote", *c.remoteWindow);
    c.displayRemoteWindow(false);
    settle();

    for (const auto& line : failures) ADD_FAILURE() << line;
    ::testing::Test::RecordProperty("walked", walked);
    std::printf("%s: %d windows, %d controls walked, %d window-only controls left alone\n", scenario.c_str(), windows,
                walked, windowOnly);
}

TEST_F(WalkTest, FacetA) { run("FacetA"); }
TEST_F(WalkTest, FacetB) { run("FacetB"); }
TEST_F(WalkTest, FacetC) { run("FacetC"); }
TEST_F(WalkTest, Chorale) { run("Chorale2"); }
TEST_F(WalkTest, FacetAWithFacetB) { run("FacetA+FacetB"); }
TEST_F(WalkTest, TwoChoraleUnits) { run("Chorale2+Chorale2"); }

}  // namespace
}  // namespace zelmar::test
