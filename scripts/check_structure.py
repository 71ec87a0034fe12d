#!/usr/bin/env python3
"""Checks of the source tree's structure, run by CTest.

  check_structure.py includes [ROOT]    every project include names one file
  check_structure.py catalogue [ROOT]   selectors, model identifiers and value rules are written once
  check_structure.py models [ROOT]      model names, pictures and rows are written once
  check_structure.py links BUILD         every library links what its object code needs
  check_structure.py listeners [ROOT]   a block's bound values have their binding as one listener
  check_structure.py controls [ROOT]    a block's bound controls are drawn by their binding alone
  check_structure.py time-limits [ROOT] every test's time limit and every script's deadline follow the time factor
  check_structure.py layers [ROOT]      each folder includes only the folders below it

includes: the repository root is the one include root. A quoted include names its file by the
path from the root, that file exists, and no other file answers the same text (a quoted include
is looked up beside the including file first, so a file there of the same relative path would win).
A project file is never included with angle brackets, so none shadows a system header. No
CMakeLists adds an include folder other than the root (a target may take another's folders again).

catalogue: the headers of catalogue/ write each selector's four-character code and each model
identifier once, together; no other code (tests and benchmarks aside) writes them again. A code of the
platform layer (platform/) is written again nowhere outside it. What a value's numbers mean is written
in the catalogue too: no other code names the main output modes that feed the speaker sets (2 and 3
together in one condition, `m == 2 || m == 3`); it asks catalogue::speakerSetsFed().

models: each model's names (the strings of the model rows of catalogue/ModelTable.h: friendly name,
key) and picture (the rows of control/access/ModelPictures.h) are written in those tables only;
other code (tests, benchmarks and fuzz harnesses aside) takes them from there. The PCIe side
(driver/, emulator/pcie/) keeps its own per-model personalities and does not use the catalogue.
What differs from one model to another is a fact of the model's row: no code (tests aside) decides
by a model's identity (`model == ZelmarModel::Chorale2`), and no table's row for a model (a braced
`{.model = ZelmarModel::FacetA, .fact = ...}`) is written twice with the same facts, as a copy of
the row would be.

links: in a build folder, every project symbol a library leaves undefined is defined in a library
it links, directly or through others (see check_links.py).

listeners: in the blocks of control/ (mixer, io, essentials, settings), a value a block binds
(the value named in a Bound...::of(), follow(), monitorKnobPosition(), MonitorSwitches::bind() or
bindSpeakerSets() call, or bound by a helper of control/binding the block gives it to: a helper
function whose body binds what its parameter names, `inputSwitches(ch, ...)` binding
`ch->phantomPower()`) is not also registered with by the block itself (subscriptions_.add(),
followMonitor(), a ChangeSubscription made directly, addChangeNotification...() on the value):
what depends on it hangs off its binding (afterShow), so that the order of the two registrations
cannot decide what shows. Values are compared by what their text names, however it is written:
spaces and `this->` aside, a local name (`auto ch = channel;`) stands for what it was set to, and
a part of a bound value (`ch->stereo()->theUInt32Property()`) is the bound value. A value named
through accessors (`BoundState::of(owner, &Owner::get, &Owner::set)`) is bound by what it follows.

controls: in the same blocks, a control bound through a binding (the first argument of a
Slider/Button/Menu/Field/TextBinding::bind() call, the buttons given to bindSpeakerSets() or
MonitorSwitches::bind()) and the value field made under a knob (makeKnobValueField(), which shows
the knob's text) are drawn by their binding alone: the block never sets their text
(setStringValue, setDoubleValue, setIntValue), their enabled state (setEnabled, dcEditable),
their greyed look (setTextColor, setGreyed), their visibility (setHidden, setVisible) nor a
menu's selection (setSelectedIndex, setWithoutNotificationNested, selectItemWithTitle, showTitle,
on the menu or a part of it: `menu->customMenuWindow()->menuView`), nor gives them an action (a
bound button's onClick), and names no greyed picture ("...-bw") at all. No block gives any control
a slider's actions (onChange, optionClickAction, optionCommandClickAction): a bound slider's
binding takes them all (reset, resetEvery), each through the binding's rule. A setting made before
the control's binding in the same function is the control's construction (its style), not a
second hand. Names are resolved as for listeners, a range-for name (`for (const auto& v : {knob,
field})`, casts aside) stands for each listed control, and a range-for name over a table made from
controls (`for (const auto& s : inputSwitches(ch, {.phantomPower = phantom, ...}))`, or over a
local name set to such a call) stands, with any of its members (`s.button`), for each control
given to the table.

layers: the code of each folder (its tests, fuzz harnesses, benchmarks and build tools aside)
includes project headers only from itself and the folders LAYERS gives it: the platform layers
from the ones below them, the catalogue from the HAL layer, the device model from the catalogue
and the platform, Zelmar Control's folders from the ones below them (the toolkit never from the
blocks or the shell, no block from another, only the shell from the blocks), Facet Helper never
from Zelmar Control, and the firmware updater, the driver and the uninstaller from neither of
them nor from the device model. A folder the table does not know is a fault too, so a new folder
is placed in it deliberately.

Prints one line per fault and exits 1 when there is any.
"""

import ast
import os
import re
import sys

