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
    "lib/D.cpp": 'auto name = std::string(modelInfo(FacetC).displayName) + " unit";\n',
    "driver/Models.cpp": 'start("FacetC");\n',
    "lib/fuzz/F.cpp": 'auto scenario = "FacetC";\n',
    "updater/tools/make_firmware_images.py": 'MODELS = {"FacetC": 2}\n',
    "control/io/Block.cpp":
        'gainBinding = SliderBinding::bind(knob, BoundPosition::of(channel->trim()), {});\n'
        'gainBinding->afterShow(sync);\n'
        'subscriptions_.add(channel->offline(), "FacetControl", sync);  // not bound\n'
        'switches = MonitorSwitches::bind(monitor, mute, dim, sum, {});\n',
    "control/io/tests/BlockTests.cpp": 'subscriptions_.add(channel->trim(), "FacetControl", sync);\n',
    # A control styled before its binding is made, in the same function, is being built.
    "control/mixer/Built.cpp": 'namespace zelmar {\nvoid Built::build() {\n    field->setTextColor(white);\n'
                               '    field->setHidden(true);\n    f = FieldBinding::bind(field, n, {.shownWhen = r});\n}\n}\n',
    "lib/tests/CMakeLists.txt": "zelmar_time_limit(limit 60)\n"
                                "set_tests_properties(t PROPERTIES TIMEOUT ${limit})  # not TIMEOUT 60\n"
                                "gtest_discover_tests(t DISCOVERY_TIMEOUT 60)\n",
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
