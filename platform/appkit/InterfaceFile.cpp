/*
 * Builds windows, views, menus and other objects from a JSON description and wires them together.
 * The loader first makes the object trees, noting ids, outlets, actions and windows to show. Then
 * buttons are linked for Tab, outlets and actions are resolved by id, the objects and the owner
 * are awoken, and last the windows appear. Wiring waits until the objects exist, so an entry may
 * name one that comes later in the text. A mistake found in the description is thrown internally
 * and comes out as a null result with a message.
 */
#include "platform/appkit/InterfaceFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/appkit/Application.h"
#include "platform/appkit/TextView.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/PopUpButton.h"
#include "platform/appkit/ProgressIndicator.h"
#include "platform/appkit/ScrollView.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/TextView.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileUtilities.h"

namespace appkit {

using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {
// Guards the class registry and the added folders. It is not recursive, so no factory or other
// method that locks it may be called while it is held.
std::mutex gMutex;
// A function-local static is built on first use, so a class registered during the static
// initialisation of another source file finds the map ready.
std::map<std::string, InterfaceFile::Factory>& classes() {
    static std::map<std::string, InterfaceFile::Factory> m;
    return m;
}
std::vector<std::string>& extraPaths() {
    static std::vector<std::string> p;
    return p;
}

// A mistake in the description, with the text the caller gets to see. loadFromString catches it,
// so it does not leave this file.
struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Nesting of the JSON text: a view in a view's subviews is two levels deeper. Far beyond any
// real window, and shallow enough for the loader's recursion.
constexpr int kMaxNesting = 200;

// A list member of `spec`, by reference (a copy at every level would make loading a deep tree
// quadratic); an empty list when it is missing.
const json& listOf(const json& spec, const char* key) {
    // Static because the caller gets a reference, which must outlive this call.
    static const json empty = json::array();
    auto it = spec.find(key);
    if (it == spec.end()) return empty;
    if (!it->is_array()) throw LoadError(std::string("\"") + key + "\" must be a list");
    return *it;
}

// Reads four numbers in the order x, y, width, height. `what` is the key's name and only serves
// the message.
Rect rectOf(const json& j, const char* what) {
    if (!j.is_array() || j.size() != 4) throw LoadError(std::string(what) + " must be [x, y, width, height]");
    for (auto& v : j)
        if (!v.is_number()) throw LoadError(std::string(what) + " must hold numbers");
    return {j[0].get<double>(), j[1].get<double>(), j[2].get<double>(), j[3].get<double>()};
}

Color colorOf(const json& j) {
    // [r, g, b] or [r, g, b, a] on the 0...255 scale (alpha 0...1).
    if (!j.is_array() || (j.size() != 3 && j.size() != 4)) throw LoadError("a colour must be [r, g, b(, a)]");
    for (auto& v : j)
        if (!v.is_number()) throw LoadError("colour components must be numbers");
    return Color::calibrated255(j[0].get<double>(), j[1].get<double>(), j[2].get<double>(),
                                j.size() == 4 ? j[3].get<double>() : 1.0);
}

// An unknown name is no error here, unlike an unknown window style or modifier: it falls back to
// Natural.
TextAlignment alignmentOf(const std::string& s) {
    if (s == "center") return TextAlignment::Center;
    if (s == "right") return TextAlignment::Right;
    if (s == "left") return TextAlignment::Left;
    if (s == "justified") return TextAlignment::Justified;
    return TextAlignment::Natural;
}

// Takes either the finished mask as a number or a list of names whose bits are joined, so
// ["titled", "closable"] gives Titled | Closable. An empty list gives 0. A negative number is not
// unsigned and ends in the error for a wrong type; a list entry that is not a string throws a json
// exception, which loadFromString reports as well.
unsigned styleOf(const json& j) {
    if (j.is_number_unsigned()) return j.get<unsigned>();
    if (!j.is_array()) throw LoadError("style must be a number or a list of names");
    unsigned m = 0;
    for (auto& n : j) {
        std::string s = n.get<std::string>();
        if (s == "titled") m |= WindowStyle::Titled;
        else if (s == "closable") m |= WindowStyle::Closable;
        else if (s == "miniaturizable") m |= WindowStyle::Miniaturizable;
        else if (s == "resizable") m |= WindowStyle::Resizable;
        else if (s == "fullSizeContentView") m |= WindowStyle::FullSizeContentView;
        else if (s == "borderless") m |= WindowStyle::Borderless;
        else throw LoadError("unknown window style \"" + s + "\"");
    }
    return m;
}

// An empty list gives 0, which makeMenu does set as the item's mask; leaving the key out instead
// keeps the mask the item was made with.
uint64_t modifiersOf(const json& j) {
    uint64_t m = 0;
    for (auto& n : j) {
        std::string s = n.get<std::string>();
        if (s == "command") m |= ModifierFlags::Command;
        else if (s == "option") m |= ModifierFlags::Option;
        else if (s == "control") m |= ModifierFlags::Control;
        else if (s == "shift") m |= ModifierFlags::Shift;
        else throw LoadError("unknown modifier \"" + s + "\"");
    }
    return m;
}

// Both members may be left out: {"size": 11} is the system font at 11, and {"name": "boldSystem"}
// the bold one at 13. Other names are looked up by Font::named.
std::optional<Font> fontOf(const json& j) {
    if (!j.is_object()) throw LoadError("a font must be {\"name\": ..., \"size\": ...}");
    double size = j.value("size", 13.0);
    std::string name = j.value("name", std::string("system"));
    if (name == "system") return Font::systemFont(size);
    if (name == "boldSystem") return Font::boldSystemFont(size);
    return Font::named(name, size);
}
}  // namespace

// The buttons under `root` walk by Tab in the order they are read, row by row from the top,
// each row from the left, the last leading round to the first.
static void linkButtons(const std::shared_ptr<View>& root) {
    // A top-level object that is neither a window nor a view, such as a menu, arrives here as null
    // after the cast in loadFromString.
    if (!root) return;
    struct Placed {
        std::shared_ptr<View> view;
        Rect frame;  // in the root's space, y down
    };
    std::vector<Placed> buttons;
    // Walks the tree depth first. It is a std::function because the lambda has to call itself for
    // the subviews.
    std::function<void(const std::shared_ptr<View>&)> collect = [&](const std::shared_ptr<View>& v) {
        if (auto b = std::dynamic_pointer_cast<Button>(v); b && b->acceptsKeyFocus()) {
            Rect r = v->convertRectToView(v->bounds(), root.get());
            // Turns y-up into y-down so that sorting by y reads from the top. In a root 100 high,
            // a button at y 60 with height 20 has maxY 80 and lands at 20; one at y 10 with the
            // same height lands at 70 and so comes after it.
            if (!root->isFlipped()) r.origin.y = root->bounds().height() - r.maxY();
            buttons.push_back({v, r});
        }
        for (const auto& sub : v->subviews()) collect(sub);
    };
    collect(root);
    // Compares the top edge first and the left edge only when the tops are exactly equal, so
    // buttons count as one row only if their tops match to the last digit. Being stable, the sort
    // keeps tree order for buttons with the same origin.
    std::stable_sort(buttons.begin(), buttons.end(), [](const Placed& a, const Placed& b) {
        return std::pair(a.frame.minY(), a.frame.minX()) < std::pair(b.frame.minY(), b.frame.minX());
    });
    // With three buttons the links run 0 to 1, 1 to 2 and 2 to 0. A lone button is left unlinked,
    // as it would only lead to itself.
    for (size_t i = 0; buttons.size() > 1 && i < buttons.size(); ++i)
        buttons[i].view->setNextKeyView(buttons[(i + 1) % buttons.size()].view);
}

// The working state of one load. The make methods call each other recursively down the tree and
// pass what they build to remember(), while connections pile up in the lists below until
// loadFromString resolves them. It refers to the file being filled, so it must not outlive it.
struct InterfaceFile::Loader {
    InterfaceFile& file;
    std::shared_ptr<Object> owner;
    // An action to wire later. The source is already an object, but the target stays an id, since
    // that object may not have been made yet.
    struct Connection {
        std::shared_ptr<Object> source;
        std::string action;
        std::string target;
    };
    std::vector<Connection> actions;
    // An outlet to wire later, with both ends as ids: `object` gets `to` under `name`.
    struct Outlet {
        std::string object, name, to;
    };
    std::vector<Outlet> outlets;
    // Windows are only noted while building, so that none is shown before its outlets are set and
    // awakeFromNib has run.
    std::vector<std::shared_ptr<Window>> visibleAtLaunch;

