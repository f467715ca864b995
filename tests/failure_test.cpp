// The order in which a run over several files keeps the worse of two statuses.
#include "app/jobs/failure.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>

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

// Pins the numbers, which the pair test would not notice changing. They follow WORST_FIRST
// position by position and are not sorted: 6 ranks below 3, so comparing the numbers cannot
// replace worseStatus.
TEST(WorseStatus, TheStatusesAreThoseTheHelpGives) {
    const std::array<int, 7> values = {1, 5, 4, 3, 6, 2, 0};
    for (std::size_t index = 0; index < values.size(); ++index) {
        EXPECT_EQ(static_cast<int>(WORST_FIRST[index]), values[index]);
    }
}

}  // namespace
