// The routing oracle: a host table whose entries call the RHI exports (proxy -> exports -> validation
// layer -> inner runtime). One deliberately bad call per operation must produce that operation's own
// reports, and over the fake inner runtime reach exactly that operation: a numbering slip anywhere
// between the table, the exports and the interface shows up as the wrong reports or the wrong operation.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Core/RHIRuntimeVTProxy.h"
#include "FakeRuntime.h"
#include "LayerTestSupport.h"
#include "Layers/DebugLayer.h"
#include "Null/NullRHI.h"
#include "RuntimeTables/LoopbackRuntimeTable.h"
#include "RuntimeTables/OperationNames.h"

namespace Velmar::RHI::Testing {
namespace {

using Lines = std::vector<std::string>;

// Each row gives the operation number the bad call must reach, the call itself, and the exact
// report messages it must produce. The messages are compared as an ordered list, so their count,
// order and any repeats all matter.
struct RoutingCase {
    // This is the Op:: number. It names the test instance through OperationName and, over the
    // fake, it is the one number the test body expects to reach the inner runtime, apart from the
    // two exceptions added there.
    int operation;
    // The call receives the proxy host, not the layer, so each call passes through the loopback
    // table and the exports before the layer sees it.
    std::function<void(RHIRuntime& host)> call;
    // The list is empty for operations the layer accepts without a report for these arguments,
    // such as GarbageCollect. Those rows still check the routing over the fake.
    Lines expected;
};

// gtest uses this overload to print a parameter. It prints the operation name instead of the
// std::function and the vector of messages.
void PrintTo(const RoutingCase& c, std::ostream* os) { *os << OperationName(c.operation); }

// These static, zero-filled bytes are passed wherever a call needs a non-null data pointer. No row
// that passes them expects a report about that pointer.
unsigned char g_Bytes[16];
// This is the report for recording a command outside StartRecording/StopRecording. Each row that
// expects it lists it last, after the argument reports.
const char* const OUTSIDE = "You have to call RHIRuntime::StartRecording before commands recording.";
// It is a non-null address where the layer never made a Buffer, so the layer reports it as an
// unknown object rather than as a null pointer. The texture UAV rows reinterpret it as a texture
// pointer.
Buffer* const FOREIGN_BUFFER = reinterpret_cast<Buffer*>(uintptr_t{0x4b0000});

// The heap pointer is non-null but is not a heap made by the layer, so rows that use this location
// get the "unknown DescriptorHeap" report instead of the null-pointer one.
DescriptorLocation Location() { return DescriptorLocation{0, 0, reinterpret_cast<DescriptorHeap*>(uintptr_t{0x4c0000})}; }

// There is one row per operation. The last test checks that each operation has a row and that no
// two non-empty report lists are equal, so a call routed to a different operation cannot pass by
// producing the same messages.
const RoutingCase ROUTING_CASES[] = {
    {Op::Initialize, [](RHIRuntime& r) { r.Initialize(); }, {"RHI instance is already initialized."}},
    {Op::GarbageCollect, [](RHIRuntime& r) { r.GarbageCollect(); }, {}},
    {Op::GetGFXAPI, [](RHIRuntime& r) { r.GetGFXAPI(); }, {}},
    {Op::QueryFeatureSupport, [](RHIRuntime& r) { r.QueryFeatureSupport(static_cast<Feature>(3)); }, {"feature needs to be valid value"}},
    {Op::SetStablePowerState, [](RHIRuntime& r) { r.SetStablePowerState(true); }, {}},
    {Op::CompileComputePSO, [](RHIRuntime& r) { ComputePSO* p = nullptr; r.CompileComputePSO(ComputePSODesc{}, &p); },
     {"ComputePSODesc.CS must be valid pointer to shader bytecode source.",
      "ComputePSODesc.CSSize must be greater than 0.", "ComputePSODesc.debugName must be valid pointer to string."}},
    {Op::CompileGraphicPSO,
     [](RHIRuntime& r) {
         GraphicsPSODesc desc{};
         // The sizes, the bytecode and all three names are set to valid values so that the only
         // report left is the one about the topology.
         desc.VSSize = desc.PSSize = 1;
         desc.VS = desc.PS = g_Bytes;
         desc.VSDebugName = desc.PSDebugName = desc.PSODebugName = "g";
         // The layer rejects this value, as the expected report shows. With every other field
         // valid, that one line identifies the operation.
         desc.topology = static_cast<PrimitiveTopology>(1);
         GraphicsPSO* p = nullptr;
         r.CompileGraphicPSO(desc, &p);
     },
     {"Invalid GraphicsPSODesc.topology value."}},
    {Op::ReleaseComputePSO, [](RHIRuntime& r) { r.ReleaseComputePSO(nullptr); }, {"Input pso must be valid pointer to ComputePSO object."}},
    {Op::ReleaseGraphicPSO, [](RHIRuntime& r) { r.ReleaseGraphicPSO(nullptr); },
     {"Input pso must be valid pointer to GraphicsPSO object."}},
    {Op::RegisterBuffer, [](RHIRuntime& r) { Buffer* b = nullptr; r.RegisterBuffer(0, "b", &b); },
     {"Input resourceHandle must be greater that 0"}},
    {Op::RegisterTexture2D, [](RHIRuntime& r) { Texture2D* t = nullptr; r.RegisterTexture2D(1, nullptr, &t); },
     {"Input name must be valid pointer to string."}},
    {Op::RegisterTexture3D, [](RHIRuntime& r) { Texture3D* t = nullptr; r.RegisterTexture3D(0, nullptr, &t); },
     {"Input resourceHandle must be greater that 0", "Input name must be valid pointer to string."}},
    {Op::CreateBuffer,
     [](RHIRuntime& r) {
         Buffer* b = nullptr;
         // Size 0 is the only argument reported here. The stride of 0 draws no report.
         r.CreateBuffer(0, ResourceHeapType::Default, ResourceUsage::CopyDest, 0, "b", &b);
     },
     {"Input size must be greater than 0."}},
    {Op::CreateTexture2D,
     [](RHIRuntime& r) {
         Texture2D* t = nullptr;
         // Only the first size argument is zero, and the expected report names width, so passing
         // the sizes in the wrong order would report a different dimension.
         r.CreateTexture2D(0, 1, 1, TextureFormat::R32Float, ResourceUsage::ShaderResource, "t", &t);
     },
     {"Input width must be greater than 0."}},
    {Op::CreateTexture3D,
     [](RHIRuntime& r) {
         Texture3D* t = nullptr;
         // Only the third size is zero, and the expected report names depth.
         r.CreateTexture3D(1, 1, 0, 1, TextureFormat::R32Float, ResourceUsage::ShaderResource, "t", &t);
     },
     {"Input depth must be greater than 0."}},
    {Op::CreateSampler,
     [](RHIRuntime& r) {
         Sampler* s = nullptr;
         // The single location has a null heap, which adds a second report after the address-mode
         // one.
         const DescriptorLocation location{0, 0, nullptr};
         // The layer rejects this address-mode value, as the first expected report shows. A count
         // of 1 makes the layer check descriptorLocations[0].
         r.CreateSampler(static_cast<SamplerAddressMode>(2), SamplerFilter::Point, 1, &location, "s", &s);
     },
     {"Invalid addressMode value.", "descriptorLocations[0].heap must be a valid pointer to DescriptorHeap object."}},
    {Op::ReleaseBuffer, [](RHIRuntime& r) { r.ReleaseBuffer(nullptr); }, {"Input buffer must be a valid pointer to Buffer object."}},
    {Op::ReleaseTexture2D, [](RHIRuntime& r) { r.ReleaseTexture2D(nullptr); },
     {"Input buffer must be a valid pointer to Texture2D object."}},
    {Op::ReleaseTexture3D, [](RHIRuntime& r) { r.ReleaseTexture3D(nullptr); },
     {"Input buffer must be a valid pointer to Texture3D object."}},
    {Op::ReleaseSampler, [](RHIRuntime& r) { r.ReleaseSampler(nullptr); }, {"Input buffer must be a valid pointer to Sampler object."}},
    {Op::CreateDescriptorHeap,
     [](RHIRuntime& r) {
         DescriptorHeap* h = nullptr;
         // The default heap desc draws no report. Only the null name does.
         r.CreateDescriptorHeap(DescriptorHeapType::CBVSRVUAV, DescriptorHeapDesc{}, nullptr, &h);
     },
     {"Input name must be a valid pointer to string."}},
    {Op::CloneDescriptorHeap, [](RHIRuntime& r) { DescriptorHeap* h = nullptr; r.CloneDescriptorHeap(nullptr, "c", &h); },
     {"Input source is unknown: it is not a live DescriptorHeap object of this RHI instance."}},
    {Op::ReleaseDescriptorHeap, [](RHIRuntime& r) { r.ReleaseDescriptorHeap(nullptr); },
     {"Input heap must be a valid pointer to DescriptorHeap object."}},
    {Op::CreateQueryHeap, [](RHIRuntime& r) { QueryHeap* h = nullptr; r.CreateQueryHeap(QueryHeapType::Timestamp, 0, "q", &h); },
     {"queryCount must be larger than 0."}},
    {Op::ReleaseQueryHeap, [](RHIRuntime& r) { r.ReleaseQueryHeap(nullptr); }, {"Input heap must be a valid pointer to QueryHeap object."}},
    {Op::CreateFramebuffer, [](RHIRuntime& r) { Framebuffer* f = nullptr; r.CreateFramebuffer(1, nullptr, nullptr, "f", &f); },
     {"Input renderTargets must be a valid pointer to Texture2D array."}},
    {Op::ReleaseFramebuffer, [](RHIRuntime& r) { r.ReleaseFramebuffer(nullptr); },
     {"Input framebuffer must be a valid pointer to Framebuffer object."}},
    {Op::InitializeSRV_B,
     [](RHIRuntime& r) {
         const DescriptorLocation location = Location();
         // This gives three reports in order: the unknown buffer, the view-type check on the
         // default BufferViewDesc, and then the unknown heap in the location.
         r.InitializeSRV(FOREIGN_BUFFER, BufferViewDesc{}, 1, &location);
     },
     {"Input buffer is unknown: it is not a live Buffer object of this RHI instance.",
      "Buffer must be of type Structured or Raw",
      "Input descriptorLocations[0].heap is unknown: it is not a live DescriptorHeap object of this RHI instance."}},
    {Op::InitializeSRV_T2D, [](RHIRuntime& r) { r.InitializeSRV(static_cast<Texture2D*>(nullptr), 0, nullptr); },
     {"Input texture must be a valid pointer to Texture2D object.",
      "Input descriptorLocationsCount must be greater that 0."}},
    {Op::InitializeSRV_T3D, [](RHIRuntime& r) { r.InitializeSRV(static_cast<Texture3D*>(nullptr), 2, nullptr); },
     {"Input texture must be a valid pointer to Texture3D object.",
      "Input descriptorLocations must be valid pointer to DescriptorLocation array."}},
    {Op::InitializeUAV_B,
     [](RHIRuntime& r) {
         const DescriptorLocation location = Location();
         // The arguments match the SRV buffer row, but the UAV path adds no view-type report, so
         // the two rows expect different lists.
         r.InitializeUAV(FOREIGN_BUFFER, BufferViewDesc{}, 1, &location);
     },
     {"Input buffer is unknown: it is not a live Buffer object of this RHI instance.",
      "Input descriptorLocations[0].heap is unknown: it is not a live DescriptorHeap object of this RHI instance."}},
    {Op::InitializeUAV_T2D,
     [](RHIRuntime& r) {
         const DescriptorLocation location = Location();
         // The foreign address, reinterpreted as a Texture2D, is reported as unknown. The
         // Texture3D row does the same, and its report differs only in the type name.
         r.InitializeUAV(reinterpret_cast<Texture2D*>(FOREIGN_BUFFER), 1, &location);
     },
     {"Input texture is unknown: it is not a live Texture2D object of this RHI instance.",
      "Input descriptorLocations[0].heap is unknown: it is not a live DescriptorHeap object of this RHI instance."}},
    {Op::InitializeUAV_T3D,
     [](RHIRuntime& r) {
         const DescriptorLocation location = Location();
         r.InitializeUAV(reinterpret_cast<Texture3D*>(FOREIGN_BUFFER), 1, &location);
     },
     {"Input texture is unknown: it is not a live Texture3D object of this RHI instance.",
      "Input descriptorLocations[0].heap is unknown: it is not a live DescriptorHeap object of this RHI instance."}},
    {Op::InitializeCBV, [](RHIRuntime& r) { r.InitializeCBV(nullptr, 0, nullptr); },
     {"Input buffer must be a valid pointer to Buffer object.",
      "Input descriptorLocationsCount must be greater that 0."}},
    {Op::StartRecording,
     [](RHIRuntime& r) {
         // The first StartRecording is accepted and only the second is the bad call. Recording
         // stays open until the test releases the host.
         r.StartRecording();
         r.StartRecording();
     },
     {"Recording is already in progress."}},
    {Op::StopRecording, [](RHIRuntime& r) { r.StopRecording(); },
     {"Recording is not in progress. You have to call RHIRuntime::StartRecording to change recording state.",
      "Warning: Recording finished with no commands recorded."}},
    {Op::UploadBuffer, [](RHIRuntime& r) { r.UploadBuffer(nullptr, g_Bytes, 2048, 0); },
     {"Input buffer must be a valid pointer to Buffer object.", "Input size must be less than 2048.", OUTSIDE}},
    {Op::UploadBufferSlow, [](RHIRuntime& r) { r.UploadBufferSlow(nullptr, g_Bytes, 2048, 0); },
     {"Input buffer must be a valid pointer to Buffer object.", OUTSIDE}},
    {Op::UploadTextureSlow,
     [](RHIRuntime& r) {
         // The texture is null and the upload data is built so that one dimension check fails,
         // giving two argument reports and then the recording report.
         const UploadData data{g_Bytes, 4, 4, 1, 1, 0, {}};
         r.UploadTextureSlow(nullptr, data);
     },
     {"Input texture must be a valid pointer to Texture3D object.",
      "Input uploadData.dimensionZ must be greater than 0.", OUTSIDE}},
    {Op::GetBufferData, [](RHIRuntime& r) { r.GetBufferData(nullptr, g_Bytes, 0, 0); },
     {"Input buffer must be a valid pointer to Buffer object.", "Input size must be greater than 0."}},
    {Op::GetBufferDataImmediately, [](RHIRuntime& r) { r.GetBufferDataImmediately(FOREIGN_BUFFER, nullptr, 4, 0); },
     {"Input buffer is unknown: it is not a live Buffer object of this RHI instance.",
      "Input destination must be a valid pointer to allocated memory of input size."}},
    {Op::Dispatch, [](RHIRuntime& r) { r.Dispatch(DispatchDesc{}); },
     {"Input desc.heap must be a valid pointer to DescriptorHeap object.",
      "Input desc.pso must be a valid pointer to ComputePSO object.",
      "Input desc.dimensions.groupCountX must be greater than 0",
      "Input desc.dimensions.groupCountY must be greater than 0",
      "Input desc.dimensions.groupCountZ must be greater than 0",
      "Input desc.heap must be a valid pointer to DescriptorHeap object.", OUTSIDE}},
    {Op::DrawIndexedInstanced, [](RHIRuntime& r) { r.DrawIndexedInstanced(DrawIndexedInstancedDesc{}); },
     {"Input desc.indexBuffer must be a valid pointer to Buffer object.",
      "Input desc.heap must be a valid pointer to DescriptorHeap object.",
      "Input desc.pso must be a valid pointer to GraphicsPSO object.",
      "Input desc.framebuffer must be a valid pointer to Framebuffer object.",
      "Input desc.heap must be a valid pointer to DescriptorHeap object.", OUTSIDE}},
    {Op::DrawInstanced, [](RHIRuntime& r) { r.DrawInstanced(DrawInstancedDesc{}); },
     {"Input desc.heap must be a valid pointer to DescriptorHeap object.",
      "Input desc.pso must be a valid pointer to GraphicsPSO object.",
      "Input desc.framebuffer must be a valid pointer to Framebuffer object.",
      "Input desc.heap must be a valid pointer to DescriptorHeap object.", OUTSIDE}},
    {Op::DispatchIndirect, [](RHIRuntime& r) { r.DispatchIndirect(DispatchIndirectDesc{}); },
     {"Input desc.heap must be a valid pointer to DescriptorHeap object.",
      "Input desc.pso must be a valid pointer to ComputePSO object.",
      "Input desc.indirectArgumentsBuffer must be a valid pointer to Buffer object.",
      "Input desc.heap must be a valid pointer to DescriptorHeap object.", OUTSIDE}},
    {Op::DrawInstancedIndirect, [](RHIRuntime& r) { r.DrawInstancedIndirect(DrawInstancedIndirectDesc{}); },
     {"Input desc.indirectArgumentsBuffer must be a valid pointer to Buffer object.",
      "Input desc.heap must be a valid pointer to DescriptorHeap object.",
      "Input desc.pso must be a valid pointer to GraphicsPSO object.",
      "Input desc.framebuffer must be a valid pointer to Framebuffer object.",
      "Input desc.heap must be a valid pointer to DescriptorHeap object.", OUTSIDE}},
    {Op::DrawIndexedInstancedIndirect, [](RHIRuntime& r) { r.DrawIndexedInstancedIndirect(DrawIndexedInstancedIndirectDesc{}); },
     {"Input desc.indirectArgumentsBuffer must be a valid pointer to Buffer object.",
      "Input desc.indexBuffer must be a valid pointer to Buffer object.",
      "Input desc.heap must be a valid pointer to DescriptorHeap object.",
      "Input desc.pso must be a valid pointer to GraphicsPSO object.",
      "Input desc.framebuffer must be a valid pointer to Framebuffer object.",
      "Input desc.heap must be a valid pointer to DescriptorHeap object.", OUTSIDE}},
    {Op::CopyBufferRegion, [](RHIRuntime& r) { r.CopyBufferRegion(nullptr, 0, nullptr, 0, 4); },
     {"Input dstBuffer must be a valid pointer to Buffer object.",
      "Input srcBuffer must be a valid pointer to Buffer object.", OUTSIDE}},
    {Op::ClearFormattedBuffer, [](RHIRuntime& r) { r.ClearFormattedBuffer(nullptr, 0, 0, Location()); },
     {"Input buffer must be a valid pointer to Buffer object.", "Input bufferSize must be greater thatn 0.", OUTSIDE}},
    {Op::SubmitQuery,
     [](RHIRuntime& r) {
         const QueryDesc desc{QueryType::Timestamp};
         // A null heap, a Timestamp query and no recording in progress each add one report, in the
         // order listed.
         r.SubmitQuery(nullptr, 0, &desc);
     },
     {"Submitting query only allowed during command recording.",
      "Timestamp queries require Timestamp feature to be supported.", "queryHeap must be valie QueryHeap object."}},
    {Op::ResolveQuery, [](RHIRuntime& r) { r.ResolveQuery(nullptr, QueryType::Timestamp, 0, 1, g_Bytes, 8); },
     {"Resolving query only allowed during command recording.",
      "Timestamp queries require Timestamp feature to be supported.", "queryHeap must be valie QueryHeap object."}},
    {Op::GetTimestampFrequency, [](RHIRuntime& r) { r.GetTimestampFrequency(); },
     {"Timestamp queries require Timestamp feature to be supported."}},
    {Op::GetTimestampCalibration, [](RHIRuntime& r) { r.GetTimestampCalibration(); },
     {"Timestamp calibration require TimestampCalibration feature to be supported."}},
    {Op::GetCPUTimestamp, [](RHIRuntime& r) { r.GetCPUTimestamp(); },
     {"CPU Timestamps require TimestampCalibration feature to be supported."}},
    {Op::StartDebugRegion, [](RHIRuntime& r) { r.StartDebugRegion(nullptr); }, {"Input regionName must be a valid pointer to string."}},
    {Op::EndDebugRegion, [](RHIRuntime& r) { r.EndDebugRegion(); },
     {"Debug region stack is empty. You have to call RHIRuntime::EndDebugRegion for each corresponding "
      "RHIRuntime::StartDebugRegion"}},
    {Op::StartFrameCapture,
     [](RHIRuntime& r) {
         r.StartFrameCapture("a");
         // The second start is the bad call. The capture is still open when the test releases the
         // host at the end.
         r.StartFrameCapture("a");
     },
     {"Frame capture is already started. You shouldn't call RHIRuntime::StartFrameCapture when there's already "
      "capture in progress"}},
    {Op::StopFrameCapture, [](RHIRuntime& r) { r.StopFrameCapture(); },
     {"Trying to stop frame capture while it is not in progress. You should only call "
      "StartFrameCapture/StopFrameCapture in pairs."}},
    {Op::Release,
     [](RHIRuntime& r) {
         // The region left open makes Release report the nesting depth. Over the fake, this row
         // also reaches StartDebugRegion, and the test body allows for it.
         r.StartDebugRegion("open");
         r.Release();
     },
     {"Debug region nesting depth != 0; You have to call RHIRuntime::EndDegugRegion for each "
      "RHIRuntime::StartDegugRegion."}},
};

// This selects the runtime under the layer. With Null, only the reports are checked; the fake also
// logs each operation number that arrives.
enum class Inner { Null, Fake };

// Each instance takes one pair of inner runtime and row.
class DebugLayerRouting : public testing::TestWithParam<std::tuple<Inner, RoutingCase>> {};

TEST_P(DebugLayerRouting, BadCallReportsItsOwnOperation)
{
    const auto& [innerKind, c] = GetParam();
    FakeLog log;
    // Neither object is deleted here. Clean-up goes through host->Release at the end of the test.
    RHIRuntime* inner = innerKind == Inner::Fake ? static_cast<RHIRuntime*>(new FakeRuntime(log))
                                                 : static_cast<RHIRuntime*>(new APINull::NullRHI());
    auto* layer = new Layers::DebugLayer(inner);
    // Initialize is called on the layer directly and before the mark below, so the calls it makes
    // are left out of the checked window.
    ASSERT_EQ(layer->Initialize(), VRHI_SUCCESS);
    // The host is a proxy over the loopback table, whose entries call the exports, which lead to
    // this layer.
    RHIRuntime* host = CAPI::ConsumerBridge::RHIRuntimeVTProxy::CreateOwnedByRelease(MakeLoopbackRuntimeTable(layer));
    // This records where the fake's log stands, so only the calls made by the case are counted.
    // With Null, the log stays empty and the check below is skipped.
    const size_t before = log.calls.size();

    // The output is split into messages and compared as a whole list, so an extra, missing or
    // reordered message fails the test.
    EXPECT_EQ(CaptureReports([&] { c.call(*host); }), c.expected);

    if (innerKind == Inner::Fake) {
        std::set<int> reached;
        // A set is used, so repeated calls to one operation, such as the two StartRecording calls,
        // count once.
        for (size_t i = before; i < log.calls.size(); ++i)
            reached.insert(log.calls[i].number);
        // Exactly the row's operation must arrive. A numbering slip in the table or the exports
        // would deliver a different number.
        std::set<int> expected = {c.operation};
        if (c.operation == Op::Initialize)
            expected.insert(Op::QueryFeatureSupport); // the layer reads the features after a successful Initialize
        if (c.operation == Op::Release)
            expected.insert(Op::StartDebugRegion); // the region left open before the release
        EXPECT_EQ(reached, expected);
    }
    // A Release row has already ended the chain. Every other row releases it here and discards the
    // output, because state the case left behind, such as an open recording, may produce reports
    // that are not part of the case.
    if (c.operation != Op::Release)
        CaptureOutput([&] { host->Release(); });
}

// This crosses both inner runtimes with every row, giving two instances per operation.
INSTANTIATE_TEST_SUITE_P(EveryOperation, DebugLayerRouting,
                         testing::Combine(testing::Values(Inner::Null, Inner::Fake), testing::ValuesIn(ROUTING_CASES)),
                         [](const testing::TestParamInfo<std::tuple<Inner, RoutingCase>>& info) {
                             // Instance names are Null_ or Fake_ followed by the operation name,
                             // for example Fake_Dispatch.
                             return std::string(std::get<0>(info.param) == Inner::Null ? "Null_" : "Fake_") +
                                    OperationName(std::get<1>(info.param).operation);
                         });

// Every operation has its row, and no two rows expect the same reports.
TEST(DebugLayerRoutingTable, EveryOperationHasADistinctRow)
{
    std::set<int> operations;
    std::set<Lines> reportSets;
    // This counts the rows that have reports. If two such rows had equal lists, the set would end
    // up smaller than this count.
    size_t withReports = 0;
    for (const RoutingCase& c : ROUTING_CASES) {
        operations.insert(c.operation);
        // Empty lists are skipped, because several operations expect no report at all and would
        // otherwise collide.
        if (!c.expected.empty()) {
            reportSets.insert(c.expected);
            ++withReports;
        }
    }
    // A duplicated Op number or a missing row leaves fewer than 59 distinct operations.
    EXPECT_EQ(operations.size(), 59u);
    EXPECT_EQ(reportSets.size(), withReports);
}

} // namespace
} // namespace Velmar::RHI::Testing