    // Registers a finished object: keeps it for the awakeFromNib round, files it under its id, and
    // queues the outlet and action its description asks for. The order of these calls is the order
    // of awakening: a view comes before its subviews, but a menu comes after its items and a
    // window after its content view.
    void remember(const json& spec, const std::shared_ptr<Object>& o) {
        file.all_.push_back(o);
        // On a const json, operator[] must not be used with a missing key, so lookups by key here
        // and below stand behind a contains() check.
        if (spec.contains("id")) {
            std::string id = spec["id"].get<std::string>();
            // resolve() answers these two names itself before it looks at the ids, so an object
            // filed under one of them could not be reached.
            if (id == "owner" || id == "app") throw LoadError("the id \"" + id + "\" is reserved");
            if (file.byId_.count(id)) throw LoadError("the id \"" + id + "\" is used twice");
            file.byId_[id] = o;
        }
        // A short form for an outlet of the owner. Outlets are resolved by id, so it takes effect
        // only when the object also has one.
        if (spec.contains("outlet") && spec.contains("id"))
            outlets.push_back({"owner", spec["outlet"].get<std::string>(), spec["id"].get<std::string>()});
        if (spec.contains("action")) {
            // Without a "target" the string stays empty, which later means no fixed target.
            actions.push_back({o, spec["action"].get<std::string>(), spec.value("target", std::string())});
        }
    }

