#!/usr/bin/env python3
"""The structure checks judge small throwaway trees: a sound one passes, each fault is found."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
import check_structure  # noqa: E402

SOUND = {
    "CMakeLists.txt": "include_directories(${CMAKE_SOURCE_DIR})\nadd_subdirectory(lib)\n",
    "lib/CMakeLists.txt": "add_library(lib A.cpp)\n"
                          "target_include_directories(${check} SYSTEM PRIVATE $<TARGET_PROPERTY:lib,INCLUDE_DIRECTORIES>)\n",
    "lib/A.h": "#pragma once\n#include <vector>\n",
    "lib/A.cpp": '#include "lib/A.h"\n#include "other/A.h"\n',
    "other/A.h": "#pragma once\n",
    "platform/Types.h": 'constexpr int kScopeGlobal = fourCC("glob");\n',
    "catalogue/ZelmarPropertyCatalogue.h":
        '#include "platform/Types.h"\n'
        'constexpr int kGain = fourCC("ZFmg");\n'
        'constexpr int kTriple[] = {kGain};  // "ZFmg" in a comment is no definition\n'
        'constexpr auto kFacetCModelUID = "ZelmarThunderboltDevice:FacetC2";\n'
        'constexpr auto kSystemDeviceModelUID = "Facet-Chorale Thunderbolt System";\n'
        'constexpr int kScope = kScopeGlobal;\n',
    "lib/B.cpp": '#include "catalogue/ZelmarPropertyCatalogue.h"\n'
                 '/* the unit answers "ZelmarThunderboltDevice:FacetC2" for \'muid\' */\nint g = kGain;\n',
    "lib/tests/T.cpp": 'auto uid = "ZelmarThunderboltDevice:FacetC2"; int s = fourCC("ZFmg");\n'
                       'auto scenario = "FacetC";\n',
    "catalogue/ModelTable.h":
        'constexpr std::array<ModelInfo, 1> kModels{{\n'
        '    {ZelmarModel::FacetC, kFacetCModelUID, "Facet C", "FacetC", 5, true, 2},\n'
        '}};  // "Facet C" in a comment is no definition\n',
    "control/access/ModelPictures.h":
        'constexpr ModelPicture kModelPictures[] = {\n'
        '    {.model = catalogue::ZelmarModel::FacetC, .icon = "facet-c-icon"},\n'
        '};\n',
    "lib/D.cpp": 'auto name = std::string(modelInfo(FacetC).displayName) + " unit";\n'
                 'bool either = a == 2 || b == 3;  // two values, no rule of one\n',
    "catalogue/ModelFacts.h": 'constexpr Facts kFacts[] = {{.model = ZelmarModel::FacetC, .meters = true}};\n'
                              'constexpr const Facts& kUnknown = rowOf(kFacts, ZelmarModel::FacetC);\n',
    "driver/Models.cpp": 'start("FacetC");\n',
    "lib/fuzz/F.cpp": 'auto scenario = "FacetC";\n',
    "updater/tools/make_firmware_images.py": 'MODELS = {"FacetC": 2}\n',
    "control/io/Block.cpp":
        'gainBinding = SliderBinding::bind(knob, BoundPosition::of(channel->trim()), {});\n'
        'gainBinding->afterShow(sync);\n'
        'subscriptions_.add(channel->offline(), "FacetControl", sync);  // not bound\n'
        'switches = MonitorSwitches::bind(monitor, mute, dim, sum, {});\n',
    "control/io/tests/BlockTests.cpp": 'subscriptions_.add(channel->trim(), "FacetControl", sync);\n',
    # A table of control/binding binds the values it names through its parameter; the block binds the
    # controls it gives the table, and registers with other values.
    "control/binding/Switches.cpp":
        'namespace zelmar {\nstd::vector<Switch> inputSwitches(const std::shared_ptr<Channel>& channel, const Buttons& buttons) {\n'
        '    auto soft = BoundState::of(channel, &Channel::softLimit, &Channel::setSoftLimit);\n'
        '    return {{buttons.phantomPower, BoundState::of(channel->phantomPower())}};\n}\n}\n',
    "control/mixer/Switched.cpp":
        'namespace zelmar {\nvoid Switched::build() {\n'
        '    for (const auto& s : inputSwitches(ch, {.phantomPower = phantom, .group = group})) {\n'
        '        s.button->setHidden(true);\n'
        '        b.push_back(ButtonBinding::bind(s.button, s.value, {}));\n    }\n'
        '    subscriptions_.add(ch->stereo(), "FacetControl", sync);\n    menu->setHidden(false);\n'
        '    offline_ = ChangeSubscription(ch->offline(), "FacetControl", sync);\n}\n}\n',
    # A control styled before its binding is made, in the same function, is being built.
    "control/mixer/Built.cpp": 'namespace zelmar {\nvoid Built::build() {\n    field->setTextColor(white);\n'
                               '    field->setHidden(true);\n    f = FieldBinding::bind(field, n, {.shownWhen = r});\n}\n}\n',
    "lib/tests/CMakeLists.txt": "zelmar_time_limit(limit 60)\n"
                                "set_tests_properties(t PROPERTIES TIMEOUT ${limit})  # not TIMEOUT 60\n"
                                "gtest_discover_tests(t DISCOVERY_TIMEOUT 60)\n",
    "tools/wait-test.sh": 'timeout "$(scaled 60)" prog --help\nwaitFor \'[ -s out ]\' 10\nsleep 0.1  # a poll\'s pace\n'
                          'sleep "$span"\n# timeout 60 in a comment is none\necho "waited for the window; done"\n'
                          'for i in $(seq 1 12); do xdotool mousemove $i 0; sleep 0.05; done\n'
                          'for _ in $(seq 1 "$(scaled 10)"); do [ -s out ] && break; sleep 0.1; done\n',
    "tools/bench/spans.sh": "sleep 10\ntimeout 30 prog\n",
    "build/CMakeCache.txt": "",
    "build/gen/X.cpp": '#include "nowhere.h"\n',
}


# A tree whose folders keep to their layers.
LAYERED = {
    "platform/runloop/RunLoop.h": "#pragma once\n",
    "platform/foundation/Plist.h": '#include "platform/runloop/RunLoop.h"\n',
    "catalogue/ModelTable.h": '#include "platform/coreaudio/Types.h"\n',
    "device-model/AudioDevice.h": '#include "catalogue/ModelTable.h"\n#include "device-model/AudioObject.h"\n',
    "control/io/B.cpp": '#include "control/binding/SliderBinding.h"\n#include "device-model/AudioDevice.h"\n',
    "control/shell/ViewController.cpp": '#include "control/io/B.h"\n#include "emulator/EmbeddedEmulator.h"\n',
    "driver/Driver.cpp": '#include "emulator/pcie/SimulatedUnit.h"\n',
    "build/CMakeCache.txt": "",
    "build/gen/X.cpp": '#include "control/shell/ViewController.h"\n',
}


def faults(check, changes, base=SOUND):
    files = dict(base)
    files.update(changes)
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            if text is None:
                continue
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        return check(root)


def assert_each_found(test, check, cases):
    """Each (changes, expected) case gives faults, every one of them the expected one."""
    for changes, expected in cases:
        with test.subTest(changes=changes):
            found = faults(check, changes)
            test.assertTrue(found)
            for fault in found:
                test.assertIn(expected, fault)


class StructureChecks(unittest.TestCase):
    def test_sound_tree_passes(self):
        for check in (check_structure.check_includes, check_structure.check_catalogue, check_structure.check_models,
                      check_structure.check_listeners, check_structure.check_controls,
                      check_structure.check_time_limits):
            self.assertEqual(faults(check, {}), [], check.__name__)

    def test_each_time_limit_the_factor_does_not_stretch_is_found(self):
        cases = [
            ({"lib/tests/CMakeLists.txt": "set_tests_properties(t PROPERTIES TIMEOUT 60)\n"}, "lib/tests/CMakeLists.txt:1"),
            ({"cmake/Tests.cmake": "set_tests_properties(t PROPERTIES\n  ENVIRONMENT x TIMEOUT  120 COST 5)\n"},
             "cmake/Tests.cmake:2"),
        ]
        assert_each_found(self, check_structure.check_time_limits, cases)

    def test_each_script_deadline_the_factor_does_not_stretch_is_found(self):
        limit, wait, turns = "a time limit the time factor", "a wait of a fixed time", "a wait counted in turns"
        cases = [
            ({"tools/a-test.sh": "set -u\n  timeout 60 \"$@\" >out\n"}, "tools/a-test.sh:2: timeout 60"),
            ({"tools/a-test.sh": 'x=$(TMPDIR=/t exec timeout 30 prog)\n'}, limit),
            ({"tools/a-test.sh": "timeout -s KILL 15 xdotool windowminimize --sync 1\n"}, limit),
            ({"lib/tests/b.sh": "start &\nsleep 2\n"}, "lib/tests/b.sh:2: sleep 2: " + wait),
            ({"lib/tests/b.sh": "if x; then sleep 1.5; fi\n"}, wait),
            ({"lib/tests/b.sh": "for _ in $(seq 100); do [[ -S $s ]] && break; sleep 0.1; done\n"}, turns),
            ({"lib/tests/b.sh": "w() {\n  for _ in $(seq $(($3 * 10))); do\n    grep -q x f && return 0\n    sleep 0.1\n"
                                "  done\n}\n"}, "lib/tests/b.sh:2:"),
            ({"lib/tests/b.sh": "tries=0\nuntil grep -q x f; do\n  tries=$((tries + 1))\n"
                                "  if [ $tries -gt 300 ]; then exit 1; fi\n  sleep 0.1\ndone\n"}, "lib/tests/b.sh:2:"),
        ]
        assert_each_found(self, check_structure.check_time_limits, cases)

    def test_each_include_fault_is_found(self):
        cases = [
            ({"lib/C.cpp": '#include "A.h"\n'}, "names no file from the repository root"),
            ({"lib/C.cpp": '#include "lib/../lib/A.h"\n'}, "not a plain path"),
            ({"other/B.h": "", "lib/other/B.h": "", "lib/C.cpp": '#include "other/B.h"\n'},
             "also answered by lib/other/B.h"),
            ({"lib/C.cpp": "#include <lib/A.h>\n"}, "angle brackets"),
            ({"vector": "", "lib/C.cpp": "#include <vector>\n"}, "angle brackets"),
            ({"lib/CMakeLists.txt": "target_include_directories(lib PUBLIC .)\n"}, "only include folder"),
            ({"CMakeLists.txt": "include_directories(${CMAKE_SOURCE_DIR}/lib)\n"}, "only include folder"),
        ]
        assert_each_found(self, check_structure.check_includes, cases)

    def test_each_catalogue_fault_is_found(self):
        cases = [
            ({"lib/C.cpp": 'int s = fourCC("ZFmg");\n'}, 'lib/C.cpp:1: "ZFmg" is written again'),
            ({"lib/C.cpp": "int s = 'ZFmg';\n"}, 'lib/C.cpp:1: "ZFmg" is written again'),
            ({"lib/C.cpp": '\nauto u = "ZelmarThunderboltDevice:FacetC2";\n'},
             'lib/C.cpp:2: "ZelmarThunderboltDevice:FacetC2" is written again'),
            ({"lib/C.cpp": 'auto u = "ZelmarThunderboltDevice:FacetZ";\n'}, "is not in the catalogue"),
            ({"lib/C.cpp": 'bool s = uid == "Facet-Chorale Thunderbolt System";\n'},
             'lib/C.cpp:1: "Facet-Chorale Thunderbolt System" is written again'),
            ({"lib/C.cpp": 'int g = fourCC("glob");\n'}, "use the constant of platform/Types.h"),
            ({"catalogue/ZelmarPropertyCatalogue.h": 'int a = fourCC("ZFmg"), b = fourCC("ZFmg");\n'},
             "written 2 times in the catalogue"),
            ({"catalogue/ZelmarPropertyCatalogue.h": 'int kScope = fourCC("glob");\n'},
             "written by the platform layer and again by the catalogue"),
        ]
        assert_each_found(self, check_structure.check_catalogue, cases)

    def test_each_model_name_written_again_is_found(self):
        cases = [
            ({"lib/C.cpp": 'auto scenario = "FacetC";\n'},
             'lib/C.cpp:1: model name "FacetC" is written again; take it from the table of catalogue/ModelTable.h'),
            ({"lib/C.cpp": '\nlabel.setString("Facet C");\n'}, 'lib/C.cpp:2: model name "Facet C" is written again'),
            ({"emulator/C.h": 'image("facet-c-icon");\n'},
             'emulator/C.h:1: model name "facet-c-icon" is written again; take it from the table of control/access'),
            ({"catalogue/ModelTable.h": "constexpr ModelInfo kModels[] = {};\n"}, "no model rows"),
            ({"control/access/ModelPictures.h": None}, "ModelPictures.h: missing"),
            ({"updater/tools/make_firmware_images.py": 'MODELS = {"FacetC": 2, "FacetD": 3}\n'},
             "make_firmware_images.py: MODELS {'FacetC': 2, 'FacetD': 3} is not the model table's"),
            ({"updater/tools/make_firmware_images.py": 'MODELS = {"FacetC": 1}\n'}, "is not the model table's"),
        ]
        assert_each_found(self, check_structure.check_models, cases)

    def test_each_model_decided_by_identity_or_row_written_again_is_found(self):
        cases = [
            ({"catalogue/Layout.h": 'constexpr int part(ZelmarModel m) {\n    const bool big = m == ZelmarModel::FacetC;\n'},
             "catalogue/Layout.h:2: decides by the model (== ZelmarModel::FacetC)"),
            ({"lib/C.cpp": 'if (catalogue::ZelmarModel::FacetC != unit.model) return;\n'},
             "lib/C.cpp:1: decides by the model (catalogue::ZelmarModel::FacetC !=)"),
            # The same facts for the same model, written again as a row of its own.
            ({"catalogue/Facts.h": 'constexpr Facts kFacts[] = {\n    {.model = ZelmarModel::FacetC, .meters = true, .pair = 0u},\n};\n'
                                   'constexpr Facts kUnknown{\n    .model = ZelmarModel::FacetC, .meters = true, .pair = 0u};\n'},
             "catalogue/Facts.h:4: a row of FacetC written again (as at catalogue/Facts.h:2)"),
        ]
        assert_each_found(self, check_structure.check_models, cases)

    def test_the_speaker_set_modes_named_outside_the_catalogue_are_found(self):
        cases = [
            ({"control/io/B.cpp": 'if (!m || *m == 2 || *m == 3) return;\n'}, "control/io/B.cpp:1: names the main output modes"),
            ({"control/io/B.cpp": '\nreturn *id != 3u && *id != 2u && s;\n'}, "control/io/B.cpp:2: names the main output modes"),
            ({"device-model/C.cpp": 'bool fed(std::optional<uint32_t> mode) { return mode == 2u || mode == 3u; }\n'},
             "device-model/C.cpp:1: names the main output modes"),
        ]
        assert_each_found(self, check_structure.check_catalogue, cases)

    def test_each_second_listener_of_a_bound_value_is_found(self):
        cases = [
            ({"control/mixer/B.cpp": 'b = SliderBinding::bind(k, BoundPosition::of(ch->trim()), {});\n'
                                     'subscriptions_.add( ch -> trim(), "FacetControl", sync);\n'},
             "control/mixer/B.cpp:2: registers with ch->trim(), which the block binds"),
            ({"control/essentials/B.cpp": 'b->follow(channel->gain());\n\npopulated_.add(channel->gain(), "X", s);\n'},
             "control/essentials/B.cpp:3: registers with channel->gain()"),
            ({"control/io/Block.cpp": 'gainBinding = SliderBinding::bind(knob, monitorKnobPosition(monitor), {});\n'
                                      'followMonitor(subscriptions_, monitor, sync);\n'},
             "control/io/Block.cpp:2: registers with monitor"),
            # However the block names it: through a local name, `this->`, or a part of the value.
            ({"control/mixer/B.cpp": 'auto ch = channel;\nb = ButtonBinding::bind(s, BoundState::of(ch->stereo()), {});\n'
                                     'populated_.add(channel->stereo()->theUInt32Property(), "FacetControl", f);\n'},
             "control/mixer/B.cpp:3: registers with channel->stereo()->theUInt32Property()"),
            ({"control/io/B.cpp": 'b->follow(this->channel->trim());\nconst auto& t = channel->trim();\n'
                                  'subscriptions_.add(t, "FacetControl", s);\n'},
             "control/io/B.cpp:3: registers with t, which the block binds"),
            ({"control/settings/B.cpp": 'std::shared_ptr<X> m = device->mask();\nb->follow(m);\n'
                                        'populated_.add(this->device->mask(), "FacetControl", s);\n'},
             "control/settings/B.cpp:3: registers with this->device->mask()"),
            # A value bound by a table of control/binding the block gives its channel to, as the block names it.
            ({"control/mixer/B.cpp": 'for (const auto& s : inputSwitches(channel, {.phantomPower = p}))\n'
                                     '    b.push_back(ButtonBinding::bind(s.button, s.value, {}));\n'
                                     'subscriptions_.add(channel->phantomPower(), "FacetControl", sync);\n'},
             "control/mixer/B.cpp:3: registers with channel->phantomPower()"),
            ({"control/essentials/B.cpp": 'auto c = ch;\nconst auto table = inputSwitches(c, {.group = g});\n'
                                          'populated_.add(ch->phantomPower(), "FacetControl", sync);\n'},
             "control/essentials/B.cpp:3: registers with ch->phantomPower()"),
            # A value a helper follows (bindSpeakerSets' mode), registered with beside it.
            ({"control/binding/Sets.cpp": 'std::vector<B> bindSets(const std::shared_ptr<M>& mask, const Buttons& buttons,\n'
                                          '                        const std::shared_ptr<T>& mode) {\n'
                                          '    auto b = ButtonBinding::bind(buttons[0], set, {});\n    b->follow(mode);\n}\n',
              "control/essentials/B.cpp": 'sets = bindSets(mask, {a, b}, mainOutMode);\nsubscriptions_.add(mainOutMode, "FacetControl", r);\n'},
             "control/essentials/B.cpp:2: registers with mainOutMode"),
            # A registration made directly: a ChangeSubscription, or on the value itself.
            ({"control/io/B.cpp": 'b->follow(channel->gain());\nfollowed_ = ChangeSubscription(channel->gain(), "FacetControl", s);\n'},
             "control/io/B.cpp:2: registers with channel->gain()"),
            ({"control/io/B.cpp": 'b->follow(channel->gain());\nChangeSubscription kept{channel->gain(), "FacetControl", s};\n'},
             "control/io/B.cpp:2: registers with channel->gain()"),
            ({"control/io/B.cpp": 'b->follow(channel->gain());\nchannel->gain()->addChangeNotificationForName("FacetControl", s);\n'},
             "control/io/B.cpp:2: registers with channel->gain()"),
        ]
        assert_each_found(self, check_structure.check_listeners, cases)

    def test_each_hand_set_look_of_a_bound_control_is_found(self):
        cases = [
            ({"control/io/B.cpp": 'g = SliderBinding::bind(gainKnob, p, {});\ngainKnob->setStringValue(t);\n'},
             "control/io/B.cpp:2: sets the text of gainKnob"),
            ({"control/mixer/B.cpp": 'label = makeKnobValueField(knob, 1, self, "a:");\nlabel->dcEditable = false;\n'},
             "control/mixer/B.cpp:2: sets the enabled state of label"),
            ({"control/mixer/B.cpp": 'std::weak_ptr<FaderSlider> w = fader;\nf = SliderBinding::bind(fader, p, {});\n'
                                     'auto s = w.lock();\ns->setStringValue("6.0");\n'},
             "control/mixer/B.cpp:4: sets the text of s"),
            ({"control/essentials/B.cpp": 'f = FieldBinding::bind(this->field, n, {});\nfield->setDoubleValue(1);\n'},
             "control/essentials/B.cpp:2: sets the text of field"),
            ({"control/settings/B.cpp": 'b = bindSpeakerSets(mask, {main, alt1});\nalt1->setEnabled(false);\n'},
             "control/settings/B.cpp:2: sets the enabled state of alt1"),
            # Visibility and the greyed look: after the binding, or in another function.
            ({"control/io/B.cpp": 'void B::build() {\n    u = ButtonBinding::bind(unity, s, {});\n}\n'
                                  'void B::sync() { unity->setHidden(!on); }\n'},
             "control/io/B.cpp:4: sets the visibility of unity"),
            ({"control/io/B.cpp": 'void B::build() {\n    label = makeKnobValueField(knob, 1, self, "a:");\n'
                                  '    label->setTextColor(grey);\n}\n'},
             "control/io/B.cpp:3: sets the greyed look of label"),
            ({"control/io/B.cpp": 'k = SliderBinding::bind(knob, p, {});\nknob->setSliderGraphic("gain-knob-reversed-bw", 57);\n'},
             'control/io/B.cpp:2: names the greyed picture "gain-knob-reversed-bw"'),
            # A range-for name over the listed controls, casts aside.
            ({"control/io/B.cpp": 'm = MenuBinding::bind(menu, c, {});\n'
                                  'for (const auto& v : {std::static_pointer_cast<appkit::View>(menu), other})\n'
                                  '    v->setVisible(false);\n'},
             "control/io/B.cpp:3: sets the visibility of v"),
            # A derived block draws the controls its base block binds no more than the base does.
            ({"control/io/Base.h": "class Base : public CustomNSView {};\n",
              "control/io/Base.cpp": 'k = SliderBinding::bind(gainKnob, p, {});\n',
              "control/io/Main.h": "class Main final : public Base {};\n",
              "control/io/Main.cpp": 'void Main::layout() { gainKnob->setHidden(false); }\n'},
             "control/io/Main.cpp:1: sets the visibility of gainKnob"),
            # A bound name label's text.
            ({"control/mixer/B.cpp": 'n = TextBinding::bind(nameLabel, t, {});\nnameLabel->setStringValue(name);\n'},
             "control/mixer/B.cpp:2: sets the text of nameLabel"),
            # A bound menu's selection, on the menu's view or through a local name for it.
            ({"control/io/B.cpp": 'void B::build() {\n    m = MenuBinding::bind(menu, c, {});\n}\n'
                                  'void B::sync() { menu->customMenuWindow()->menuView->setWithoutNotificationNested(i); }\n'},
             "control/io/B.cpp:4: sets the selection of menu->customMenuWindow()->menuView"),
            ({"control/io/B.cpp": 'm = MenuBinding::bind(menu, c, {});\nauto& view = *menu->customMenuWindow()->menuView;\n'
                                  'view.setSelectedIndex(2, Notify::No);\n'},
             "control/io/B.cpp:3: sets the selection of view"),
            # A switch given to a table whose rows the block binds, in the loop or over the table's local name.
            ({"control/mixer/B.cpp": 'void B::build() {\n'
                                     '    for (const auto& s : inputSwitches(ch, {.phantomPower = phantom, .group = group}))\n'
                                     '        b.push_back(ButtonBinding::bind(s.button, s.value, {}));\n}\n'
                                     'void B::sync() { phantom->setEnabled(false); }\n'},
             "control/mixer/B.cpp:5: sets the enabled state of phantom"),
            ({"control/essentials/B.cpp": 'void B::build() {\n'
                                          '    const auto table = inputSwitches(ch, {.phantomPower = phantom});\n'
                                          '    for (const auto& s : table)\n'
                                          '        b.push_back(ButtonBinding::bind(s.button, s.value, {}));\n'
                                          '    phantom->setStringValue("48V");\n}\n'},
             "control/essentials/B.cpp:5: sets the text of phantom"),
            # An action of its own for a bound control, or a slider's action anywhere in a block.
            ({"control/io/B.cpp": 'k = SliderBinding::bind(gainKnob, p, {});\ngainKnob->optionClickAction = [ch] { reset(); };\n'},
             "control/io/B.cpp:2: gives gainKnob the action optionClickAction"),
            ({"control/mixer/B.cpp": 'auto s = fader;\ns->optionCommandClickAction = [] {};\nf = SliderBinding::bind(fader, p, {});\n'},
             "control/mixer/B.cpp:2: gives s the action optionCommandClickAction"),
            ({"control/essentials/B.cpp": 'knob->onChange = [](CustomSlider&) {};\n'},
             "control/essentials/B.cpp:1: gives knob the action onChange"),
            ({"control/io/B.cpp": 'u = ButtonBinding::bind(unity, s, {});\nunity->onClick = [](CustomButton&) {};\n'},
             "control/io/B.cpp:2: gives unity the action onClick"),
        ]
        assert_each_found(self, check_structure.check_controls, cases)

    def test_each_include_across_the_layers_is_found(self):
        cases = [
            ({"device-model/M.cpp": '#include "control/toolkit/Meter.h"\n'},
             'device-model/M.cpp:1: #include "control/toolkit/Meter.h": device-model does not include from control/toolkit'),
            ({"updater/U.cpp": '#include "platform/runloop/RunLoop.h"\n#include "device-model/AudioDevice.h"\n'},
             "updater/U.cpp:2"),
            ({"control/toolkit/K.h": '#include "control/shell/ViewController.h"\n'}, "control/toolkit does not include"),
            ({"control/io/B.cpp": '#include "control/mixer/MixerView.h"\n'}, "control/io does not include from control/mixer"),
            ({"helper/H.cpp": '#include "control/access/AudioDevices.h"\n'}, "helper does not include"),
            ({"platform/runloop/R.cpp": '#include "platform/foundation/Plist.h"\n'}, "platform/runloop does not include"),
            ({"newfolder/N.cpp": "int n;\n"}, "newfolder/N.cpp: in a folder the layer table does not place"),
        ]
        for changes, expected in cases:
            with self.subTest(changes=changes):
                found = faults(check_structure.check_layers, changes, LAYERED)
                self.assertTrue(found)
                for fault in found:
                    self.assertIn(expected, fault)

    def test_layered_tree_passes_and_tests_and_tools_reach_further(self):
        self.assertEqual(faults(check_structure.check_layers, {}, LAYERED), [])
        self.assertEqual(faults(check_structure.check_layers, {
            "device-model/tests/T.cpp": '#include "emulator/Emulator.h"\n',
            "control/snapshots/tools/Make.cpp": '#include "control/essentials/EssentialsView.h"\n',
            "tools/zelmar-props/main.cpp": '#include "helper/HelperRemote.h"\n',
        }, LAYERED), [])


if __name__ == "__main__":
    unittest.main()
