// The name of a case of a parameterised test, made from the words that say what it
// is ("an arrow key in application mode" gives AnArrowKeyInApplicationMode), so
// that ctest lists each case by what it holds and runs the cases side by side.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

inline std::string caseName(std::string_view what) {
    std::string name;
    bool wordStarts = true;
    for (const char character : what) {
        const auto byte = static_cast<unsigned char>(character);
        if (std::isalnum(byte) == 0) {
            wordStarts = true;
            continue;
        }
        name += wordStarts ? static_cast<char>(std::toupper(byte)) : character;
        wordStarts = false;
    }
    return name;
}

// The name generator of INSTANTIATE_TEST_SUITE_P for cases that say what they are
// in a member `what`.
struct CaseNamed {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return caseName(info.param.what);
    }
};
