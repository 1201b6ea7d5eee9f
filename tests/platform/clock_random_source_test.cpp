// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clock_random_source.h"

#include <gtest/gtest.h>

#include <array>

namespace tamberly {
namespace {

// The source is reseeded every 100 draws. Ten buckets over 10000 draws expect about 1000 each, and
// a bucket under 500 fails the test.
TEST(ClockRandomSource, DrawsSpreadOverTheWholeHalfOpenRange) {
    ClockRandomSource random;
    std::array<int, 10> buckets{};
    for (int i = 0; i < 10000; ++i) {
        if (i % 100 == 0)
            random.reseedFromClock();
        const double r = random.next();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        // Because r stays below 1, the index stays at most 9. For example, 0.999 * 10 truncates to
        // 9.
        ++buckets[static_cast<std::size_t>(r * 10)];
    }
    for (int count : buckets)
        EXPECT_GT(count, 500) << "draws are not uniform";
}

} // namespace
} // namespace tamberly