    std::shared_ptr<Object> makeCustom(const std::string& cls) {
        Factory f;
        {
            // The factory is copied out and called after the lock is released, so a factory may
            // itself register classes or load another interface file without blocking on this
            // mutex.
            std::lock_guard lock(gMutex);
            auto it = classes().find(cls);
            if (it != classes().end()) f = it->second;
        }
        if (!f) throw LoadError("unknown class \"" + cls + "\"");
        auto o = f();
        if (!o) throw LoadError("class \"" + cls + "\" made nothing");
        return o;
    }

    std::shared_ptr<Menu> makeMenu(const json& spec) {
        auto menu = std::make_shared<Menu>(spec.value("title", std::string()));
        if (spec.contains("autoenablesItems")) menu->setAutoenablesItems(spec["autoenablesItems"].get<bool>());
        for (auto& it : listOf(spec, "items")) {
            if (it.value("separator", false)) {
                // Separators skip the rest of the loop, remember() included, so an id or action on
                // one has no effect and it is not awoken.
                menu->addItem(MenuItem::separator());
                continue;
            }
            auto item = std::make_shared<MenuItem>(it.value("title", std::string()), std::string(),
                                                   it.value("key", std::string()));
            item->setTag(it.value("tag", 0L));
            if (it.contains("modifiers")) item->setKeyEquivalentModifierMask(modifiersOf(it["modifiers"]));
            if (it.contains("state")) item->setState(static_cast<ControlState>(it["state"].get<int>()));
            if (it.contains("enabled")) item->setEnabled(it["enabled"].get<bool>());
            // Submenus are built by recursion and finished first, so their items are remembered
            // before this item.
            if (it.contains("submenu")) item->setSubmenu(makeMenu(it["submenu"]));
            remember(it, item);
            if (it.contains("action")) item->setAction(it["action"].get<std::string>());
            menu->addItem(item);
        }
        remember(spec, menu);
        return menu;
    }

