// The least-used random selector: picks spread evenly, never the previous
// one twice in a row unless it is alone, the candidates' rules, and what a
// selector without items answers.
#include <cstdint>
#include <set>
#include <vector>

#include "CameraSelector.h"
#include "RandomSelector.h"
#include "TestSupport/GTest.h"
#include "Utils/Random.h"

namespace
{
CRandomSelector<int> Numbers(int count)
{
    CRandomSelector<int> selector{};
    for (int i = 0; i < count; ++i)
        selector.Add(100 + i);
    return selector;
}
}  // namespace

TEST(RandomSelector, OneItemIsPickedEveryTime)
{
    SeedRandom(3);
    CRandomSelector<int> selector = Numbers(1);
    for (int pick = 1; pick <= 5; ++pick)
    {
        EXPECT_EQ(selector.Select(), 100);
        EXPECT_EQ(selector.GetUseCount(0), pick);
        EXPECT_EQ(selector.GetLastIndex(), 0);
    }
}

TEST(RandomSelector, PicksSpreadEvenlyAndNeverRepeatAtOnce)
{
    for (int count : {2, 3, 5, 8})
    {
        SCOPED_TRACE(count);
        SeedRandom(static_cast<unsigned>(count) * 7919u);
        CRandomSelector<int> selector = Numbers(count);
        int previous = -1;
        // Every run of `count` picks from the first one uses each item once.
        for (int run = 0; run < 12; ++run)
        {
            std::set<int> seen;
            for (int i = 0; i < count; ++i)
            {
                const int item = selector.Select();
                EXPECT_NE(item, previous);
                previous = item;
                seen.insert(item);
            }
            EXPECT_EQ(seen.size(), static_cast<size_t>(count)) << "run " << run;
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(selector.GetUseCount(i), run + 1);
        }
    }
}

TEST(RandomSelector, CandidatesAreTheLeastUsedApartFromThePreviousPick)
{
    struct TCase
    {
        std::vector<int32_t> counts;
        int32_t previous;
        std::vector<int32_t> candidates;
    } const cases[] = {
        {{3, 1, 1, 2}, 1, {2}},
        // The previous pick's own count plays no part in the minimum.
        {{0, 5}, 0, {1}},
        {{2, 2, 2}, 0, {1, 2}},
        {{4, 1, 3, 1, 1}, -1, {1, 3, 4}},
        // Alone, the previous pick may repeat.
        {{7}, 0, {0}},
        // Nothing picked since the last Add, and nothing to pick from.
        {{}, -1, {}},
    };
    for (const TCase& c : cases)
    {
        CRandomSelector<int> selector = Numbers(static_cast<int>(c.counts.size()));
        selector.m_UseCounts = c.counts;
        selector.m_iLastIndex = c.previous;
        EXPECT_EQ(selector.GetLeastUsedIndices(), c.candidates) << "previous " << c.previous;
        // The exclusion is only held while the list is built.
        EXPECT_TRUE(selector.m_Excluded.empty());
        EXPECT_EQ(selector.m_UseCounts, c.counts);
    }
}

TEST(RandomSelector, AddingForgetsThePreviousPick)
{
    SeedRandom(11);
    CRandomSelector<int> selector = Numbers(2);
    selector.Select();
    selector.Select();
    const int32_t previous = selector.GetLastIndex();
    ASSERT_EQ(selector.m_UseCounts, std::vector<int32_t>({1, 1}));
    EXPECT_EQ(selector.GetLeastUsedIndices(), std::vector<int32_t>({1 - previous}));

    selector.Add(102);
    EXPECT_EQ(selector.GetLastIndex(), -1);
    // The newcomer is preferred until it has caught up...
    EXPECT_EQ(selector.GetLeastUsedIndices(), std::vector<int32_t>({2}));
    // ...and then the pick made before the addition may come again.
    selector.m_UseCounts[2] = 1;
    EXPECT_EQ(selector.GetLeastUsedIndices(), std::vector<int32_t>({0, 1, 2}));
}

TEST(RandomSelector, WithoutItemsTheDefaultComesBackAndNothingChanges)
{
    SeedRandom(5);
    CRandomSelector<int*> pointers{};
    EXPECT_EQ(pointers.GetLastIndex(), 0);
    EXPECT_EQ(pointers.Select(), nullptr);
    EXPECT_EQ(pointers.ChooseIndex(), 0);
    pointers.SelectNext();
    EXPECT_EQ(pointers.GetLastIndex(), 0);
    EXPECT_TRUE(pointers.m_UseCounts.empty());
    // No draw was made.
    SeedRandom(5);
    const int first = RandomNext();
    SeedRandom(5);
    pointers.Select();
    EXPECT_EQ(RandomNext(), first);

    CRandomSelector<TCameraInfo> cameras{};
    const TCameraInfo& none = cameras.Select();
    EXPECT_EQ(none.m_pCamera, nullptr);
    EXPECT_EQ(none.m_fSpeed, 1.0f);
    EXPECT_EQ(none.m_fShowTime, 10.0f);
    EXPECT_EQ(none.m_iGroup, 1);
    EXPECT_EQ(none.m_iUseCount, 0);
    EXPECT_FALSE(none.m_bRandomStart);
}

TEST(RandomSelector, OneDrawPerPickAmongTheCandidates)
{
    // Four fresh items: the candidates are all four, the pick is draw mod 4;
    // then three candidates, draw mod 3, counted without the first pick.
    for (unsigned seed : {1u, 2u, 12345u})
    {
        SeedRandom(seed);
        const int first = RandomNext();
        const int second = RandomNext();
        const int third = RandomNext();

        SeedRandom(seed);
        CRandomSelector<int> selector = Numbers(4);
        EXPECT_EQ(selector.ChooseIndex(), first % 4) << seed;
        // ChooseIndex does not count.
        EXPECT_EQ(selector.GetUseCount(first % 4), 0);
        selector.m_UseCounts = {1, 1, 1, 1};
        std::vector<int32_t> rest;
        for (int32_t i = 0; i < 4; ++i)
            if (i != first % 4)
                rest.push_back(i);
        EXPECT_EQ(selector.Select(), 100 + rest[second % 3]) << seed;
        EXPECT_EQ(RandomNext(), third);
    }
}
