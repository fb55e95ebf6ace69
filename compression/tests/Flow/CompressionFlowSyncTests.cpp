// One compressed and decoded sequence under synchronization validation: every upload, dispatch and
// read-back of the compressor must be ordered by the barriers the runtime records.
#include "CompressionFlowSupport.h"

#include "RuntimeTables/DeferredPipelineTable.h"
#include "VulkanTesting/VulkanHarness.h"

#include <gtest/gtest.h>

namespace {

using namespace Velmar::QM::Compression::FlowTests;

class CompressionFlowSync : public Velmar::RHI::Tests::VulkanValidatedTest {
    ShortOptimization m_Budget;
};

TEST_F(CompressionFlowSync, TwoFramesRoundTrip)
{
    Velmar::RHI::Tests::StandaloneVulkanRuntime runtime;
    ASSERT_EQ(runtime.Create(), VRHI_SUCCESS);
    const TestVolume first(11, 120, 2, true);
    const TestVolume second(12, 90, 4, true);
    Velmar::RHI::Testing::DeferredPipelineTable pipelines(runtime.Get());
    const CompressedSequence sequence = CompressThroughExports(runtime.Get(), pipelines.table, {&first, &second}, 0.5f);
    ASSERT_EQ(sequence.frameStatuses, std::vector<ReturnCode>(2, VRHI_SUCCESS));
    ASSERT_EQ(sequence.finishStatus, VRHI_SUCCESS);
    const auto stored = ReadFrames(sequence.bytes);
    const auto decoded = DecodeThroughExports(runtime.Get(), sequence.bytes);
    ASSERT_EQ(stored.size(), 2u);
    ASSERT_EQ(decoded.size(), 2u);
    ExpectFrameMatches(runtime.Get(), first, stored[0], decoded[0], "frame 0");
    ExpectFrameMatches(runtime.Get(), second, stored[1], decoded[1], "frame 1");
}

} // namespace
