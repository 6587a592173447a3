#pragma once
// Names for the cases of parameterised tests, so that they read well in a test list and stay the
// same from build to build (gtest would otherwise number them and print their bytes).
//
// A parameter struct with a `name` member uses ByName. Any other gets a PrintTo that writes its
// fields readably (gtest uses it in failure messages too) and uses ByPrintedValue.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace testsupport {

// Keeps letters and digits; a run of anything else becomes one '_' ("0.016 s, 60" -> "0_016_s_60").
// A minus sign before a digit reads "minus".
inline std::string nameFrom(const std::string& text) {
    std::string out;
    bool gap = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        if (std::isalnum(ch)) {
            if (gap && !out.empty()) {
                out += '_';
            }
            gap = false;
            out += static_cast<char>(ch);
        } else if (ch == '-' && i + 1 < text.size() &&
                   std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            if (!out.empty()) {
                out += '_';
            }
            out += "minus";
            gap = true;
        } else {
            gap = true;
        }
    }
    return out.empty() ? std::string("empty") : out;
}

struct ByName {
    template <class P> std::string operator()(const ::testing::TestParamInfo<P>& info) const {
        return nameFrom(info.param.name);
    }
};

struct ByPrintedValue {
    template <class P> std::string operator()(const ::testing::TestParamInfo<P>& info) const {
        return nameFrom(::testing::PrintToString(info.param));
    }
};

} // namespace testsupport
