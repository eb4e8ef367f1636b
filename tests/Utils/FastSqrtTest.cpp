/*
 * Checks FastSqrt for exact results at a few values, and against std::sqrt within a relative error
 * of 1e-4 for values from 1e-6 to 1e9, stepping by a factor of 1.37.
 */
#include <cmath>

#include "TestSupport/GTest.h"
#include "Utils/FastSqrt.h"

TEST(FastSqrt, ExactWhereTheTableIsExact)
{
    EXPECT_EQ(FastSqrt(4.0f), 2.0f);
    EXPECT_EQ(FastSqrt(1.0f), 1.0f);
    EXPECT_EQ(FastSqrt(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(FastSqrt(2.0f), 1.4142135f);
    EXPECT_EQ(FastSqrt(0.25f), 0.5f);
}

TEST(FastSqrt, CloseToTheTrueRootOverManyMagnitudes)
{
    for (float v = 1e-6f; v < 1e9f; v *= 1.37f)
    {
        const float expected = std::sqrt(v);
        EXPECT_NEAR(FastSqrt(v), expected, expected * 1e-4f) << v;
    }
}
