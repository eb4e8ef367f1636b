// The render queue with test parts that record their draws: the sort order,
// duplicates and removal, and an empty queue.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Engine/RenderQueue.h"
#include "TestSupport/GTest.h"

namespace
{
// A part whose next keys are set by the test; it records its key updates
// and draws by name.
class CTestPart : public RenderQueueObjectPart
{
public:
    // Holds the record by pointer without owning it; the keys given here become the sort keys only
    // when the queue calls UpdateSortKey.
    CTestPart(const std::string& name, std::vector<std::string>* pRecord, int32_t key, float floatKey = 0.0f)
        : m_Name(name), m_pRecord(pRecord), m_nNextKey(key), m_fNextKey(floatKey)
    {
    }
    // Appends this part's name to the record shared by all parts of a test, so the record reads in
    // draw order.
    void Render() override { m_pRecord->push_back(m_Name); }
    // Copies the pending keys into the sort keys the queue compares, counting each call so a test
    // can check how often the queue refreshes keys.
    void UpdateSortKey() override
    {
        ++m_nKeyUpdates;
        m_nSortKey = m_nNextKey;
        m_fSortKey = m_fNextKey;
    }
    // Takes effect only at the next UpdateSortKey call, not at once.
    void SetNextKeys(int32_t key, float floatKey)
    {
        m_nNextKey = key;
        m_fNextKey = floatKey;
    }
    int m_nKeyUpdates = 0;

private:
    std::string m_Name;
    std::vector<std::string>* m_pRecord;
    int32_t m_nNextKey;
    float m_fNextKey;
};

// An object that hands out the parts listed in m_Parts and counts how often its part count is
// asked.
class CTestObject : public RenderQueueObject
{
public:
    int GetPartCount() override
    {
        ++m_nCountQueries;
        return static_cast<int>(m_Parts.size());
    }
    // Indexes without a bounds check, so it relies on the queue asking only below the count it
    // got.
    RenderQueueObjectPart* GetPart(int index) override { return m_Parts[index]; }
    std::vector<RenderQueueObjectPart*> m_Parts;
    int m_nCountQueries = 0;
};
}  // namespace

TEST(RenderQueueTest, PartsDrawByIntegerKeyThenFloatKey)
{
    std::vector<std::string> drawn;
    // Float keys are all 0, so only the integer keys 100000, 100005 and 200000 decide the order.
    CTestPart far("200000", &drawn, 200000), near("100000", &drawn, 100000), next("100005", &drawn, 100005);
    CTestObject object;
    object.m_Parts = {&far, &near, &next};
    RenderQueue queue;
    EXPECT_EQ(queue.Add(&object), 3);
    queue.Render();
    EXPECT_EQ(drawn, std::vector<std::string>({"100000", "100005", "200000"}));
    // One Render refreshed each key once.
    EXPECT_EQ(far.m_nKeyUpdates, 1);
    // The sorted order stays for the next frame.
    EXPECT_EQ(queue.GetPart(0), &near);
    EXPECT_EQ(queue.GetPart(2), &far);

    // All three parts share integer key 7, so each case's order falls to the float keys: in the
    // NaN case a is NaN, c is -1 and b is 1, giving c, b, a.
    struct
    {
        const char* what;
        float a, b, c;
        std::vector<std::string> order;
    } cases[] = {
        {"ascending float keys", 3.0f, 1.0f, 2.0f, {"b", "c", "a"}},
        {"negative before positive", 0.5f, -0.5f, -7.0f, {"c", "b", "a"}},
        {"not a number last", std::numeric_limits<float>::quiet_NaN(), 1.0f, -1.0f, {"c", "b", "a"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::string> order;
        // Named cc because c is the loop's case.
        CTestPart a("a", &order, 7, c.a), b("b", &order, 7, c.b), cc("c", &order, 7, c.c);
        CTestObject tied;
        tied.m_Parts = {&a, &b, &cc};
        RenderQueue equalKeys;
        equalKeys.Add(&tied);
        equalKeys.Render();
        EXPECT_EQ(order, c.order);
    }

    // Keys that change between frames resort the queue.
    drawn.clear();
    // Only far's keys change, to -5, so after the next refresh it sorts ahead of 100000 and
    // 100005, which keep theirs; it still draws under its name 200000.
    far.SetNextKeys(-5, 0.0f);
    queue.Render();
    EXPECT_EQ(drawn, std::vector<std::string>({"200000", "100000", "100005"}));
}

TEST(RenderQueueTest, AnObjectAddedTwiceDrawsTwiceAndOneRemovalTakesOneCopy)
{
    std::vector<std::string> drawn;
    CTestPart a("a", &drawn, 1), b("b", &drawn, 2), other("other", &drawn, 3);
    CTestObject object, second, absent;
    object.m_Parts = {&a, &b};
    second.m_Parts = {&other};
    absent.m_Parts = {};
    RenderQueue queue;
    queue.Add(&object);
    queue.Add(&second);
    queue.Add(&object);
    // Five parts: a and b twice, other once; duplicates with equal keys draw next to each other.
    EXPECT_EQ(queue.GetPartCount(), 5u);
    queue.Render();
    EXPECT_EQ(drawn, std::vector<std::string>({"a", "a", "b", "b", "other"}));

    drawn.clear();
    queue.Remove(&object);
    queue.Render();
    EXPECT_EQ(drawn, std::vector<std::string>({"a", "b", "other"}));

    // Parts not queued are skipped; the others keep their order.
    CTestObject stranger;
    CTestPart lone("lone", &drawn, 0);
    // lone was never queued and b is queued once, so this removal takes only b.
    stranger.m_Parts = {&lone, &b};
    queue.Remove(&stranger);
    drawn.clear();
    queue.Render();
    EXPECT_EQ(drawn, std::vector<std::string>({"a", "other"}));
    // An object without parts queues nothing and returns 0.
    EXPECT_EQ(queue.Add(&absent), 0);
}

TEST(RenderQueueTest, AddAsksTheCountAgainAfterEachPart)
{
    // An object whose part count shrinks as it is asked.
    class CShrinking : public CTestObject
    {
    public:
        int GetPartCount() override
        {
            ++m_nCountQueries;
            return m_nCountQueries == 1 ? 3 : 1;
        }
    };
    std::vector<std::string> drawn;
    CTestPart a("a", &drawn, 1), b("b", &drawn, 2), c("c", &drawn, 3);
    CShrinking object;
    object.m_Parts = {&a, &b, &c};
    RenderQueue queue;
    // The first query gives 3, so part 0 is queued; the second gives 1, which ends the loop at
    // index 1: two queries, one part.
    EXPECT_EQ(queue.Add(&object), 1);
    EXPECT_EQ(object.m_nCountQueries, 2);
}

TEST(RenderQueueTest, AnEmptyQueueCallsNothing)
{
    RenderQueue queue;
    queue.Render();
    EXPECT_EQ(queue.GetPartCount(), 0u);

    std::vector<std::string> drawn;
    CTestPart a("a", &drawn, 1);
    CTestObject object;
    object.m_Parts = {&a};
    queue.Add(&object);
    queue.Remove(&object);
    queue.Render();
    EXPECT_TRUE(drawn.empty());
    // Added and removed before any Render, the part never had its key refreshed.
    EXPECT_EQ(a.m_nKeyUpdates, 0);
    // A null object is accepted by Add and Remove and changes nothing.
    queue.Add(nullptr);
    queue.Remove(nullptr);
    queue.Render();
    EXPECT_TRUE(drawn.empty());
}
