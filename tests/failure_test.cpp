// The order in which a run over several files keeps the worse of two statuses.
#include "app/jobs/failure.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "app/cli/help.hpp"

namespace {

// The promised order, worst first: 1 > 5 > 4 > 3 > 6 > 2, then 0.
constexpr std::array<ExitStatus, 7> WORST_FIRST = {
    ExitStatus::FileFailed,     ExitStatus::NotAnImage, ExitStatus::DiscFull,
    ExitStatus::HeaderMismatch, ExitStatus::NotOnImage, ExitStatus::WrongUsage,
    ExitStatus::Done,
};

// A position in WORST_FIRST serves as a rank, so the smaller index is the worse status. All 49
// pairs are tried, in both orders and with equal statuses: DiscFull (2) then FileFailed (0)
// expects index 0, FileFailed.
TEST(WorseStatus, EveryPairKeepsTheOneEarlierInThePromisedOrder) {
    for (std::size_t first = 0; first < WORST_FIRST.size(); ++first) {
        for (std::size_t second = 0; second < WORST_FIRST.size(); ++second) {
            const ExitStatus expected = WORST_FIRST[std::min(first, second)];
            EXPECT_EQ(worseStatus(WORST_FIRST[first], WORST_FIRST[second]), expected)
                << static_cast<int>(WORST_FIRST[first]) << " then "
                << static_cast<int>(WORST_FIRST[second]);
        }
    }
}

// The order that --help promises, read off its text: "the worst, 1 > 5 > ...".
TEST(WorseStatus, TheStatusesAreThoseTheHelpGives) {
    const std::string help = scriptHelpText();
    const std::string lead = "Several files: the worst, ";
    const std::size_t start = help.find(lead);
    ASSERT_NE(start, std::string::npos) << help;
    const std::size_t end = help.find('.', start);
    ASSERT_NE(end, std::string::npos);
    std::vector<int> promised;
    for (const char character : help.substr(start + lead.size(), end - start - lead.size())) {
        if (character >= '0' && character <= '9') promised.push_back(character - '0');
    }
    promised.push_back(0);  // done, which every other status outweighs
    std::vector<int> kept;
    for (const ExitStatus status : WORST_FIRST) kept.push_back(static_cast<int>(status));
    EXPECT_EQ(kept, promised);
    // Each is one of the exit statuses the help lists.
    for (const int status : kept) {
        EXPECT_NE(help.find("\n  " + std::to_string(status) + "  "), std::string::npos) << status;
    }
}

}  // namespace
