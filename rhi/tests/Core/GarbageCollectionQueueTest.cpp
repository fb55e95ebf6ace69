// Deferred release with fence sources whose completed value the test sets.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/GFXCore.h"
#include "Core/GarbageCollectionQueue.h"

namespace Velmar::RHI {
namespace {

// Vulkan core whose only working part is the fence. The test sets completed, and completedReads
// counts how often the queue asked for it, so a test can demand exactly one read per collection.
class FakeVulkanCore final : public Integration::VulkanGFXCore {
public:
    uint64_t completed = 0;
    int completedReads = 0;

    GFXAPI GetGFXAPI() override { return GFXAPI::Vulkan; }
    VkInstance_T* GetInstance() override { return nullptr; }
    VkDevice_T* GetDevice() override { return nullptr; }
    VkPhysicalDevice_T* GetPhysicalDevice() override { return nullptr; }
    VkCommandBuffer_T* GetCommandBuffer() override { return nullptr; }
    VelmarVkVoidFunction GetInstanceProcAddr(const char*) override { return nullptr; }
    // The current value is always one ahead of the completed one.
    uint64_t GetCurrentFenceValue() override { return completed + 1; }
    uint64_t GetCompletedFenceValue() override
    {
        ++completedReads;
        return completed;
    }
    ReturnCode GetBufferInfo(uint64_t, VulkanBufferInfo*) override { return VRHI_NOT_SUPPORTED; }
    ReturnCode GetTextureInfo(uint64_t, uint32_t, VulkanTextureInfo*) override { return VRHI_NOT_SUPPORTED; }
    ReturnCode StartRecording() override { return VRHI_SUCCESS; }
    ReturnCode StopRecording(VkFence_T**) override { return VRHI_SUCCESS; }
};

// Logs "R<id>" when its GPU objects are released and "D<id>" when the wrapper is deleted.
class LoggingItem final : public GarbageCollectableItem {
public:
    // Holds a reference to the log, so the log must outlive every item. The queue's Release call
    // writes "R<id>" and deletion writes "D<id>", so the log shows the order of the two steps.
    LoggingItem(int id, std::vector<std::string>& log) : m_Id(id), m_Log(log) {}
    ~LoggingItem() override { m_Log.push_back("D" + std::to_string(m_Id)); }
    void Release() override { m_Log.push_back("R" + std::to_string(m_Id)); }

private:
    int m_Id;
    std::vector<std::string>& m_Log;
};

// One table row: the items' fence stamps, the completed value the core reports, whether the
// collection is forced, which ids must be released, and what Collect must return.
struct CollectCase {
    const char* name;
    std::vector<uint64_t> stamps;  // item i gets stamps[i], enqueued in this order
    uint64_t completed;
    bool force;
    std::vector<int> released;     // ids released, in order
    bool emptyAfterwards;
};

class GarbageCollection : public testing::TestWithParam<CollectCase> {};

TEST_P(GarbageCollection, ReleasesInOrderUpToTheCompletedValue)
{
    const CollectCase& c = GetParam();
    FakeVulkanCore core;
    core.completed = c.completed;
    std::vector<std::string> log;
    // Adapts the core's fence getters into the source the queue binds to; the source must stay
    // alive while the queue uses it.
    CoreFenceSource<Integration::VulkanGFXCore> source(&core);
    GarbageCollectionQueue queue;
    queue.Bind(&source);
    for (size_t i = 0; i < c.stamps.size(); ++i) {
        // The queue takes the raw pointer; its deletion shows up as "D<id>" in the log.
        queue.Enqueue(new LoggingItem(int(i), log), c.stamps[i]);
    }

    EXPECT_EQ(queue.Collect(c.force), c.emptyAfterwards);
    // A collection reads the completed value once, however many items it checks.
    EXPECT_EQ(core.completedReads, 1);

    std::vector<std::string> expected;
    for (int id : c.released) {
        expected.push_back("R" + std::to_string(id));
        expected.push_back("D" + std::to_string(id));
    }
    EXPECT_EQ(log, expected);
    EXPECT_EQ(queue.Size(), c.stamps.size() - c.released.size());

    // CollectAll releases whatever is left regardless of stamps, so in the end every item has
    // logged an R and a D, giving 2 * n entries.
    queue.CollectAll();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(log.size(), 2 * c.stamps.size());
}

// DueItemsGoYoungerWait has stamps {1,2,2,3} and completed value 2: items 0 to 2 have stamps of at
// most 2 and go in enqueue order, while item 3 waits. OldStampHoldsBackYoungerOnes has stamps
// {5,1,1} and completed value 2: item 0 is not due and nothing behind it goes, even with stamp 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, GarbageCollection,
    testing::Values(CollectCase{"DueItemsGoYoungerWait", {1, 2, 2, 3}, 2, false, {0, 1, 2}, false},
                    CollectCase{"AllDue", {1, 2, 2, 3}, 3, false, {0, 1, 2, 3}, true},
                    CollectCase{"OldStampHoldsBackYoungerOnes", {5, 1, 1}, 2, false, {}, false},
                    CollectCase{"NothingDue", {1, 2}, 0, false, {}, false},
                    CollectCase{"ForcedIgnoresStamps", {5, 9, 9}, 0, true, {0, 1, 2}, true},
                    CollectCase{"EmptyQueue", {}, 0, false, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// After CollectAll, an item stamped 0 is not released by an unforced collect, even though the core
// reports 100 completed, and the core's read count stays at 1.
TEST(GarbageCollectionQueueLifecycle, CollectAllForgetsTheFenceSource)
{
    FakeVulkanCore core;
    core.completed = 100;
    std::vector<std::string> log;
    CoreFenceSource<Integration::VulkanGFXCore> source(&core);
    GarbageCollectionQueue queue;
    queue.Bind(&source);
    queue.Enqueue(new LoggingItem(0, log), 200);
    queue.CollectAll();
    EXPECT_EQ(log, (std::vector<std::string>{"R0", "D0"}));

    // Without a core nothing tells what the GPU finished: only a forced collection releases.
    queue.Enqueue(new LoggingItem(1, log), 0);
    EXPECT_FALSE(queue.Collect(false));
    EXPECT_EQ(core.completedReads, 1);
    EXPECT_TRUE(queue.Collect(true));
    EXPECT_EQ(log.size(), 4u);
}

// A backend whose fence is not its core: plain objects with a release count, as COM objects are freed.
class CountedFence final : public FenceSource {
public:
    // A fence source whose values the test sets directly.
    uint64_t current = 1;
    uint64_t completed = 0;
    uint64_t GetCurrentFenceValue() override { return current; }
    uint64_t GetCompletedFenceValue() override { return completed; }
};

struct CountedObject {
    int releases = 0;
};

// Release action that the queue calls for each due item; it counts the release and logs the
// object's order.
struct ReleaseObject {
    std::vector<CountedObject*>* released;
    void operator()(CountedObject* object) const
    {
        ++object->releases;
        released->push_back(object);
    }
};

TEST(GarbageCollectionQueueLifecycle, OtherFenceSourcesAndReleaseActionsPlugIn)
{
    CountedFence fence;
    std::vector<CountedObject*> released;
    DeferredReleaseQueue<CountedObject*, ReleaseObject> queue(ReleaseObject{&released});
    queue.Bind(&fence);
    CountedObject first;
    CountedObject second;
    CountedObject third;
    // Each item is stamped with the fence's current value when it is enqueued: first and second
    // get 1, third gets 2.
    queue.Enqueue(&first, fence.GetCurrentFenceValue());
    queue.Enqueue(&second, fence.GetCurrentFenceValue());
    fence.current = 2;
    queue.Enqueue(&third, fence.GetCurrentFenceValue());

    EXPECT_FALSE(queue.Collect(false));
    EXPECT_TRUE(released.empty());
    fence.completed = 1;
    // A completed value of 1 frees the two items stamped 1, in order; third, stamped 2, keeps
    // Collect returning false.
    EXPECT_FALSE(queue.Collect(false));
    EXPECT_EQ(released, (std::vector<CountedObject*>{&first, &second}));
    queue.CollectAll();
    EXPECT_EQ(released, (std::vector<CountedObject*>{&first, &second, &third}));
    // Each object is released exactly once, across both collections.
    EXPECT_EQ(first.releases + second.releases + third.releases, 3);
    fence.completed = 5;
    // Once the queue is empty, Collect reports true and releases nothing more.
    EXPECT_TRUE(queue.Collect(false));
    EXPECT_EQ(released.size(), 3u);
}

} // namespace
} // namespace Velmar::RHI
