// The report's exact bytes, the leak report, handles' metadata, the layer over the null runtime, and the
// factory's wrapping (flag and environment).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "FakeRuntime.h"
#include "LayerSession.h"
#include "LayerTestSupport.h"
#include "Layers/DebugLayer.h"
#include "Null/NullRHI.h"
#include "VulkanTesting/TestEnvironment.h"

namespace Velmar::RHI::Testing {
namespace {

TEST(DebugLayerReporter, PrintsPrefixMessageAndAnEmptyLine)
{
    LayerSession session;
    CaptureOutput([&] {
        session.Start();
        session.layer->StartRecording();
    });
    const std::string output = CaptureOutput([&] { session.layer->StartRecording(); });
    EXPECT_EQ(output, "[VELMAR RHI DEBUG LAYER]: Recording is already in progress." + std::string(REPORT_END));
    CaptureOutput([&] { session.Finish(); });
}

TEST(DebugLayerLeaks, ReportsEveryLiveObjectInAddressOrderThenReleasesInner)
{
    LayerSession session;
    std::vector<std::pair<const void*, std::string>> live;
    CaptureOutput([&] {
        session.Start();
        session.ReleaseDefaults();
        Buffer* buffer = session.MakeBuffer(16, ResourceUsage::CopyDest, ResourceHeapType::Default, 0, "A");
        live.emplace_back(buffer, "Buffer 'A'");
        Buffer* released = session.MakeBuffer(16, ResourceUsage::CopyDest, ResourceHeapType::Default, 0, "gone");
        session.layer->ReleaseBuffer(released);
        Sampler* sampler = nullptr;
        session.layer->CreateSampler(SamplerAddressMode::Wrap, SamplerFilter::Point, 0, nullptr, "B", &sampler);
        live.emplace_back(sampler, "Sampler 'B'");
        Texture2D* unnamed = nullptr;
        session.layer->CreateTexture2D(1, 1, 1, TextureFormat::R16Float, ResourceUsage::ShaderResource, nullptr,
                                       &unnamed);
        live.emplace_back(unnamed, "Texture2D ''");
        Texture3D* registered = nullptr;
        session.layer->RegisterTexture3D(9, "volume", &registered);
        live.emplace_back(registered, "Texture3D 'volume'");
        ComputePSODesc compute{};
        compute.debugName = "kernel";
        ComputePSO* computePSO = nullptr;
        session.layer->CompileComputePSO(compute, &computePSO);
        live.emplace_back(computePSO, "ComputePSO 'kernel'");
        GraphicsPSODesc graphics = LayerSession::ValidGraphicsPSODesc();
        graphics.PSODebugName = "draw";
        GraphicsPSO* graphicsPSO = nullptr;
        session.layer->CompileGraphicPSO(graphics, &graphicsPSO);
        live.emplace_back(graphicsPSO, "GraphicsPSO 'draw'");
        DescriptorHeap* heap = session.MakeHeap({{0}}, "heap");
        live.emplace_back(heap, "DescriptorHeap 'heap'");
        DescriptorHeap* clone = nullptr;
        session.layer->CloneDescriptorHeap(heap, "clone", &clone);
        live.emplace_back(clone, "DescriptorHeap 'clone'");
        QueryHeap* queries = session.MakeQueryHeap(2, "queries");
        live.emplace_back(queries, "QueryHeap 'queries'");
        Framebuffer* framebuffer = nullptr;
        session.layer->CreateFramebuffer(0, nullptr, nullptr, "fb", &framebuffer);
        live.emplace_back(framebuffer, "Framebuffer 'fb'");
    });
    std::sort(live.begin(), live.end());
    std::vector<std::string> expected;
    for (const auto& [handle, object] : live)
        expected.push_back("Memory leak detected. Unreleased " + object +
                           ". All resources should be released before shutdown");

    EXPECT_EQ(CaptureReports([&] { session.Finish(); }), expected);
    EXPECT_TRUE(session.log.released);
}

TEST(DebugLayerMetadata, LibraryHandlesPointAtTheirRecordUntilReleased)
{
    LayerSession session;
    CaptureOutput([&] {
        session.Start();
        Buffer* buffer = session.MakeBuffer(16, ResourceUsage::CopyDest);
        auto* internal = static_cast<BufferInternal*>(buffer);
        EXPECT_NE(internal->debugMetadata, nullptr);
        session.layer->ReleaseBuffer(buffer);
        EXPECT_EQ(internal->debugMetadata, nullptr);
        session.Finish();
    });
}

// The null runtime succeeds without producing handles: the caller's variable keeps its value, nothing is
// recorded (no leak at release), and the state checks still run.
TEST(DebugLayerOverNullRuntime, CreationsRecordNothingAndStateChecksRun)
{
    auto* layer = new Layers::DebugLayer(new APINull::NullRHI());
    Buffer* const sentinel = reinterpret_cast<Buffer*>(uintptr_t{0x5151});
    Buffer* buffer = sentinel;
    DescriptorHeap* heap = nullptr;
    const std::vector<std::string> reports = CaptureReports([&] {
        EXPECT_EQ(layer->Initialize(), VRHI_SUCCESS);
        EXPECT_EQ(layer->CreateBuffer(16, ResourceHeapType::Default, ResourceUsage::CopyDest, 0, "b", &buffer),
                  VRHI_SUCCESS);
        EXPECT_EQ(layer->CreateDescriptorHeap(DescriptorHeapType::CBVSRVUAV, DescriptorHeapDesc{}, "h", &heap),
                  VRHI_SUCCESS);
        EXPECT_EQ(layer->GarbageCollect(), VRHI_ITEMS_PENDING);
        layer->StopRecording();
        layer->Release();
    });
    EXPECT_EQ(buffer, sentinel);
    EXPECT_EQ(heap, nullptr);
    EXPECT_EQ(reports, (std::vector<std::string>{
                           "Recording is not in progress. You have to call RHIRuntime::StartRecording to change "
                           "recording state.",
                           "Warning: Recording finished with no commands recorded.",
                       }));
}

// ---- The factory wraps what it creates when asked, or when VRHI_DEBUG_LAYER says so ----

// A null runtime from the factory: wrapped, StopRecording outside a recording reports; bare, it does not.
bool FactoryRuntimeIsValidated(bool forceEnable)
{
    RHIFactory* factory = nullptr;
    EXPECT_EQ(Velmar_RHI_CreateRHIFactory(&factory), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_RHI_RHIFactory_SetGFXAPI(factory, GFXAPI::Null), VRHI_SUCCESS);
    if (forceEnable) {
        EXPECT_EQ(Velmar_RHI_RHIFactory_ForceEnableDebugLayer(factory), VRHI_SUCCESS);
    }
    RHIRuntime* runtime = nullptr;
    EXPECT_EQ(Velmar_RHI_RHIFactory_Create(factory, &runtime), VRHI_SUCCESS);
    Velmar_RHI_RHIFactory_Release(factory);
    if (runtime == nullptr)
        return false;
    const std::vector<std::string> reports = CaptureReports([&] {
        EXPECT_EQ(Velmar_RHI_RHIRuntime_Initialize(runtime), VRHI_SUCCESS);
        EXPECT_EQ(Velmar_RHI_RHIRuntime_GetGFXAPI(runtime), GFXAPI::Null);
        Velmar_RHI_RHIRuntime_StartRecording(runtime);
        Velmar_RHI_RHIRuntime_StartRecording(runtime);
        Velmar_RHI_RHIRuntime_StopRecording(runtime);
        Velmar_RHI_RHIRuntime_Release(runtime);
    });
    return reports == std::vector<std::string>{"Recording is already in progress.",
                                               "Warning: Recording finished with no commands recorded."};
}

TEST(DebugLayerFactory, ForceEnableDebugLayerWrapsTheRuntime)
{
    SetTestEnvironment("VRHI_DEBUG_LAYER", nullptr);
    EXPECT_TRUE(FactoryRuntimeIsValidated(true));
    EXPECT_FALSE(FactoryRuntimeIsValidated(false));
}

struct EnvironmentCase {
    const char* value; // null: unset
    bool validated;
};

class DebugLayerFactoryEnvironment : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(DebugLayerFactoryEnvironment, OnlyOnAndOneEnableTheLayer)
{
    if (GetParam().value == nullptr)
        SetTestEnvironment("VRHI_DEBUG_LAYER", nullptr);
    else
        SetTestEnvironment("VRHI_DEBUG_LAYER", GetParam().value);
    EXPECT_EQ(FactoryRuntimeIsValidated(false), GetParam().validated);
    SetTestEnvironment("VRHI_DEBUG_LAYER", nullptr);
}

INSTANTIATE_TEST_SUITE_P(Values, DebugLayerFactoryEnvironment,
                         testing::Values(EnvironmentCase{"ON", true}, EnvironmentCase{"1", true},
                                         EnvironmentCase{"on", false}, EnvironmentCase{"true", false},
                                         EnvironmentCase{"ON ", false}, EnvironmentCase{"", false},
                                         EnvironmentCase{nullptr, false}));

} // namespace
} // namespace Velmar::RHI::Testing
