/*
 * Checks the random helpers: SeedRandom fixes the sequence, RandomNext repeats a known run, and
 * RandomInt and RandomFloat stay inside bounds that include both ends.
 */
#include "TestSupport/GTest.h"
#include "Utils/Random.h"

TEST(Random, DrawsTheWindowsRuntimeSequence)
{
    // rand() after srand(1) on the Windows C runtime.
    SeedRandom(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int value : expected)
        EXPECT_EQ(RandomNext(), value);
}

TEST(Random, RangesIncludeBothBounds)
{
    SeedRandom(12345);
    EXPECT_EQ(RandomInt(5, 5), 5);
    bool sawLow = false, sawHigh = false;
    for (int i = 0; i < 5000; ++i)
    {
        const int v = RandomInt(-2, 3);
        ASSERT_GE(v, -2);
        ASSERT_LE(v, 3);
        // Over 5000 draws both ends of -2..3 must turn up, so the upper bound can be reached and
        // is not only allowed.
        sawLow |= v == -2;
        sawHigh |= v == 3;
        const float f = RandomFloat(1.0f, 2.0f);
        ASSERT_GE(f, 1.0f);
        ASSERT_LE(f, 2.0f);
    }
    EXPECT_TRUE(sawLow && sawHigh);
}