    // Makes one view and what lies below it. The class-specific keys come first, then those shared
    // by controls, then those of any view, and last the subviews. A missing "class" means a plain
    // View and a missing "frame" the zero rectangle. An error anywhere below unwinds the whole
    // load.
    std::shared_ptr<View> makeView(const json& spec) {
        if (!spec.is_object()) throw LoadError("a view must be an object");
        const std::string cls = spec.value("class", std::string("View"));
        const Rect frame = spec.contains("frame") ? rectOf(spec["frame"], "frame") : Rect{};
        std::shared_ptr<View> view;
        if (cls == "View") {
            view = std::make_shared<View>(frame);
        } else if (cls == "Button" || cls == "CheckBox") {
            auto b = std::make_shared<Button>(frame);
            if (cls == "CheckBox" || spec.value("buttonType", std::string()) == "checkbox") b->setButtonType(ButtonType::Switch);
            b->setTitle(spec.value("title", std::string()));
            if (spec.contains("keyEquivalent")) b->setKeyEquivalent(spec["keyEquivalent"].get<std::string>());
            if (spec.contains("state")) b->setState(spec["state"].get<int>());
            if (spec.contains("image")) b->setImage(Image::named(spec["image"].get<std::string>()));
            if (spec.contains("bordered")) b->setBordered(spec["bordered"].get<bool>());
            // linkButtons passes over buttons that do not accept key focus, so this is what puts
            // them into the Tab loop.
            b->setAcceptsKeyFocus(true);
            view = b;
        } else if (cls == "TextField" || cls == "Label") {
            auto t = cls == "Label" ? TextField::label("", frame) : std::make_shared<TextField>(frame);
            t->setStringValue(spec.value("stringValue", std::string()));
            if (spec.contains("editable")) t->setEditable(spec["editable"].get<bool>());
            if (spec.contains("selectable")) t->setSelectable(spec["selectable"].get<bool>());
            if (spec.contains("bordered")) t->setBordered(spec["bordered"].get<bool>());
            if (spec.contains("bezeled")) t->setBezeled(spec["bezeled"].get<bool>());
            if (spec.contains("drawsBackground")) t->setDrawsBackground(spec["drawsBackground"].get<bool>());
            if (spec.contains("backgroundColor")) t->setBackgroundColor(colorOf(spec["backgroundColor"]));
            if (spec.contains("textColor")) t->setTextColor(colorOf(spec["textColor"]));
            if (spec.contains("placeholder")) t->setPlaceholderString(spec["placeholder"].get<std::string>());
            // Wrapping needs both settings. A false value changes nothing and leaves the field as
            // it was made.
            if (spec.contains("wraps") && spec["wraps"].get<bool>()) {
                t->setUsesSingleLineMode(false);
                t->setLineBreakMode(LineBreakMode::WordWrapping);
            }
            view = t;
        } else if (cls == "TextView") {
            auto t = std::make_shared<TextView>(frame);
            t->setString(spec.value("string", std::string()));
            if (spec.contains("textColor")) t->setTextColor(colorOf(spec["textColor"]));
            if (spec.contains("backgroundColor")) t->setBackgroundColor(colorOf(spec["backgroundColor"]));
            if (spec.contains("drawsBackground")) t->setDrawsBackground(spec["drawsBackground"].get<bool>());
            if (spec.contains("font")) t->setFont(fontOf(spec["font"]));
            if (spec.contains("alignment")) t->setAlignment(alignmentOf(spec["alignment"].get<std::string>()));
            view = t;
        } else if (cls == "ImageView") {
            auto iv = std::make_shared<ImageView>(frame);
            if (spec.contains("image")) iv->setImage(Image::named(spec["image"].get<std::string>()));
            if (spec.contains("imageAlignment")) iv->setImageAlignment(static_cast<ImageAlignment>(spec["imageAlignment"].get<int>()));
            if (spec.contains("imageScaling")) iv->setImageScaling(static_cast<ImageScaling>(spec["imageScaling"].get<int>()));
            view = iv;
        } else if (cls == "ProgressIndicator") {
            auto p = std::make_shared<ProgressIndicator>(frame);
            if (spec.value("style", std::string("bar")) == "spinning") p->setStyle(ProgressIndicator::Style::Spinning);
            if (spec.contains("minValue")) p->setMinValue(spec["minValue"].get<double>());
            if (spec.contains("maxValue")) p->setMaxValue(spec["maxValue"].get<double>());
            if (spec.contains("doubleValue")) p->setDoubleValue(spec["doubleValue"].get<double>());
            if (spec.contains("indeterminate")) p->setIndeterminate(spec["indeterminate"].get<bool>());
            if (spec.contains("displayedWhenStopped")) p->setDisplayedWhenStopped(spec["displayedWhenStopped"].get<bool>());
            view = p;
        } else if (cls == "Box") {
            auto b = std::make_shared<Box>(frame);
            if (spec.contains("title")) {
                b->setTitle(spec["title"].get<std::string>());
                b->setTitlePosition(Box::TitlePosition::AtTop);
            }
            // The content view is built while the box is still unfinished, so it is remembered and
            // awoken before the box, unlike entries under "subviews". The document view of a
            // ScrollView goes the same way.
            if (spec.contains("contentView")) b->setContentView(makeView(spec["contentView"]));
            view = b;
        } else if (cls == "PopUpButton") {
            auto p = std::make_shared<PopUpButton>(frame);
            if (spec.contains("menu")) p->setMenu(makeMenu(spec["menu"]));
            view = p;
        } else if (cls == "ScrollView") {
            auto s = std::make_shared<ScrollView>(frame);
            if (spec.contains("hasVerticalScroller")) s->setHasVerticalScroller(spec["hasVerticalScroller"].get<bool>());
            if (spec.contains("hasHorizontalScroller")) s->setHasHorizontalScroller(spec["hasHorizontalScroller"].get<bool>());
            if (spec.contains("documentView")) s->setDocumentView(makeView(spec["documentView"]));
            view = s;
        } else {
            // Any other name must be a registered class. A factory takes no arguments, so the
            // frame is set afterwards, and an object that is not a view is refused.
            view = std::dynamic_pointer_cast<View>(makeCustom(cls));
            if (!view) throw LoadError("class \"" + cls + "\" is not a view");
            view->setFrame(frame);
        }
        // Decided by the object's type and not its class name, so a registered class derived from
        // Control takes these keys too.
        if (auto c = std::dynamic_pointer_cast<Control>(view)) {
            if (spec.contains("font")) c->setFont(fontOf(spec["font"]));
            if (spec.contains("alignment")) c->setAlignment(alignmentOf(spec["alignment"].get<std::string>()));
            if (spec.contains("enabled")) c->setEnabled(spec["enabled"].get<bool>());
        }
        if (spec.contains("hidden")) view->setHidden(spec["hidden"].get<bool>());
        if (spec.contains("tag")) view->setTag(spec["tag"].get<long>());
        if (spec.contains("toolTip")) view->setToolTip(spec["toolTip"].get<std::string>());
        if (spec.contains("autoresizing")) view->setAutoresizingMask(spec["autoresizing"].get<unsigned>());
        if (spec.contains("flipped")) view->setFlipped(spec["flipped"].get<bool>());
        if (spec.contains("layerBackgroundColor")) view->setLayerBackgroundColor(colorOf(spec["layerBackgroundColor"]));
        // Must come before the subviews are made, so that a view is awoken ahead of them.
        remember(spec, view);
        for (auto& sub : listOf(spec, "subviews")) view->addSubview(makeView(sub));
        return view;
    }

