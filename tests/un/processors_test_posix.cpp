#include <sched.h>

#include <gtest/gtest.h>

#include "un/thread.h"

namespace {

#ifdef __linux__
// A thread held to one processor counts one, however many the machine has
// (the pools size themselves by this count).
TEST(processors, follow_the_affinity_mask) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned held = un::processors();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(held, 1u);
    EXPECT_EQ(un::processors(), static_cast<unsigned>(CPU_COUNT(&all)));
}
#endif

}  // namespace
