#include "formats/temp_file.h"

#include <gtest/gtest.h>

namespace zt {
namespace {

// Both programs' clean-ups judge an unheld temporary file by this one rule.
TEST(TempFileAge, RecentForAMinuteThenStaleAndAheadOfTheClockWhenDatedLater) {
  constexpr std::int64_t now = 1'000'000;
  const struct {
    std::int64_t written;
    TempFileAge age;
  } cases[] = {
      {now, TempFileAge::kRecent},
      {now - kStaleTempFileSeconds + 1, TempFileAge::kRecent},
      {now - kStaleTempFileSeconds, TempFileAge::kStale},
      {0, TempFileAge::kStale},
      {now + 1, TempFileAge::kAheadOfTheClock},
      {now + 365 * 24 * 3600, TempFileAge::kAheadOfTheClock},
  };
  for (const auto& c : cases) EXPECT_EQ(temp_file_age(c.written, now), c.age) << c.written;
}

}  // namespace
}  // namespace zt