    // Makes a window or, for class "Panel", a panel; both share the keys below. Left out, the
    // content rectangle is 480 by 270 at the origin and the style is titled, closable and
    // miniaturizable, but not resizable.
    std::shared_ptr<Window> makeWindow(const json& spec) {
        const Rect content = spec.contains("contentRect") ? rectOf(spec["contentRect"], "contentRect") : Rect{0, 0, 480, 270};
        const unsigned style = spec.contains("style") ? styleOf(spec["style"])
                                                      : WindowStyle::Titled | WindowStyle::Closable | WindowStyle::Miniaturizable;
        std::shared_ptr<Window> w = spec.value("class", std::string()) == "Panel"
                                        ? std::static_pointer_cast<Window>(Window::make<Panel>(content, style))
                                        : Window::make<Window>(content, style);
        w->setTitle(spec.value("title", std::string()));
        if (spec.contains("level")) w->setLevel(spec["level"].get<int>());
        if (spec.contains("backgroundColor")) w->setBackgroundColor(colorOf(spec["backgroundColor"]));
        if (spec.contains("movableByWindowBackground")) w->setMovableByWindowBackground(spec["movableByWindowBackground"].get<bool>());
        if (spec.contains("minSize")) {
            auto& m = spec["minSize"];
            // at() throws a json exception when the list has fewer than two entries, and the load
            // then fails with a message.
            w->setMinSize({m.at(0).get<double>(), m.at(1).get<double>()});
        }
        if (spec.contains("contentView")) {
            auto v = makeView(spec["contentView"]);
            w->setContentView(v);
        }
        if (spec.value("center", false)) w->center();
        if (spec.value("visibleAtLaunch", false)) visibleAtLaunch.push_back(w);
        remember(spec, w);
        return w;
    }