import check_links

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
CATALOGUE = "catalogue"
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
FOUR_CC = re.compile(r'fourCC\("((?:[^"\\]|\\.){4})"\)')
MULTICHAR = re.compile(r"'([^'\\]{4})'")
# The catalogue's model identifiers are its constants named ...ModelUID; any other text with the
# units' prefix is one too.
CATALOGUE_UID = re.compile(r'\bk\w*ModelUID\s*=\s*"([^"]+)"')
UNIT_UID_PREFIX = "ZelmarThunderboltDevice:"
STRING = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
MODEL_TABLES = (os.path.join(CATALOGUE, "ModelTable.h"), os.path.join("control", "access", "ModelPictures.h"))
# A row of a model table: {ZelmarModel::FacetA, ...} or {.model = catalogue::ZelmarModel::FacetA, ...}.
MODEL_ROW = re.compile(r"\{\s*(?:\.model\s*=\s*)?(?:\w+::)*ZelmarModel::\w+\s*,([^{}]*)\}")
OWN_MODEL_NAMES = ("driver", os.path.join("emulator", "pcie"))
# The tool that writes the updater's firmware images names each model's key and image model byte;
# they must be the model table's (its rows: model UID, friendly name, key, mixers, listed, image byte).
FIRMWARE_SCRIPT = os.path.join("updater", "tools", "make_firmware_images.py")
# Folders taken from another target (`$<TARGET_PROPERTY:t,INCLUDE_DIRECTORIES>`) add none.
REUSED_INCLUDE_DIRS = re.compile(r"^\s*\$\{\w+\}\s+(SYSTEM\s+)?PRIVATE\s+\$<TARGET_PROPERTY:[^<>]*INCLUDE_DIRECTORIES>\s*$")
INCLUDE_DIRS = re.compile(r"\b(target_include_directories|include_directories)\s*\(([^)]*)\)", re.S)


def is_build_folder(path):
    return os.path.exists(os.path.join(path, "CMakeCache.txt"))


def project_files(root, suffixes):
    """Paths relative to `root` of the project's files, build folders and hidden folders left out."""
    found = []
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders
                               if not d.startswith(".") and not is_build_folder(os.path.join(folder, d)))
        for name in sorted(files):
            if name.endswith(suffixes):
                found.append(os.path.relpath(os.path.join(folder, name), root))
    return found


def read(root, rel):
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        return f.read()


