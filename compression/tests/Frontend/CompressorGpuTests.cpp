// The compressor on lavapipe, reached as a host reaches it: the standalone Vulkan runtime's RHI exports
// behind a host runtime table. Initialize builds the kernel runtime on the device and Release returns
// everything to it, with the validation layer watching.
#include "CompressionHost.h"

#include "AnalyticsHeartbeat.h"
#include "RuntimeTables/LoopbackRuntimeTable.h"
#include "VulkanTesting/VulkanHarness.h"

#include <gtest/gtest.h>

namespace Velmar::QM::Compression {
namespace {

using namespace Testing;

class CompressorOnVulkan : public RHI::Tests::VulkanValidatedTest {
protected:
    void TearDown() override
    {
        Voxtrel::StopAnalyticsHeartbeat();
        VulkanValidatedTest::TearDown();
    }
};

TEST_F(CompressorOnVulkan, SequenceFromInitializeToRelease)
{
    RHI::Tests::StandaloneVulkanRuntime standalone;
    ASSERT_EQ(standalone.Create(), VRHI_SUCCESS) << "the standalone Vulkan device must come up on lavapipe";
    RHI::RHIRuntime* runtime = standalone.Get();

    CompressorFactory* factory = nullptr;
    ASSERT_EQ(Velmar_QM_Compression_CreateCompressorFactory(&factory), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Compression_CompressorFactory_UseRHI(factory, RHI::Testing::MakeLoopbackRuntimeTable(runtime)),
              VRHI_SUCCESS);
    Compressor* compressor = nullptr;
    ASSERT_EQ(Velmar_QM_Compression_CompressorFactory_Create(factory, &compressor), VRHI_SUCCESS);
    Velmar_QM_Compression_CompressorFactory_Release(factory);
    ASSERT_EQ(Velmar_QM_Compression_Compressor_Initialize(compressor), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Compression_Compressor_StartSequence(compressor), VRHI_SUCCESS);

    // The host keeps a recording open around each frame.
    ASSERT_EQ(Velmar_RHI_RHIRuntime_StartRecording(runtime), VRHI_SUCCESS);
    HostFrame empty = MakeEmptyHostFrame(512);
    FrameManager* manager = nullptr;
    ASSERT_EQ(Velmar_QM_Compression_Compressor_CompressFrame(compressor, &empty.desc, &manager), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Compression_FrameManager_Finish(manager), VRHI_SUCCESS);
    // A frame with channel blocks goes through the GPU flow.
    HostFrame frame = MakeHostFrame(20, 2, {3, 1, 2});
    ASSERT_EQ(Velmar_QM_Compression_Compressor_CompressFrame(compressor, &frame.desc, &manager), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_QM_Compression_FrameManager_Finish(manager), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_RHI_RHIRuntime_StopRecording(runtime), VRHI_SUCCESS);

    HostOutput output;
    ASSERT_EQ(Velmar_QM_Compression_Compressor_FinishSequence(compressor, output.Record()), VRHI_SUCCESS);
    Velmar_QM_Compression_Compressor_Release(compressor);
    standalone.Release();

    ReadBack file(output.bytes);
    ASSERT_EQ(file.status, VRHI_SUCCESS);
    EXPECT_EQ(file.Header().frameCount, 2u);
    EXPECT_EQ(file.Header().originalSize, 512u + frame.frame.originalSize);
}

} // namespace
} // namespace Velmar::QM::Compression