    // Picks the maker for an entry of the "objects" list. Here "class" is required, while a nested
    // view may leave it out.
    std::shared_ptr<Object> makeTop(const json& spec) {
        if (!spec.is_object() || !spec.contains("class")) throw LoadError("every object needs a \"class\"");
        const std::string cls = spec["class"].get<std::string>();
        if (cls == "Window" || cls == "Panel") return makeWindow(spec);
        if (cls == "Menu") return makeMenu(spec);
        // A registered class counts as a view here only when it has a "frame". Without one it is
        // made as a plain object, and just its id, outlet, action and target are read, not view
        // keys such as "hidden" or "subviews".
        bool isView = cls == "View" || cls == "Button" || cls == "CheckBox" || cls == "TextField" || cls == "Label" ||
                      cls == "TextView" || cls == "ImageView" || cls == "ProgressIndicator" || cls == "Box" ||
                      cls == "PopUpButton" || cls == "ScrollView" || spec.contains("frame");
        if (isView) return makeView(spec);
        auto o = makeCustom(cls);
        remember(spec, o);
        return o;
    }

    // Turns an id into its object. "owner" may give null, when the load was started without one;
    // an unknown id throws and so fails the whole load.
    std::shared_ptr<Object> resolve(const std::string& id) {
        if (id == "owner") return owner;
        if (id == "app") return std::static_pointer_cast<Object>(Application::shared().shared_from_this());
        auto it = file.byId_.find(id);
        if (it == file.byId_.end()) throw LoadError("no object with the id \"" + id + "\"");
        return it->second;
    }
};

// Registering a name again replaces its earlier factory. Names built into makeView or makeTop are
// matched before the registry is asked, so a factory under "Button" would not be used.
void InterfaceFile::registerClass(const std::string& name, Factory factory) {
    std::lock_guard lock(gMutex);
    classes()[name] = std::move(factory);
}

void InterfaceFile::addSearchPath(const std::string& folder) {
    std::lock_guard lock(gMutex);
    extraPaths().push_back(folder);
}

// Gives the path of the first existing name.json, looking in the "interfaces" folder of each
// resource folder and then in the added folders in the order they were added. The result is empty
// when there is none, and also for a name that is empty or holds a slash or two dots in a row.
std::string InterfaceFile::pathForName(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) return {};
    std::vector<std::string> folders;
    for (const auto& r : platform::Bundle::main().resourceFolders()) folders.push_back((r / "interfaces").string());
    {
        // Held only while the list is copied; the disk is searched without it.
        std::lock_guard lock(gMutex);
        folders.insert(folders.end(), extraPaths().begin(), extraPaths().end());
    }
    for (const auto& f : folders) {
        std::error_code ec;
        std::string p = f + "/" + name + ".json";
        if (fs::is_regular_file(p, ec)) return p;
    }
    return {};
}

std::shared_ptr<InterfaceFile> InterfaceFile::load(const std::string& name, const std::shared_ptr<Object>& owner,
                                                   std::string* error) {
    const std::string path = pathForName(name);
    if (path.empty()) {
        if (error) *error = "no interface file named \"" + name + "\"";
        return nullptr;
    }
    std::string why;
    auto bytes = platform::readFile(path, &why);
    if (!bytes) {
        if (error) *error = why;
        return nullptr;
    }
    // The message names the file it is about.
    auto file = loadFromString(std::string(bytes->begin(), bytes->end()), owner, &why);
    if (!file && error) *error = path + ": " + why;
    return file;
}