def check_includes(root):
    faults = []
    for rel in project_files(root, SOURCE_SUFFIXES):
        beside = os.path.dirname(rel)
        for number, line in enumerate(read(root, rel).splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quoted, text = m.group(1) == '"', m.group(2)
            where = f"{rel}:{number}: {line.strip()}"
            from_root = os.path.join(root, text)
            if not quoted:
                if os.path.exists(from_root):
                    faults.append(f"{where}: a project file in angle brackets (it would shadow a system header)")
                continue
            if os.path.normpath(text) != text or text.startswith("/") or "\\" in text:
                faults.append(f"{where}: not a plain path from the repository root")
            elif not os.path.isfile(from_root):
                faults.append(f"{where}: names no file from the repository root")
            elif beside and os.path.exists(os.path.join(root, beside, text)):
                faults.append(f"{where}: also answered by {os.path.join(beside, text)} beside the including file")
    for rel in project_files(root, ("CMakeLists.txt", ".cmake")):
        for m in INCLUDE_DIRS.finditer(read(root, rel)):
            if rel == "CMakeLists.txt" and m.group(1) == "include_directories" and m.group(2).strip() == "${CMAKE_SOURCE_DIR}":
                continue
            if REUSED_INCLUDE_DIRS.search(m.group(2)):
                continue  # another target's own folders again, none added
            faults.append(f"{rel}: {m.group(1)}({m.group(2).strip()}): the repository root is the only include folder")
    return faults


def without_comments(text):
    """The text with // and /* */ comments blanked (string literals kept as they are)."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            end = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, end))
            i = end
        else:
            out.append(c)
            i += 1
    return "".join(out)


def is_test_or_bench(rel):
    parts = rel.split(os.sep)[:-1]
    return "tests" in parts or "bench" in parts


def is_catalogue_file(rel):
    return rel.split(os.sep)[0] == CATALOGUE


def check_catalogue(root):
    headers = [rel for rel in project_files(root, SOURCE_SUFFIXES) if is_catalogue_file(rel)]
    if not headers:
        return [f"{CATALOGUE}/: missing"]
    uids = set()
    for rel in headers:
        uids.update(CATALOGUE_UID.findall(without_comments(read(root, rel))))
    faults = []
    written = {}  # code or model UID -> [(file:line, in catalogue, in platform)]
    for rel in project_files(root, SOURCE_SUFFIXES):
        if is_test_or_bench(rel):
            continue
        code = without_comments(read(root, rel))
        found = [m for m in FOUR_CC.finditer(code)] + [m for m in MULTICHAR.finditer(code)]
        found += [m for m in STRING.finditer(code) if m.group(1) in uids or m.group(1).startswith(UNIT_UID_PREFIX)]
        for m in found:
            line = code.count("\n", 0, m.start()) + 1
            written.setdefault(m.group(1), []).append((f"{rel}:{line}", is_catalogue_file(rel),
                                                       rel.startswith("platform" + os.sep)))
    faults.extend(value_rule_faults(root))
    for value, places in sorted(written.items()):
        in_catalogue = [p for p, cat, _ in places if cat]
        in_platform = [p for p, _, plat in places if plat]
        others = [p for p, cat, plat in places if not cat and not plat]
        is_uid = value in uids or value.startswith(UNIT_UID_PREFIX)
        if len(in_catalogue) > 1:
            faults.append(f"\"{value}\" is written {len(in_catalogue)} times in the catalogue: "
                          + ", ".join(in_catalogue))
        if is_uid and not in_catalogue:
            faults.append(f"model identifier \"{value}\" is not in the catalogue: " + ", ".join(others))
            continue
        if in_catalogue and in_platform:
            faults.append(f"\"{value}\" is written by the platform layer and again by the catalogue "
                          f"(the catalogue names the platform's constant): {in_platform[0]}, {in_catalogue[0]}")
        if (in_catalogue or in_platform) and others:
            home = (in_catalogue or in_platform)[0]
            faults.extend(f"{p}: \"{value}\" is written again; use the constant of {home}" for p in others)
    return faults


# The main output modes that feed the speaker sets, named together of one value in one condition.
_OPERAND = r"([\w*>.\-()]+)"
SPEAKER_SET_MODES = re.compile(
    r"(?<![\w>.])" + _OPERAND + r"\s*(==|!=)\s*([23])u?\b\s*(?:\|\||&&)\s*\1\s*\2\s*(?!\3)[23]u?\b")


def value_rule_faults(root):
    faults = []
    for rel in project_files(root, SOURCE_SUFFIXES):
        if is_test_or_bench(rel) or is_catalogue_file(rel):
            continue
        code = without_comments(read(root, rel))
        for m in SPEAKER_SET_MODES.finditer(code):
            line = code.count("\n", 0, m.start()) + 1
            faults.append(f"{rel}:{line}: names the main output modes that feed the speaker sets (2 and 3) again; "
                          "ask catalogue::speakerSetsFed()")
    return faults


def check_models(root):
    names = {}  # name -> the table that holds it
    for rel in MODEL_TABLES:
        if not os.path.isfile(os.path.join(root, rel)):
            return [f"{rel}: missing"]
        before = len(names)
        for row in MODEL_ROW.findall(without_comments(read(root, rel))):
            for m in STRING.finditer(row):
                if m.group(1):  # an empty key is no name
                    names.setdefault(m.group(1), rel)
        if len(names) == before:
            return [f"{rel}: no model rows with names"]
    faults = firmware_script_faults(root) + model_decision_faults(root)
    for rel in project_files(root, SOURCE_SUFFIXES):
        # A fuzz harness, like a test, names the scenario it runs.
        if is_test_or_bench(rel) or rel in MODEL_TABLES or "fuzz" in rel.split(os.sep)[:-1]:
            continue
        if any(rel == d or rel.startswith(d + os.sep) for d in OWN_MODEL_NAMES):
            continue
        code = without_comments(read(root, rel))
        for m in STRING.finditer(code):
            if m.group(1) in names:
                line = code.count("\n", 0, m.start()) + 1
                faults.append(f"{rel}:{line}: model name \"{m.group(1)}\" is written again; "
                              f"take it from the table of {names[m.group(1)]}")
    return faults


# A decision by a model's identity: `model == ZelmarModel::Chorale2`, `ZelmarModel::FacetA != m`.
MODEL_IDENTITY = re.compile(r"[!=]=\s*(?:\w+::)*ZelmarModel::\w+|(?:\w+::)*ZelmarModel::\w+\s*[!=]=")
# A table's row for a model with named facts: {.model = ZelmarModel::FacetA, .fact = ..., ...}.
DESIGNATED_MODEL_ROW = re.compile(r"\{\s*\.model\s*=\s*(?:\w+::)*ZelmarModel::(\w+)\s*,([^{}]*)\}")
FACT_NAME = re.compile(r"\.(\w+)\s*=")


def model_decision_faults(root):
    faults = []
    rows = {}  # (model, the facts it names) -> where each such row is written
    for rel in project_files(root, SOURCE_SUFFIXES):
        if is_test_or_bench(rel) or "fuzz" in rel.split(os.sep)[:-1]:
            continue
        code = without_comments(read(root, rel))
        for m in MODEL_IDENTITY.finditer(code):
            line = code.count("\n", 0, m.start()) + 1
            faults.append(f"{rel}:{line}: decides by the model ({m.group(0).strip()}); "
                          "give what differs a fact in each model's row")
        for m in DESIGNATED_MODEL_ROW.finditer(code):
            line = code.count("\n", 0, m.start()) + 1
            key = (m.group(1), tuple(FACT_NAME.findall(m.group(2))))
            rows.setdefault(key, []).append(f"{rel}:{line}")
    for (model, _), places in sorted(rows.items()):
        faults.extend(f"{p}: a row of {model} written again (as at {places[0]}); take the table's row"
                      for p in places[1:])
    return faults


def firmware_script_faults(root):
    if not os.path.isfile(os.path.join(root, FIRMWARE_SCRIPT)):
        return []
    script = None
    for node in ast.parse(read(root, FIRMWARE_SCRIPT)).body:
        if isinstance(node, ast.Assign) and any(getattr(t, "id", None) == "MODELS" for t in node.targets):
            script = ast.literal_eval(node.value)
    if not isinstance(script, dict):
        return [f"{FIRMWARE_SCRIPT}: no MODELS table"]
    table = {}
    for row in MODEL_ROW.findall(without_comments(read(root, MODEL_TABLES[0]))):
        fields = [f.strip() for f in row.split(",")]
        if len(fields) < 6 or not fields[5].isdigit():
            return [f"{MODEL_TABLES[0]}: a model row without its image model byte: {row.strip()}"]
        if fields[2].strip('"'):  # a model without a key has no firmware images
            table[fields[2].strip('"')] = int(fields[5])
    if script != table:
        return [f"{FIRMWARE_SCRIPT}: MODELS {script} is not the model table's keys and image bytes {table}"]
    return []


BLOCK_FOLDERS = tuple(os.path.join("control", f) for f in ("mixer", "io", "essentials", "settings"))
# The value named as the first argument of these calls.
BOUND_CALL = re.compile(r"(?:\bBound\w+::(?:of|byTitle)|->follow|\bmonitorKnobPosition|\bMonitorSwitches::bind|\bbindSpeakerSets)\s*\(")
OWN_REGISTRATION = re.compile(r"(?:\b\w+_\.add|\bfollowMonitor|\bChangeSubscription(?:\s+\w+)?)\s*[({]")
# A registration made on the value itself: `value->addChangeNotificationForName("FacetControl", f)`.
DIRECT_REGISTRATION = re.compile(r"((?:[\w>.\-*]|\(\))+?)\s*(?:->|\.)\s*addChangeNotification\w*\s*\(")
# An argument naming a member function (`&MonitorControl::mute`): the value is named through accessors.
ACCESSOR = re.compile(r"^&(?:\w+::)+\w+$")
BINDING_FOLDER = os.path.join("control", "binding")
FUNCTION_NAME = re.compile(r"((?:\w+::)*\w+)\s*$")


def call_arguments(text, start):
    """The arguments of the call whose '(' ends at `start`, their spaces squeezed out."""
    found, depth, begin, i = [], 0, start, start
    while i < len(text):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}" and depth > 0:
            depth -= 1
        elif c in ")]}" or (c == "," and depth == 0):
            found.append(re.sub(r"\s+", "", text[begin:i]))
            if c != ",":
                break
            begin = i + 1
        i += 1
    return found


# A local name set once to a value: `auto ch = channel;`, `const auto& trim = ch->trim();`,
# `std::shared_ptr<T> m = x;`.
LOCAL_NAME = re.compile(r"(?:\bauto|>)\s*[&*]?\s*(\w+)\s*=\s*([^;{}]+?);")
LEADING_NAME = re.compile(r"^(\w+)(?=->|\.|$)")


def local_names(text):
    """Each local name of the file and the texts (spaces squeezed out) it was set to."""
    names = {}
    for m in LOCAL_NAME.finditer(text):
        names.setdefault(m.group(1), set()).add(re.sub(r"\s+", "", m.group(2)))
    return names


def spellings(argument, names, depth=0):
    """The texts `argument` may stand for: itself without `this->` and `.lock()`, and with a
    leading local name replaced by what it was set to."""
    # A weak pointer's lock() names what it points to.
    argument = argument.replace("this->", "").replace(".lock()", "")
    found = {argument}
    m = LEADING_NAME.match(argument)
    if m and m.group(1) in names and depth < 5:
        for value in names[m.group(1)]:
            if value != m.group(1):
                found |= spellings(value + argument[m.end():], names, depth + 1)
    return found


def block_sources(root):
    """Each source file of a block of control/ (tests and benchmarks aside): its path, its text
    without comments and its local names."""
    for rel in project_files(root, (".cpp",)):
        if rel.startswith(BLOCK_FOLDERS) and not is_test_or_bench(rel):
            text = without_comments(read(root, rel))
            yield rel, text, local_names(text)


def bound_values(text, names):
    """The values a text binds: the first arguments of its BOUND_CALL calls, each as every text it
    may stand for (a value named through accessors is bound by what the binding follows)."""
    bound = set()
    for m in BOUND_CALL.finditer(text):
        arguments = call_arguments(text, m.end())
        if arguments and not any(ACCESSOR.match(a) for a in arguments[1:]):
            bound |= spellings(arguments[0], names)
    return bound


def parameter_names(head, open_at):
    """The names of the parameters of the declaration whose '(' is at `open_at` in `head`."""
    found = []
    for parameter in call_arguments(head, open_at + 1):
        words = re.findall(r"\w+", parameter.split("=", 1)[0])
        if words:
            found.append(words[-1])
    return found


def binding_helpers(root):
    """The functions of control/binding (tests aside) that bind what a parameter names: for each
    name, as the blocks call it, the (parameter position, rest of the value's text) it binds
    (`inputSwitches(channel, ...)` binding `channel->phantomPower()`: (0, "->phantomPower()"))."""
    helpers = {}
    for rel in project_files(root, (".cpp",)):
        if not rel.startswith(BINDING_FOLDER + os.sep) or is_test_or_bench(rel):
            continue
        text = without_comments(read(root, rel))
        for start, end in function_spans(text):
            head = re.sub(r"\bconst\s*$", "", text[:start].rstrip()).rstrip()
            if not head.endswith(")"):
                continue
            depth, open_at = 0, len(head) - 1
            while open_at >= 0:
                depth += {")": 1, "(": -1}.get(head[open_at], 0)
                if depth == 0:
                    break
                open_at -= 1
            name = FUNCTION_NAME.search(head[:open_at])
            if open_at < 0 or not name:
                continue
            parameters = parameter_names(head, open_at)
            body = text[start:end + 1]
            for value in bound_values(body, local_names(body)):
                lead = LEADING_NAME.match(value)
                if lead and lead.group(1) in parameters:
                    helpers.setdefault(name.group(1), set()).add((parameters.index(lead.group(1)), value[lead.end():]))
    return helpers


def helper_call(name):
    """A call of a helper as a block writes it (a qualified name as written; a plain one not as
    a member of something else)."""
    return re.compile((r"\b" if "::" in name else r"(?<![\w.>:])") + re.escape(name) + r"\s*\(")


def check_listeners(root):
    faults = []
    helpers = [(helper_call(name), values) for name, values in sorted(binding_helpers(root).items())]
    for rel, text, names in block_sources(root):
        bound = bound_values(text, names)
        for call, values in helpers:
            for m in call.finditer(text):
                arguments = call_arguments(text, m.end())
                for position, rest in values:
                    if position < len(arguments) and arguments[position]:
                        bound |= spellings(arguments[position] + rest, names)
        registrations = []
        for m in OWN_REGISTRATION.finditer(text):
            arguments = call_arguments(text, m.end())
            # followMonitor(into, monitor, callback) registers with its second argument.
            argument = arguments[1 if m.group(0).startswith("followMonitor") else 0] if len(arguments) > 1 else ""
            registrations.append((m, argument))
        for m in DIRECT_REGISTRATION.finditer(text):
            registrations.append((m, re.sub(r"\s+", "", m.group(1)).lstrip("*")))
        for m, argument in registrations:
            if not argument:
                continue
            # The registered value, or a part of it, is a bound value.
            if any(spelling == value or spelling.startswith(value + "->")
                   for spelling in spellings(argument, names) for value in bound):
                line = text.count("\n", 0, m.start()) + 1
                faults.append(f"{rel}:{line}: registers with {argument}, which the block binds: hang it off the binding")
    return faults


BINDING_BIND = re.compile(r"\b(?:Slider|Button|Menu|Field|Text)Binding::bind\s*\(")
SWITCHES_BIND = re.compile(r"(?:\bbindSpeakerSets|\bMonitorSwitches::bind)\s*\(")
KNOB_FIELD = re.compile(r"\b(\w+)\s*=\s*makeKnobValueField\s*\(")
HAND_SET = re.compile(r"((?:[\w>.\-*]|\(\))+?)\s*(?:->|\.)\s*(dcEditable\s*=(?!=)|(?:setStringValue|setDoubleValue|setIntValue"
                      r"|setEnabled|setTextColor|setGreyed|setHidden|setVisible|setSelectedIndex|setSelectedIndexByFlatIndex"
                      r"|setWithoutNotificationNested|selectItemWithTitle|showTitle)\b)")
HAND_SET_KINDS = {"setEnabled": "enabled state", "dcEditable": "enabled state", "setTextColor": "greyed look",
                  "setGreyed": "greyed look", "setHidden": "visibility", "setVisible": "visibility",
                  "setSelectedIndex": "selection", "setSelectedIndexByFlatIndex": "selection",
                  "setWithoutNotificationNested": "selection", "selectItemWithTitle": "selection",
                  "showTitle": "selection"}
GREYED_PICTURE = re.compile(r'"[^"\n]*-bw"')
# An action given to a control by hand: a slider's (press and drag, Option-click,
# Option-Command-click) are its binding's wherever it is bound; a button's click where it is bound.
# Setting one to nullptr lets go of the binding (a menu bound again).
HAND_ACTION = re.compile(r"([\w>.\-*]+?)\s*(?:->|\.)\s*(optionClickAction|optionCommandClickAction|onChange|onClick)\s*=(?!=)(?!\s*nullptr\b)")
RANGE_FOR = re.compile(r"\bfor\s*\(\s*(?:const\s+)?(?:auto|[\w:<>]+)\s*[&*]?\s*(\w+)\s*:\s*(?:std::vector<[^{;]*>)?\s*\{")
CAST = re.compile(r"^(?:std::)?\w+_cast<[^()]*>\((.*)\)$")
NAMESPACE_OPEN = re.compile(r"\bnamespace\b[\w:\s]*$")


def range_for_names(text, names):
    """`names` with each range-for name over a braced list standing for the listed values."""
    names = {k: set(v) for k, v in names.items()}
    for m in RANGE_FOR.finditer(text):
        for item in call_arguments(text, m.end()):
            inner = CAST.match(item)
            names.setdefault(m.group(1), set()).add(inner.group(1) if inner else item)
    return names


# `for (const auto& s :` followed by what the loop runs over.
RANGE_FOR_ANY = re.compile(r"\bfor\s*\(\s*(?:const\s+)?(?:auto|[\w:<>]+)\s*[&*]?\s*(\w+)\s*:(?!:)")
SET_TO_CALL = re.compile(r"\b(\w+)\s*=\s*(?:\w+::)*\w+\s*\(")
CALL_START = re.compile(r"\s*(?:\w+::)*\w+\s*\(")
DESIGNATED_VALUE = re.compile(r"\.\w+=([\w>.\-]+)")


def table_rows(text):
    """Each range-for name over a table made from controls, with the controls it stands for: the
    loop runs over a call (or a local name set to one) that is given them by name in a braced
    list (`inputSwitches(ch, {.phantomPower = phantom, .group = group})`)."""
    calls = {}  # local name -> the arguments of the call it was set to
    for m in SET_TO_CALL.finditer(text):
        calls.setdefault(m.group(1), []).extend(call_arguments(text, m.end()))
    rows = {}
    for m in RANGE_FOR_ANY.finditer(text):
        call = CALL_START.match(text, m.end())
        if call:
            arguments = call_arguments(text, call.end())
        else:
            name = re.match(r"\s*(\w+)\s*\)", text[m.end():])
            arguments = calls.get(name.group(1), []) if name else []
        controls = {v for a in arguments if a.startswith("{") for v in DESIGNATED_VALUE.findall(a)}
        if controls:
            rows.setdefault(m.group(1), set()).update(controls)
    return rows


def function_spans(text):
    """The spans (start, end) of the outermost braced blocks that are not namespaces: the
    function bodies of a source file."""
    spans, stack = [], []
    for i, c in enumerate(text):
        if c == "{":
            is_namespace = bool(NAMESPACE_OPEN.search(text[max(0, i - 80):i]))
            if not any(kind == "block" for kind, _ in stack) and not is_namespace:
                stack.append(("block", i))
            else:
                stack.append(("namespace" if is_namespace else "inner", i))
        elif c == "}" and stack:
            kind, start = stack.pop()
            if kind == "block":
                spans.append((start, i))
    return spans


def span_of(spans, position):
    return next((s for s in spans if s[0] <= position <= s[1]), None)


BASE_CLASS = re.compile(r"\bclass\s+(\w+)\s*(?:final\s*)?:\s*public\s+(\w+)")


def inherited_controls(root, rel):
    """The controls a block's base block (the class its header derives from, in the same folder)
    binds in its own source: a derived block draws them no more than the base does."""
    found = set()
    seen = {rel}
    while True:
        header = os.path.join(root, rel[:-len(".cpp")] + ".h")
        if not os.path.isfile(header):
            return found
        m = BASE_CLASS.search(without_comments(read(root, os.path.relpath(header, root))))
        base = os.path.join(os.path.dirname(rel), m.group(2) + ".cpp") if m else None
        if not base or base in seen or not os.path.isfile(os.path.join(root, base)):
            return found
        seen.add(base)
        text = without_comments(read(root, base))
        names = local_names(text)
        for m in BINDING_BIND.finditer(text):
            found |= {s.lstrip("*") for s in spellings(call_arguments(text, m.end())[0], names) if s}
        for m in SWITCHES_BIND.finditer(text):
            arguments = call_arguments(text, m.end())
            listed = arguments[1:] if m.group(0).startswith("MonitorSwitches") else \
                (arguments[1].strip("{}").split(",") if len(arguments) > 1 else [])
            for argument in listed:
                found |= {s.lstrip("*") for s in spellings(argument, names) if s}
        rel = base


def check_controls(root):
    faults = []
    for rel, text, names in block_sources(root):
        names = range_for_names(text, names)
        rows = table_rows(text)
        spans = function_spans(text)
        # Each control and where its binding is made (nowhere in this file: the base block's).
        made = {control: [] for control in inherited_controls(root, rel)}

        def controls_named(argument):
            """The controls a text may name: its spellings, a table's row (`s.button`) standing
            for each control given to the table."""
            found = set()
            for spelling in spellings(argument, names):
                spelling = spelling.lstrip("*")
                row = LEADING_NAME.match(spelling)
                if row and row.group(1) in rows and spelling != row.group(1):
                    found |= rows[row.group(1)]
                elif spelling:
                    found.add(spelling)
            return found

        def bound(argument, at):
            for control in controls_named(argument):
                made.setdefault(control, []).append(at)

        def control_of(spelling):
            """The bound control a text names, itself or a part of it (`menu->customMenuWindow()`)."""
            if spelling in made:
                return spelling
            return next((c for c in made if spelling.startswith(c + "->") or spelling.startswith(c + ".")), None)

        for m in BINDING_BIND.finditer(text):
            bound(call_arguments(text, m.end())[0], m.start())
        for m in SWITCHES_BIND.finditer(text):
            arguments = call_arguments(text, m.end())
            # MonitorSwitches::bind(monitor, mute, dim, sum, ...); bindSpeakerSets(mask, {buttons}).
            if m.group(0).startswith("MonitorSwitches"):
                listed = arguments[1:]
            else:
                listed = arguments[1].strip("{}").split(",") if len(arguments) > 1 else []
            for argument in listed:
                bound(argument, m.start())
        for m in KNOB_FIELD.finditer(text):
            bound(m.group(1), m.start())

        def constructing(spelling, at):
            # Set before the control's binding is made in the same function.
            here = span_of(spans, at)
            return here is not None and any(span_of(spans, b) == here and at < b for b in made[spelling])

        for m in HAND_SET.finditer(text):
            target = re.sub(r"\s+", "", m.group(1))
            hits = {c for c in map(control_of, controls_named(target)) if c}
            if hits and not any(constructing(s, m.start()) for s in hits):
                line = text.count("\n", 0, m.start()) + 1
                what = HAND_SET_KINDS.get(re.match(r"\w+", m.group(2)).group(0), "text")
                faults.append(f"{rel}:{line}: sets the {what} of {target}, which a binding draws: give it to the binding")
        for m in HAND_ACTION.finditer(text):
            target = re.sub(r"\s+", "", m.group(1))
            bound_here = any(s.lstrip("*") in made for s in spellings(target, names) if s)
            if m.group(2) != "onClick" or bound_here:
                line = text.count("\n", 0, m.start()) + 1
                faults.append(f"{rel}:{line}: gives {target} the action {m.group(2)}: the control's binding "
                              "takes every action (reset, resetEvery), through its rule")
        for m in GREYED_PICTURE.finditer(text):
            line = text.count("\n", 0, m.start()) + 1
            faults.append(f"{rel}:{line}: names the greyed picture {m.group(0)}: a binding greys its control (enabledWhen)")
    return faults


# A test's time limit given as a number, not through zelmar_time_limit (gtest's DISCOVERY_TIMEOUT is
# the build's, not a test's).
LITERAL_TIME_LIMIT = re.compile(r"(?<![A-Z_])TIMEOUT\s+\d")


# In a shell script: a command given a time limit (`timeout 60 ...`), a wait or settle of a second or
# more (`sleep 2`; a shorter sleep is a poll's or a hand's pace), and a loop that polls (it sleeps and
# leaves once what it waits for is there) a number of times not taken through the factor.
COMMAND_START = r"(?:^|[;&|({}!]|\bthen|\bdo|\belse|\bexec|\btimeout\s+\S+)\s*(?:\w+=\S*\s+)*"
LITERAL_TIMEOUT = re.compile(COMMAND_START + r"timeout\s+(?:(?:-[sk]\s+\S+|-\S+)\s+)*['\"]?\d")
LITERAL_SLEEP = re.compile(COMMAND_START + r"sleep\s+['\"]?(\d+(?:\.\d*)?)['\"]?(?=\s|$|;|\))")
LOOP_WORD = re.compile(COMMAND_START + r"(for|while|until)\b|(?:^|[;&|]|\bdo|\bthen|\belse)\s*(done)\b")
POLL_EXIT = re.compile(r"\b(break|return|exit)\b")
SEQ_COUNT = re.compile(r"\$\(\s*seq\s+([^)]*(?:\([^)]*\)[^)]*)*)\)")
COUNTER = re.compile(r"\b(\w+)=\$\(\(\s*\1\s*\+\s*1\s*\)\)|\(\(\s*(\w+)\s*\+\+\s*\)\)")
THROUGH_FACTOR = re.compile(r"scale|deadlineIn|timeLeft", re.I)


def script_code(text):
    """The script's lines with comments taken out (a # that starts a word starts one)."""
    return [re.sub(r"(^|\s)#.*$", "", line) for line in text.splitlines()]


def counted_polls(lines):
    """(line, header) of each loop that sleeps, leaves early and counts its turns without the factor."""
    found = []
    opened = []  # (line index, header text, body lines) of each loop open at this point
    for index, line in enumerate(lines):
        for m in LOOP_WORD.finditer(line):
            if m.group(1):
                opened.append([index, line[m.start(1):], []])
            elif opened:
                start, header, body = opened.pop()
                body.append(line[:m.start(2)])
                inside = "\n".join(body)
                for outer in opened:
                    outer[2].extend(body)
                if not re.search(r"\bsleep\b", inside) or not POLL_EXIT.search(header + "\n" + inside):
                    continue
                counts = [c for c in SEQ_COUNT.findall(header) if not THROUGH_FACTOR.search(c)]
                counters = {a or b for a, b in COUNTER.findall(inside)}
                compared = [c for c in counters if re.search(r"\$?\b%s\b\s*(-(?:gt|ge|lt|le|ne|eq)|[<>]=?)\s*\d" % c,
                                                             header + "\n" + inside)]
                if counts or compared:
                    found.append((start + 1, header.strip()))
        if opened:
            opened[-1][2].append(line)
    return found


def script_time_faults(rel, text):
    faults = []
    lines = script_code(text)
    for number, line in enumerate(lines, 1):
        if LITERAL_TIMEOUT.search(line):
            faults.append(f"{rel}:{number}: {line.strip()}: a time limit the time factor does not stretch "
                          "(timeout \"$(scaled N)\", tools/window-test-support.sh)")
        for m in LITERAL_SLEEP.finditer(line):
            if float(m.group(1)) >= 1:
                faults.append(f"{rel}:{number}: {line.strip()}: a wait of a fixed time the time factor does not "
                              "stretch (waitFor for what is awaited, quiet N for a stretch, a named span for a measure)")
    for number, header in counted_polls(lines):
        faults.append(f"{rel}:{number}: {header}: a wait counted in turns the time factor does not stretch "
                      "(waitFor, or deadlineIn and timeLeft)")
    return faults


def check_time_limits(root):
    faults = []
    for rel in project_files(root, ("CMakeLists.txt", ".cmake")):
        for number, line in enumerate(read(root, rel).splitlines(), 1):
            if LITERAL_TIME_LIMIT.search(line.split("#", 1)[0]):
                faults.append(f"{rel}:{number}: {line.strip()}: a time limit the time factor does not stretch "
                              "(take it from zelmar_time_limit)")
    # The scripts the tests run; the benchmarks (tools/bench) measure spans by hand on a quiet machine.
    for rel in project_files(root, (".sh",)):
        if not rel.startswith(os.path.join("tools", "bench") + os.sep):
            faults.extend(script_time_faults(rel, read(root, rel)))
    return faults


_PLATFORM_BASE = ("platform/foundation", "platform/runloop")
_CONTROL_BELOW_BLOCKS = ("catalogue", "control/access", "control/binding", "control/toolkit", "device-model",
                         "platform/appkit") + _PLATFORM_BASE
# Each folder and the folders its code may include, besides itself. The longest folder that holds
# a file is its folder.
LAYERS = {
    "platform/runloop": (),
    "platform/foundation": ("platform/runloop",),
    "platform/coreaudio": _PLATFORM_BASE,
    "platform/appkit": _PLATFORM_BASE,
    "platform/hid": ("platform/runloop",),
    "platform/net": _PLATFORM_BASE,
    "platform/audio": ("platform/coreaudio",) + _PLATFORM_BASE,
    "platform/iokit": ("platform/runloop",),
    "catalogue": ("platform/coreaudio",),
    "emulator": ("catalogue", "platform/audio", "platform/coreaudio", "platform/hid", "platform/iokit")
                + _PLATFORM_BASE,
    "device-model": ("catalogue", "platform/coreaudio") + _PLATFORM_BASE,
    "control/access": ("catalogue", "device-model", "platform/appkit") + _PLATFORM_BASE,
    "control/toolkit": ("control/access", "device-model", "platform/appkit") + _PLATFORM_BASE,
    "control/binding": ("catalogue", "control/access", "control/toolkit", "device-model", "platform/appkit")
                       + _PLATFORM_BASE,
    "control/mixer": _CONTROL_BELOW_BLOCKS,
    "control/io": _CONTROL_BELOW_BLOCKS,
    "control/essentials": _CONTROL_BELOW_BLOCKS,
    "control/settings": _CONTROL_BELOW_BLOCKS,
    "control/snapshots": _CONTROL_BELOW_BLOCKS,
    "control/shell": _CONTROL_BELOW_BLOCKS + ("control/essentials", "control/io", "control/mixer",
                                              "control/settings", "control/snapshots", "emulator"),
    "helper": ("catalogue", "device-model", "emulator", "platform/appkit", "platform/audio",
               "platform/coreaudio", "platform/hid", "platform/net") + _PLATFORM_BASE,
    "updater": ("catalogue", "emulator", "platform/appkit", "platform/coreaudio") + _PLATFORM_BASE,
    "driver": ("emulator/pcie", "platform/iokit") + _PLATFORM_BASE,
    "uninstaller": ("platform/appkit",) + _PLATFORM_BASE,
}
# Code beside a folder's own that may reach further: tests, fuzz harnesses, benchmarks, build-time
# tools, and the programs of tools/ (which drive whatever they demonstrate or measure).
_LAYERS_ASIDE = ("tests", "fuzz", "bench", "tools")


def _layer_of(rel):
    """The folder of LAYERS that holds `rel`, the longest that does."""
    parts = rel.split(os.sep)
    for n in range(len(parts) - 1, 0, -1):
        folder = "/".join(parts[:n])
        if folder in LAYERS:
            return folder
    return None


def check_layers(root):
    faults = []
    for rel in project_files(root, SOURCE_SUFFIXES):
        parts = rel.split(os.sep)
        if parts[0] in ("tools", "cmake", "scripts", "resources") or any(p in _LAYERS_ASIDE for p in parts[1:-1]):
            continue
        own = _layer_of(rel)
        if own is None:
            faults.append(f"{rel}: in a folder the layer table does not place (add it to LAYERS)")
            continue
        allowed = LAYERS[own]
        for number, line in enumerate(read(root, rel).splitlines(), 1):
            m = INCLUDE.match(line)
            if not m or m.group(1) != '"':
                continue
            target = m.group(2)
            if target.startswith(own + "/"):
                continue
            if not any(target.startswith(a + "/") for a in allowed):
                faults.append(f"{rel}:{number}: {line.strip()}: {own} does not include from "
                              f"{_layer_of(target) or os.path.dirname(target)}")
    return faults


def main(argv):
    checks = {"includes": check_includes, "catalogue": check_catalogue, "models": check_models,
              "listeners": check_listeners, "controls": check_controls, "links": check_links.check_build,
              "time-limits": check_time_limits, "layers": check_layers}
    if len(argv) not in (2, 3) or argv[1] not in checks:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = os.path.abspath(argv[2] if len(argv) == 3 else os.path.join(os.path.dirname(__file__), ".."))
    faults = checks[argv[1]](root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s)", file=sys.stderr)
        return 1
    print(f"{argv[1]}: no faults")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
