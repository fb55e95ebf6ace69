// Barrier rules of the Vulkan state tracker, checked on the batches directly: synchronization
// validation does not see every hazard these rules guard against.
#include "Vulkan/VulkanResourceTransitionManager.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace Velmar::RHI::APIVulkan;

namespace {

constexpr uint32_t HOST = VK_PIPELINE_STAGE_HOST_BIT;
constexpr uint32_t ALL = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
constexpr uint32_t CS = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
constexpr uint32_t XFER = VK_PIPELINE_STAGE_TRANSFER_BIT;
constexpr uint32_t FS = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
constexpr uint32_t DRAW = VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | FS;
constexpr uint32_t READ = VK_ACCESS_SHADER_READ_BIT;
constexpr uint32_t WRITE = VK_ACCESS_SHADER_WRITE_BIT;
constexpr uint32_t UNIFORM = VK_ACCESS_UNIFORM_READ_BIT;
constexpr uint32_t XREAD = VK_ACCESS_TRANSFER_READ_BIT;
constexpr uint32_t XWRITE = VK_ACCESS_TRANSFER_WRITE_BIT;
constexpr uint32_t HREAD = VK_ACCESS_HOST_READ_BIT;
constexpr uint32_t NONE = ~0u; // no barrier expected

enum class Start { CreatedBuffer, RegisteredBuffer, CreatedTexture, RegisteredTexture };

struct Step {
    uint32_t dstStage;
    uint32_t accessOrLayout; // access for buffers, VkImageLayout for textures
    uint32_t expectSrcStage; // NONE when the step must record no barrier
    uint32_t expectSrcAccess;
};

struct Case {
    std::string name;
    Start start;
    std::vector<Step> steps;
};

bool IsTexture(Start s) { return s == Start::CreatedTexture || s == Start::RegisteredTexture; }

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TransitionRules : public ::testing::TestWithParam<Case> {};

TEST_P(TransitionRules, EachStepRecordsExactlyTheExpectedBarrier)
{
    const Case& c = GetParam();
    VulkanResourceState state;
    switch (c.start) {
    case Start::CreatedBuffer: state = MakeCreatedBufferState(); break;
    case Start::RegisteredBuffer: state = MakeUnknownState(VK_IMAGE_LAYOUT_UNDEFINED); break;
    case Start::CreatedTexture: state = MakeCreatedTextureState(); break;
    case Start::RegisteredTexture: state = MakeUnknownState(VK_IMAGE_LAYOUT_GENERAL); break;
    }
    const VkBuffer buffer = reinterpret_cast<VkBuffer>(uintptr_t{0x1000});
    const VkImage image = reinterpret_cast<VkImage>(uintptr_t{0x2000});

    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& step = c.steps[i];
        BarrierBatch batch;
        uint32_t oldLayout = state.layout;
        if (IsTexture(c.start)) {
            TransitionTexture(batch, image, VK_IMAGE_ASPECT_COLOR_BIT, state,
                              static_cast<VkImageLayout>(step.accessOrLayout), step.dstStage);
        } else {
            TransitionBuffer(batch, buffer, state, step.dstStage, step.accessOrLayout);
        }
        if (step.expectSrcStage == NONE) {
            EXPECT_TRUE(batch.Empty());
            continue;
        }
        const auto groups = batch.GetGroups();
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].srcStages, step.expectSrcStage);
        EXPECT_EQ(groups[0].dstStages, step.dstStage);
        if (IsTexture(c.start)) {
            ASSERT_EQ(groups[0].imageBarriers.size(), 1u);
            const VkImageMemoryBarrier& b = groups[0].imageBarriers[0];
            EXPECT_EQ(b.srcAccessMask, step.expectSrcAccess);
            EXPECT_EQ(b.dstAccessMask, GetAccessMaskForLayout(static_cast<VkImageLayout>(step.accessOrLayout)));
            EXPECT_EQ(static_cast<uint32_t>(b.oldLayout), oldLayout);
            EXPECT_EQ(static_cast<uint32_t>(b.newLayout), step.accessOrLayout);
            EXPECT_EQ(b.image, image);
        } else {
            ASSERT_EQ(groups[0].bufferBarriers.size(), 1u);
            const VkBufferMemoryBarrier& b = groups[0].bufferBarriers[0];
            EXPECT_EQ(b.srcAccessMask, step.expectSrcAccess);
            EXPECT_EQ(b.dstAccessMask, step.accessOrLayout);
            EXPECT_EQ(b.buffer, buffer);
            EXPECT_EQ(b.size, VK_WHOLE_SIZE);
        }
    }
}

