#pragma once

// Names the cases of a suite run once per emulated scenario after the scenario ("FacetA+FacetB"
// gives "FacetA_FacetB"), so that the test names stay the same from run to run and say which system
// failed. The parameter is the scenario text or a case with a `scenario` member.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace zelmar::test {

inline std::string scenarioTestName(std::string_view scenario) {
    std::string name;
    for (const char c : scenario) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name.empty() ? "none" : name;
}

struct ScenarioTestName {
    std::string operator()(const ::testing::TestParamInfo<const char*>& info) const {
        return scenarioTestName(info.param);
    }
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return scenarioTestName(info.param.scenario);
    }
};

}  // namespace zelmar::test