std::shared_ptr<InterfaceFile> InterfaceFile::loadFromString(const std::string& text, const std::shared_ptr<Object>& owner,
                                                             std::string* error) {
    auto file = std::shared_ptr<InterfaceFile>(new InterfaceFile());
    // Filled by position: file, owner, actions, outlets, windows. A member added to Loader must
    // keep this order in step.
    Loader loader{*file, owner, {}, {}, {}};
    try {
        // The check runs during parsing, so text nested too deeply is refused before the recursive
        // make methods see it. Returning true keeps the parsed value.
        json doc = json::parse(text, [](int depth, json::parse_event_t, json&) {
            if (depth > kMaxNesting) throw LoadError("interface file nested too deeply");
            return true;
        });
        if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array())
            throw LoadError("the file needs an \"objects\" list");
        for (auto& spec : doc["objects"]) file->topLevel_.push_back(loader.makeTop(spec));
        for (const auto& top : file->topLevel_) {
            // The whole tree must stand before this, since the frames are converted into the
            // root's space. Each window or top-level view gets a Tab loop of its own.
            if (auto window = std::dynamic_pointer_cast<Window>(top)) linkButtons(window->contentView());
            else linkButtons(std::dynamic_pointer_cast<View>(top));
        }
        // These join the outlets noted while building and are connected after them.
        for (auto& o : listOf(doc, "outlets"))
            loader.outlets.push_back({o.at("object").get<std::string>(), o.at("name").get<std::string>(),
                                      o.at("to").get<std::string>()});
        for (auto& a : listOf(doc, "actions"))
            loader.actions.push_back({loader.resolve(a.at("object").get<std::string>()), a.at("action").get<std::string>(),
                                      a.value("target", std::string())});
        // Outlets: a name the object does not have is dropped.
        for (auto& o : loader.outlets) {
            auto source = loader.resolve(o.object);
            auto value = loader.resolve(o.to);
            // The source is null only for "owner" in a load without an owner; such outlets are
            // skipped.
            if (source) source->connectOutlet(o.name, value);
        }
        for (auto& c : loader.actions) {
            // An empty target and "firstResponder" both mean a null target. The word is tested
            // before the ids, so an object with that id cannot be an action's target.
            std::shared_ptr<Object> target = c.target.empty() || c.target == "firstResponder" ? nullptr : loader.resolve(c.target);
            if (auto control = std::dynamic_pointer_cast<Control>(c.source)) {
                control->setAction(c.action);
                control->setTarget(target);
            } else if (auto item = std::dynamic_pointer_cast<MenuItem>(c.source)) {
                item->setAction(c.action);
                item->setTarget(target);
            } else {
                // Reached when, for example, a plain view or a window has an "action" key.
                throw LoadError("only controls and menu items send actions (\"" + c.action + "\")");
            }
        }
    } catch (const LoadError& e) {
        if (error) *error = e.what();
        return nullptr;
    } catch (const json::exception& e) {
        // Covers broken JSON as well as values of the wrong type, such as a string for "hidden".
        // Exceptions of other kinds, say from a factory, pass on to the caller.
        if (error) *error = std::string("malformed interface file: ") + e.what();
        return nullptr;
    }
    // Runs only after the wiring has succeeded, so awakeFromNib can use outlets and targets. The
    // owner comes after the objects, and the windows are shown once both are done.
    for (auto& o : file->all_) o->awakeFromNib();
    if (owner) owner->awakeFromNib();
    for (auto& w : loader.visibleAtLaunch) w->makeKeyAndOrderFront();
    return file;
}

// Null for an unknown id. "owner" and "app" are not stored in the map, so they give null here as
// well, although outlets and actions may name them.
std::shared_ptr<Object> InterfaceFile::objectWithId(const std::string& id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

}  // namespace appkit