const VkImageLayout GENERAL = VK_IMAGE_LAYOUT_GENERAL;
const VkImageLayout SRO = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
const VkImageLayout TDST = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;

INSTANTIATE_TEST_SUITE_P(
    Vulkan, TransitionRules,
    ::testing::Values(
        // Written by a dispatch, read by the next (0x60 -> 0x20), copied out; a repeated read needs nothing.
        // The copy's barrier keeps the write bit: the barrier that made the write available may not be in
        // the copy's dependency chain.
        Case{"WriteReadCopy", Start::CreatedBuffer,
             {{CS, READ | WRITE, HOST, 0},
              {CS, READ, CS, READ | WRITE},
              {CS, READ, NONE, 0},
              {XFER, XREAD, CS, READ | WRITE}}},
        // Reads in several stages since the last write are all waited for by the next write. A source
        // access only names what its source stages do: the transfer read stays out of the draw's barrier.
        Case{"WriteWaitsForEveryReader", Start::CreatedBuffer,
             {{CS, READ | WRITE, HOST, 0},
              {XFER, XREAD, CS, READ | WRITE},
              {DRAW, UNIFORM, CS, WRITE},
              {CS, READ | WRITE, CS | XFER | DRAW, WRITE | UNIFORM}}},
        // Write after read of a never-written buffer still waits for the reader.
        Case{"WriteAfterFirstRead", Start::CreatedBuffer, {{CS, UNIFORM, HOST, 0}, {XFER, XWRITE, HOST | CS, UNIFORM}}},
        // Two uploads into one buffer: the second copy waits for the first.
        Case{"UploadTwice", Start::CreatedBuffer, {{XFER, XWRITE, HOST, 0}, {XFER, XWRITE, XFER, XWRITE}}},
        // A read of data the last write was made visible to only in another stage.
        Case{"ReadInNewStage", Start::CreatedBuffer,
             {{XFER, XWRITE, HOST, 0},
              {CS, UNIFORM, XFER, XWRITE},
              {CS, READ, XFER, XWRITE},
              {CS, UNIFORM, NONE, 0}}},
        // Read back: the copy's write is made visible to the host before the submit.
        Case{"ReadbackToHost", Start::CreatedBuffer, {{XFER, XWRITE, HOST, 0}, {HOST, HREAD, XFER, XWRITE}}},
        // A registered buffer's prior use is unknown: wait for all commands, make all writes available.
        Case{"RegisteredBufferFirstUse", Start::RegisteredBuffer,
             {{CS, READ, ALL, VK_ACCESS_MEMORY_WRITE_BIT}, {CS, READ, NONE, 0}}},
        Case{"CreatedTextureReadTwice", Start::CreatedTexture, {{CS, SRO, ALL, 0}, {CS, SRO, NONE, 0}}},
        // Storage image in consecutive dispatches: ordered although the layout stays GENERAL.
        Case{"StorageImageTwice", Start::CreatedTexture, {{CS, GENERAL, ALL, 0}, {CS, GENERAL, CS, READ | WRITE}}},
        // The last read from the shader-read layout is the source access of the next stage's barrier.
        Case{"UploadThenSample", Start::CreatedTexture,
             {{XFER, TDST, ALL, 0}, {FS, SRO, XFER, XWRITE}, {FS, SRO, NONE, 0}, {CS, SRO, FS, READ}}},
        Case{"RegisteredTextureFirstUse", Start::RegisteredTexture,
             {{CS, GENERAL, ALL, VK_ACCESS_MEMORY_WRITE_BIT}, {CS, SRO, CS, READ | WRITE}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(VulkanBarrierBatch, GroupsByStagePairInAscendingOrder)
{
    BarrierBatch batch;
    VulkanResourceState fresh = MakeCreatedBufferState();
    VulkanResourceState written = MakeCreatedBufferState();
    VulkanResourceState other = MakeCreatedBufferState();
    BarrierBatch warmUp;
    TransitionBuffer(warmUp, VkBuffer{}, written, CS, READ | WRITE);
    TransitionBuffer(warmUp, VkBuffer{}, other, CS, READ | WRITE);

    TransitionBuffer(batch, reinterpret_cast<VkBuffer>(uintptr_t{1}), fresh, CS, READ);
    TransitionBuffer(batch, reinterpret_cast<VkBuffer>(uintptr_t{2}), written, CS, READ);
    TransitionBuffer(batch, reinterpret_cast<VkBuffer>(uintptr_t{3}), other, CS, UNIFORM);

    struct Call {
        VkPipelineStageFlags src, dst;
        uint32_t buffers;
    };
    static std::vector<Call> calls;
    calls.clear();
    PFN_vkCmdPipelineBarrier record = [](VkCommandBuffer, VkPipelineStageFlags src, VkPipelineStageFlags dst,
                                         VkDependencyFlags flags, uint32_t memoryCount, const VkMemoryBarrier*,
                                         uint32_t bufferCount, const VkBufferMemoryBarrier*, uint32_t imageCount,
                                         const VkImageMemoryBarrier*) {
        EXPECT_EQ(flags, 0u);
        EXPECT_EQ(memoryCount, 0u);
        EXPECT_EQ(imageCount, 0u);
        calls.push_back({src, dst, bufferCount});
    };
    FlushBarriers(batch, VkCommandBuffer{}, record);

    // COMPUTE_SHADER (0x800) sorts before HOST (0x4000); the two compute-to-compute barriers share one call.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].src, CS);
    EXPECT_EQ(calls[0].dst, CS);
    EXPECT_EQ(calls[0].buffers, 2u);
    EXPECT_EQ(calls[1].src, HOST);
    EXPECT_EQ(calls[1].buffers, 1u);
    EXPECT_TRUE(batch.Empty());

    calls.clear();
    FlushBarriers(batch, VkCommandBuffer{}, record);
    EXPECT_TRUE(calls.empty());

    // A flushed batch is reused: only the new command's barriers are recorded.
    TransitionBuffer(batch, reinterpret_cast<VkBuffer>(uintptr_t{1}), fresh, XFER, XWRITE);
    FlushBarriers(batch, VkCommandBuffer{}, record);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].src, HOST | CS);
    EXPECT_EQ(calls[0].dst, XFER);
    EXPECT_EQ(calls[0].buffers, 1u);
}

TEST(VulkanBarrierBatch, DepthImagesUseTheirDepthAspect)
{
    EXPECT_EQ(GetAspectMaskForFormat(VK_FORMAT_D32_SFLOAT_S8_UINT),
              VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT));
    EXPECT_EQ(GetAspectMaskForFormat(VK_FORMAT_D32_SFLOAT), VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT));
    EXPECT_EQ(GetAspectMaskForFormat(VK_FORMAT_R16G16B16A16_SFLOAT), VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT));

    BarrierBatch batch;
    VulkanResourceState state = MakeCreatedTextureState();
    TransitionTexture(batch, VkImage{}, GetAspectMaskForFormat(VK_FORMAT_D32_SFLOAT_S8_UINT), state,
                      VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                      VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT);
    const auto groups = batch.GetGroups();
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].imageBarriers.size(), 1u);
    const auto& barrier = groups[0].imageBarriers[0];
    EXPECT_EQ(barrier.subresourceRange.aspectMask,
              VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT));
    EXPECT_EQ(barrier.subresourceRange.levelCount, VK_REMAINING_MIP_LEVELS);
}

TEST(VulkanBarrierBatch, GeneralLayoutIsReadAndWrite)
{
    EXPECT_EQ(GetAccessMaskForLayout(VK_IMAGE_LAYOUT_GENERAL), READ | WRITE);
    EXPECT_EQ(GetAccessMaskForLayout(VK_IMAGE_LAYOUT_UNDEFINED), 0u);
    EXPECT_EQ(GetAccessMaskForLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL), READ);
    EXPECT_EQ(GetAccessMaskForLayout(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL), XWRITE);
}

} // namespace
