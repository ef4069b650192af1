// The test build itself: the test environment uses the virtual clock.
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#include "clock/time_record.h"

TEST(TestEnvironment, RunsWithTheVirtualClock) {
    const char* clock = std::getenv("QUORVANE_CLOCK");
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(std::strncmp(clock, "virtual", 7), 0);
}
