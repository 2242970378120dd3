// Names for the cases of parameterised tests, so that a test's name ("Suite/Test.Method/no_width") and a
// failure's "where GetParam() = ..." say which case of the table it is.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <string_view>

// A test name made of a readable label: letters and digits are kept, a minus sign before a digit becomes
// "minus", every other run of characters one underscore ("wider than the model" -> "wider_than_the_model",
// "ThinWall.stl" -> "ThinWall_stl", "angle -60" -> "angle_minus60"). GoogleTest refuses a table in which two
// cases get the same name.
inline std::string case_name(std::string_view label) {
    std::string name;
    for (size_t i = 0; i < label.size(); ++i) {
        const auto c = static_cast<unsigned char>(label[i]);
        if (std::isalnum(c)) {
            name += static_cast<char>(c);
        } else if (c == '-' && i + 1 < label.size() &&
                   std::isdigit(static_cast<unsigned char>(label[i + 1]))) {
            if (!name.empty() && name.back() != '_') name += '_';
            name += "minus";
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name.empty() ? "unnamed" : name;
}

// The test name of the parts written one after another as a stream writes them: case_name_of("angle ",
// -60.0f, " spacing ", 1.5f) is "angle_minus60_spacing_1_5".
template <class... Parts>
std::string case_name_of(const Parts&... parts) {
    std::ostringstream text;
    (text << ... << parts);
    return case_name(text.str());
}

// The name generator of INSTANTIATE_TEST_SUITE_P for cases that carry their label in a member:
// INSTANTIATE_TEST_SUITE_P(Table, Suite, testing::ValuesIn(kCases), CaseNameFrom<&Case::name>{}).
template <auto Member>
struct CaseNameFrom {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return case_name(info.param.*Member);
    }
};

// The name generator for cases that are labels themselves (the file name of a test model).
struct CaseNameIsParam {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return case_name(info.param);
    }
};
