// One row per check: a set-up, one call through the layer, the exact report lines it must print (from
// standard output), and the operation the call must still reach.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "LayerSession.h"
#include "LayerTestSupport.h"

namespace Velmar::RHI::Testing {
namespace {

using RU = ResourceUsage;
using RHT = ResourceHeapType;
using Lines = std::vector<std::string>;

// One table row: the set-up runs after session.Start with its output discarded, then only the
// call's report lines are compared with expected. An empty expected list means the call must print
// nothing.
struct ReportCase {
    const char* name;
    int operation; // the operation the call must still reach; 0 when none
    // Runs inside CaptureOutput, so any reports it causes, even invalid ones, are never checked.
    std::function<void(LayerSession&)> setup;
    // Runs inside CaptureReports. Its lines must equal expected in content, count and order.
    std::function<void(LayerSession&)> call;
    // Report lines without the layer's prefix or terminator, as CaptureReports returns them.
    Lines expected;
};

// Lets gtest print a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

// Set-up for rows that need nothing beyond what session.Start already created.
const auto NOTHING = [](LayerSession&) {};

// Buffers and objects that rows keep between set-up and call.
struct Objects {
    Buffer* a = nullptr;
    Buffer* b = nullptr;
    Texture2D* texture2D = nullptr;
    Texture3D* texture3D = nullptr;
    QueryHeap* queries = nullptr;
    DescriptorHeap* heap = nullptr;
    Framebuffer* framebuffer = nullptr;
};
// Global so the captureless lambdas can share it; a value from one row never survives into the
// next because each test reassigns it.
Objects g;

// Used only as a non-null data source or destination; rows vary the size and offset arguments, not
// its contents.
unsigned char g_Data[64];

// Yields pointers the layer never handed out, one distinct address per n, 0x40 apart:
// Foreign<Texture3D>(1) is 0x6a0040. They exercise the "unknown" checks without real objects.
template <class T> T* Foreign(uintptr_t n) { return reinterpret_cast<T*>(uintptr_t{0x6a0000} + 0x40 * n); }

// A structured view. Structured(0) is the form rows use to clash with formatted views on the same
// buffer.
BufferViewDesc Structured(uint32_t stride)
{
    BufferViewDesc view{};
    view.type = BufferViewType::Structured;
    view.structuredStride = stride;
    return view;
}

// A formatted Uint32 view, the kind the layer's reports call UINTSRV or UINTUAV.
BufferViewDesc Formatted()
{
    BufferViewDesc view{};
    view.type = BufferViewType::Formatted;
    view.format = BufferViewFormat::Uint32;
    return view;
}

// Opens a recording, for rows whose call is only valid while recording.
void Record(LayerSession& s) { s.layer->StartRecording(); }

// Every row must have a unique name, since it becomes the gtest parameter name.
const ReportCase REPORT_CASES[] = {
    // ---- Lifecycle ----
    {"InitializeTwice", Op::Initialize, NOTHING, [](LayerSession& s) { s.layer->Initialize(); },
     {"RHI instance is already initialized."}},
    {"ReleaseNotInitialized", Op::Release, [](LayerSession& s) { s.Restart(false); },
     [](LayerSession& s) { s.layer->Release(); s.layer = nullptr; },
     {"RHI instance is not initialized. Maybe you are trying to re-release RHI instance."}},
    {"ReleaseWhileRecordingInRegionAndCapture", Op::Release,
     [](LayerSession& s) {
         // The upload makes the recording non-empty, so no empty-recording warning joins the four
         // release lines. The region and the capture stay open, and each adds its own line.
         g.a = s.MakeBuffer(64, RU::CopyDest);
         s.layer->StartRecording();
         s.layer->UploadBuffer(g.a, g_Data, 4, 0);
         s.layer->StartDebugRegion("region");
         s.layer->StartFrameCapture("capture");
         // Releasing the buffer here keeps any leak line out of the compared output.
         s.layer->ReleaseBuffer(g.a);
         // With the defaults gone too, Release reports only state problems, never leaks.
         s.ReleaseDefaults();
     },
     [](LayerSession& s) { s.layer->Release(); s.layer = nullptr; },
     {"RHI instance is in recording state. You have to finish recording before releasing RHI.",
      "RHI instance is in the recording state. You have to finish recording before shutting down RHI.",
      "Debug region nesting depth != 0; You have to call RHIRuntime::EndDegugRegion for each "
      "RHIRuntime::StartDegugRegion.",
      "Frame capture is currently running. You should stop frame capture before releasing RHI."}},
    {"ReleaseAfterEndingTooManyRegions", Op::Release, [](LayerSession& s) { s.layer->EndDebugRegion(); },
     [](LayerSession& s) {
         // The set-up's EndDebugRegion on an empty stack leaves the nesting depth non-zero, so
         // Release reports it although no region was ever started. Releasing every default except
         // the Texture2D named 'target' leaves exactly one leak line.
         s.layer->ReleaseComputePSO(s.computePSO);
         s.layer->ReleaseGraphicPSO(s.graphicsPSO);
         s.layer->ReleaseFramebuffer(s.framebuffer);
         s.layer->ReleaseDescriptorHeap(s.heap);
         s.layer->Release();
         // Cleared so that the later Finish does not act on a released layer.
         s.layer = nullptr;
     },
     {"Debug region nesting depth != 0; You have to call RHIRuntime::EndDegugRegion for each "
      "RHIRuntime::StartDegugRegion.",
      "Memory leak detected. Unreleased Texture2D 'target'. All resources should be released before shutdown"}},
    {"DestroyedWithoutRelease", 0, NOTHING,
     [](LayerSession& s) {
         // The layer is destroyed without Release; the destructor's line is the only expected
         // output. Operation 0 because nothing has to be forwarded.
         delete s.layer;
         s.layer = nullptr;
         // The inner runtime is deleted by the row itself, after the layer.
         delete s.inner;
     },
     {"RHI instance is not released. Use RHIRuntime::ReleaseRHI for RHI destructuion."}},
    {"UninitializedLayerDestroyedQuietly", 0, [](LayerSession& s) { s.Restart(false); },
     [](LayerSession& s) {
         // Restart(false) leaves the layer uninitialized. Destroying it then prints nothing, so
         // the not-released report applies only to an initialized layer.
         delete s.layer;
         s.layer = nullptr;
         delete s.inner;
     },
     {}},

    // ---- Recording ----
    {"StartRecordingTwice", Op::StartRecording, Record, [](LayerSession& s) { s.layer->StartRecording(); },
     {"Recording is already in progress."}},
    {"StartRecordingAfterCommandOutsideRecording", Op::StartRecording,
     [](LayerSession& s) { s.layer->Dispatch(s.ValidDispatch()); },
     [](LayerSession& s) { s.layer->StartRecording(); },
     {"Recording is already in progress or wasn'f finished correctly. (current recordint type != None)"}},
    {"StopRecordingNotRecording", Op::StopRecording, NOTHING, [](LayerSession& s) { s.layer->StopRecording(); },
     {"Recording is not in progress. You have to call RHIRuntime::StartRecording to change recording state.",
      "Warning: Recording finished with no commands recorded."}},
    {"StopEmptyRecording", Op::StopRecording, Record, [](LayerSession& s) { s.layer->StopRecording(); },
     {"Warning: Recording finished with no commands recorded."}},
    {"StopRecordingAfterUpload", Op::StopRecording,
     [](LayerSession& s) {
         // An upload counts as a recorded command, so the StopRecording call prints no
         // empty-recording warning.
         g.a = s.MakeBuffer(64, RU::CopyDest);
         s.layer->StartRecording();
         s.layer->UploadBuffer(g.a, g_Data, 4, 0);
     },
     [](LayerSession& s) { s.layer->StopRecording(); }, {}},
    {"StopRecordingAfterOnlyResolvingQuery", Op::StopRecording,
     [](LayerSession& s) {
         // A resolve alone also counts as a recorded command.
         g.queries = s.MakeQueryHeap(4);
         s.layer->StartRecording();
         s.layer->ResolveQuery(g.queries, QueryType::Timestamp, 0, 1, g_Data, 8);
     },
     [](LayerSession& s) { s.layer->StopRecording(); }, {}},
    {"CommandOutsideRecording", Op::Dispatch, NOTHING, [](LayerSession& s) { s.layer->Dispatch(s.ValidDispatch()); },
     {"You have to call RHIRuntime::StartRecording before commands recording."}},

    // ---- Debug regions and frame captures ----
    {"SeventhNestedRegion", Op::StartDebugRegion, [](LayerSession& s) { for (int i = 0; i < 6; ++i) s.layer->StartDebugRegion("r"); },
     [](LayerSession& s) { s.layer->StartDebugRegion("r"); }, {}},
    {"EighthNestedRegion", Op::StartDebugRegion, [](LayerSession& s) { for (int i = 0; i < 7; ++i) s.layer->StartDebugRegion("r"); },
     [](LayerSession& s) { s.layer->StartDebugRegion("r"); }, {"Debug region nesting depth is limited to 7."}},
    {"NullRegionName", Op::StartDebugRegion, NOTHING, [](LayerSession& s) { s.layer->StartDebugRegion(nullptr); },
     {"Input regionName must be a valid pointer to string."}},
    {"EndRegionOnEmptyStack", Op::EndDebugRegion, NOTHING, [](LayerSession& s) { s.layer->EndDebugRegion(); },
     {"Debug region stack is empty. You have to call RHIRuntime::EndDebugRegion for each corresponding "
      "RHIRuntime::StartDebugRegion"}},
    {"StartFrameCaptureTwice", Op::StartFrameCapture, [](LayerSession& s) { s.layer->StartFrameCapture("a"); },
     [](LayerSession& s) { s.layer->StartFrameCapture("b"); },
     {"Frame capture is already started. You shouldn't call RHIRuntime::StartFrameCapture when there's already "
      "capture in progress"}},
    {"StopFrameCaptureNotStarted", Op::StopFrameCapture, NOTHING, [](LayerSession& s) { s.layer->StopFrameCapture(); },
     {"Trying to stop frame capture while it is not in progress. You should only call "
      "StartFrameCapture/StopFrameCapture in pairs."}},

    // ---- Features and timing ----
    {"InvalidFeature", Op::QueryFeatureSupport, NOTHING, [](LayerSession& s) { s.layer->QueryFeatureSupport(static_cast<Feature>(3)); },
     {"feature needs to be valid value"}},
    {"LastValidFeature", Op::QueryFeatureSupport, NOTHING, [](LayerSession& s) { s.layer->QueryFeatureSupport(Feature::UnifiedMemory); },
     {}},
    {"TimestampFrequencyWithoutFeature", Op::GetTimestampFrequency, NOTHING, [](LayerSession& s) { s.layer->GetTimestampFrequency(); },
     {"Timestamp queries require Timestamp feature to be supported."}},
    {"TimestampCalibrationWithoutFeature", Op::GetTimestampCalibration, NOTHING, [](LayerSession& s) { s.layer->GetTimestampCalibration(); },
     {"Timestamp calibration require TimestampCalibration feature to be supported."}},
    {"CPUTimestampWithoutFeature", Op::GetCPUTimestamp, NOTHING, [](LayerSession& s) { s.layer->GetCPUTimestamp(); },
     {"CPU Timestamps require TimestampCalibration feature to be supported."}},
    {"TimingWithFeatures", Op::GetCPUTimestamp,
     [](LayerSession& s) {
         // With the first two feature flags true, and a fresh initialized layer from
         // Restart(true), the frequency, calibration and CPU-timestamp checks all stay silent. The
         // rows above show each one reporting without them.
         s.log.features = {true, true, false};
         s.Restart(true);
     },
     [](LayerSession& s) {
         // Three calls in one row; the row checks that the last one, GetCPUTimestamp, was
         // forwarded.
         s.layer->GetTimestampFrequency();
         s.layer->GetTimestampCalibration();
         s.layer->GetCPUTimestamp();
     },
     {}},

    // ---- Pipelines ----
    {"ComputePSOAllMissing", Op::CompileComputePSO, NOTHING,
     [](LayerSession& s) {
         // A zeroed desc fails all three checks, reported in the order CS, CSSize, debugName.
         ComputePSO* pso = nullptr;
         s.layer->CompileComputePSO(ComputePSODesc{}, &pso);
     },
     {"ComputePSODesc.CS must be valid pointer to shader bytecode source.",
      "ComputePSODesc.CSSize must be greater than 0.", "ComputePSODesc.debugName must be valid pointer to string."}},
    {"GraphicsPSOEveryField", Op::CompileGraphicPSO, NOTHING,
     [](LayerSession& s) {
         // Element 0 has a null name, an out-of-range format and a zero count. Element 1 pairs
         // Float16 with three components. Each fault is reported with its element index.
         static const InputElementDesc elements[2] = {
             {nullptr, 0, static_cast<InputElementFormat>(4), {}, 0, 0},
             {"TEXCOORD", 1, InputElementFormat::Float16, {}, 3, 0},
         };
         // A zeroed desc also has null shaders, zero sizes and null debug names, which account for
         // the VS, PS and debug-name lines around the field checks.
         GraphicsPSODesc desc{};
         desc.depthStencil.depthComparison = static_cast<ComparisonFunc>(6);
         // Two elements exceed the allowed maximum of 1, yet both elements are still validated one
         // by one.
         desc.inputLayout.inputElementsCount = 2;
         desc.inputLayout.inputElements = elements;
         // Cast values outside each enum's range; each yields its own "Invalid ... value" line.
         desc.rasterizer.cullMode = static_cast<CullMode>(3);
         desc.topology = static_cast<PrimitiveTopology>(1);
         GraphicsPSO* pso = nullptr;
         s.layer->CompileGraphicPSO(desc, &pso);
     },
     {"GraphicsPSODesc.VS must be valid pointer to shader bytecode source.",
      "GraphicsPSODesc.VSSize must be greater than 0.",
      "GraphicsPSODesc.PS must be valid pointer to shader bytecode source.",
      "GraphicsPSODesc.PSSize must be greater than 0.",
      "Invalid GraphicsPSODesc.depthStencil.depthComparison value.",
      "GraphicsPSODesc.inputLayout.inputElementsCount is greater that max allowed value. Max allowed: 1",
      "GraphicsPSODesc.inputLayout.inputElements[0].d3dSemanticName must be valid pointer to string.",
      "Invalid GraphicsPSODesc.inputLayout.inputElements[0].format value.",
      "GraphicsPSODesc.inputLayout.inputElements[0].elementCount must be greater than 0.",
      "GraphicsPSODesc.inputLayout.inputElements[1].elementCount mustn't be 3 when "
      "GraphicsPSODesc.inputLayout.inputElements[1].format is InputElementFormat::Float16 or "
      "InputElementFormat::Uint16",
      "Invalid GraphicsPSODesc.rasterizer.cullMode value.", "Invalid GraphicsPSODesc.topology value.",
      "GraphicsPSODesc.VSDebugName must be valid pointer to string.",
      "GraphicsPSODesc.PSDebugName must be valid pointer to string.",
      "GraphicsPSODesc.PSODebugName must be valid pointer to string."}},
    {"GraphicsPSOTooManyComponents", Op::CompileGraphicPSO, NOTHING,
     [](LayerSession& s) {
         // Five components exceed the limit of 4. It is the only fault in an otherwise valid desc.
         static const InputElementDesc element = {"POSITION", 0, InputElementFormat::Uint32, {}, 5, 0};
         GraphicsPSODesc desc = LayerSession::ValidGraphicsPSODesc();
         desc.inputLayout.inputElements = &element;
         GraphicsPSO* pso = nullptr;
         s.layer->CompileGraphicPSO(desc, &pso);
     },
     {"GraphicsPSODesc.inputLayout.inputElements[0].elementCount must be less or equal 4."}},
    {"GraphicsPSONullInputElements", Op::CompileGraphicPSO, NOTHING,
     [](LayerSession& s) {
         // The valid desc keeps a count above 0, so a null array must be reported.
         GraphicsPSODesc desc = LayerSession::ValidGraphicsPSODesc();
         desc.inputLayout.inputElements = nullptr;
         GraphicsPSO* pso = nullptr;
         s.layer->CompileGraphicPSO(desc, &pso);
     },
     {"GraphicsPSODesc.inputLayout.inputElements must be valid pointer to InputElementDesc array if "
      "GraphicsPSODesc.inputLayout.inputElementsCount > 0."}},
    {"ReleaseNullComputePSO", Op::ReleaseComputePSO, NOTHING, [](LayerSession& s) { s.layer->ReleaseComputePSO(nullptr); },
     {"Input pso must be valid pointer to ComputePSO object."}},
    {"ReleaseNullGraphicsPSO", Op::ReleaseGraphicPSO, NOTHING, [](LayerSession& s) { s.layer->ReleaseGraphicPSO(nullptr); },
     {"Input pso must be valid pointer to GraphicsPSO object."}},
    {"ReleaseComputePSOTwice", Op::ReleaseComputePSO, [](LayerSession& s) { s.layer->ReleaseComputePSO(s.computePSO); },
     [](LayerSession& s) { s.layer->ReleaseComputePSO(s.computePSO); },
     {"Input pso is unknown: it is not a live ComputePSO object of this RHI instance."}},

    // ---- Registration and creation ----
    {"RegisterBufferWithoutHandleOrName", Op::RegisterBuffer, NOTHING,
     [](LayerSession& s) {
         // Both faults are reported, the handle before the name.
         Buffer* buffer = nullptr;
         s.layer->RegisterBuffer(0, nullptr, &buffer);
     },
     {"Input resourceHandle must be greater that 0", "Input name must be valid pointer to string."}},
    {"RegisterTexture2DWithoutHandle", Op::RegisterTexture2D, NOTHING,
     [](LayerSession& s) {
         // Handle 0 is rejected even with a valid name.
         Texture2D* texture = nullptr;
         s.layer->RegisterTexture2D(0, "t", &texture);
     },
     {"Input resourceHandle must be greater that 0"}},
    {"RegisterTexture3DWithoutName", Op::RegisterTexture3D, NOTHING,
     [](LayerSession& s) {
         // A non-zero handle with a null name gives only the name line.
         Texture3D* texture = nullptr;
         s.layer->RegisterTexture3D(7, nullptr, &texture);
     },
     {"Input name must be valid pointer to string."}},
    {"CreateBufferNullNameZeroSizeReadbackUsage", Op::CreateBuffer, NOTHING,
     [](LayerSession& s) { s.MakeBuffer(0, RU::CopyDest | RU::CopySource, RHT::Readback, 0, nullptr); },
     {"Input name must be valid pointer to string.", "Input size must be greater than 0.",
      "usage must include ResourceUsage::CopyDest if heapType is ResourceHeapType::Readback."}},
    {"CreateBufferInvalidHeapTypeAndUsage", Op::CreateBuffer, NOTHING,
     [](LayerSession& s) { s.MakeBuffer(16, static_cast<RU>(4096), static_cast<RHT>(3)); },
     {"Invalid heapType value.", "Invalid usage value."}},
    {"CreateUploadBufferWithStride", Op::CreateBuffer, NOTHING,
     [](LayerSession& s) { s.MakeBuffer(16, RU::CopySource | RU::CopyDest, RHT::Upload, 4); },
     {"Input structuredStride must be 0 if heapType is not ResourceHeapType::Default.",
      "usage must include ResourceUsage::CopySource if heapType is ResourceHeapType::Upload."}},
    {"CreateConstantBufferWithOtherUsage", Op::CreateBuffer, NOTHING,
     [](LayerSession& s) { s.MakeBuffer(16, RU::ConstantBuffer | RU::ShaderResource); },
     {"if usage includes ResourceUsage::ConstantBuffer its value restricted to combination of: "
      "ResourceUsage::ConstantBuffer | ResourceUsage::CopyDest"}},
    {"CreateConstantBufferAllowedUsage", Op::CreateBuffer, NOTHING,
     [](LayerSession& s) { s.MakeBuffer(16, RU::ConstantBuffer | RU::CopyDest); }, {}},
    {"CreateTexture2DAllZero", Op::CreateTexture2D, NOTHING,
     [](LayerSession& s) {
         // Zero width, height and mip count plus no usage give four lines, one per argument, in
         // argument order.
         Texture2D* texture = nullptr;
         s.layer->CreateTexture2D(0, 0, 0, TextureFormat::RGBA8Unorm, RU::None, "t", &texture);
     },
     {"Input width must be greater than 0.", "Input height must be greater than 0.",
      "Input mipLevels must be greater than 0.", "usage must include at least one flag."}},
    {"CreateTexture3DAllZero", Op::CreateTexture3D, NOTHING,
     [](LayerSession& s) {
         // The same checks as for 2D, with depth reported between height and mipLevels.
         Texture3D* texture = nullptr;
         s.layer->CreateTexture3D(0, 0, 0, 0, TextureFormat::R32Float, RU::None, "t", &texture);
     },
     {"Input width must be greater than 0.", "Input height must be greater than 0.",
      "Input depth must be greater than 0.", "Input mipLevels must be greater than 0.",
      "usage must include at least one flag."}},
    {"CreateSamplerInvalid", Op::CreateSampler, NOTHING,
     [](LayerSession& s) {
         // Out-of-range address mode and filter, and a zero location count. The null locations
         // pointer adds no line of its own when the count is 0.
         Sampler* sampler = nullptr;
         s.layer->CreateSampler(static_cast<SamplerAddressMode>(2), static_cast<SamplerFilter>(3), 0, nullptr, nullptr,
                                &sampler);
     },
     {"Input name must be valid pointer to string.", "Invalid addressMode value.", "Invalid filter value.",
      "Input descriptorLocationsCount must be greater that 0."}},

    // ---- Releases: null, twice, foreign, wrong kind ----
    {"ReleaseNullBuffer", Op::ReleaseBuffer, NOTHING, [](LayerSession& s) { s.layer->ReleaseBuffer(nullptr); },
     {"Input buffer must be a valid pointer to Buffer object."}},
    {"ReleaseNullTexture2D", Op::ReleaseTexture2D, NOTHING, [](LayerSession& s) { s.layer->ReleaseTexture2D(nullptr); },
     {"Input buffer must be a valid pointer to Texture2D object."}},
    {"ReleaseNullTexture3D", Op::ReleaseTexture3D, NOTHING, [](LayerSession& s) { s.layer->ReleaseTexture3D(nullptr); },
     {"Input buffer must be a valid pointer to Texture3D object."}},
    {"ReleaseNullSampler", Op::ReleaseSampler, NOTHING, [](LayerSession& s) { s.layer->ReleaseSampler(nullptr); },
     {"Input buffer must be a valid pointer to Sampler object."}},
    {"ReleaseNullDescriptorHeap", Op::ReleaseDescriptorHeap, NOTHING, [](LayerSession& s) { s.layer->ReleaseDescriptorHeap(nullptr); },
     {"Input heap must be a valid pointer to DescriptorHeap object."}},
    {"ReleaseNullQueryHeap", Op::ReleaseQueryHeap, NOTHING, [](LayerSession& s) { s.layer->ReleaseQueryHeap(nullptr); },
     {"Input heap must be a valid pointer to QueryHeap object."}},
    {"ReleaseNullFramebuffer", Op::ReleaseFramebuffer, NOTHING, [](LayerSession& s) { s.layer->ReleaseFramebuffer(nullptr); },
     {"Input framebuffer must be a valid pointer to Framebuffer object."}},
    {"ReleaseBufferTwice", Op::ReleaseBuffer,
     [](LayerSession& s) {
         // Released during set-up, so the second release finds no live record and is reported as
         // unknown. It must still be forwarded.
         g.a = s.MakeBuffer(16, RU::CopyDest);
         s.layer->ReleaseBuffer(g.a);
     },
     [](LayerSession& s) { s.layer->ReleaseBuffer(g.a); },
     {"Input buffer is unknown: it is not a live Buffer object of this RHI instance."}},
    {"ReleaseForeignTexture3D", Op::ReleaseTexture3D, NOTHING, [](LayerSession& s) { s.layer->ReleaseTexture3D(Foreign<Texture3D>(1)); },
     {"Input texture is unknown: it is not a live Texture3D object of this RHI instance."}},
    {"ReleaseDescriptorHeapAsBuffer", Op::ReleaseBuffer, NOTHING,
     [](LayerSession& s) { s.layer->ReleaseBuffer(reinterpret_cast<Buffer*>(s.heap)); },
     {"Input buffer is unknown: it is not a live Buffer object of this RHI instance."}},
    {"HeapSurvivesBeingReleasedAsBuffer", Op::ReleaseDescriptorHeap,
     [](LayerSession& s) { s.layer->ReleaseBuffer(reinterpret_cast<Buffer*>(s.heap)); },
     [](LayerSession& s) { s.layer->ReleaseDescriptorHeap(s.heap); }, {}},
    {"ReleaseSamplerTwice", Op::ReleaseSampler,
     [](LayerSession& s) {
         // The released sampler is stored in g.a only as a slot; the call casts it back to
         // Sampler*.
         Sampler* sampler = nullptr;
         s.layer->CreateSampler(SamplerAddressMode::Clamp, SamplerFilter::Linear, 1, &s.location, "s", &sampler);
         s.layer->ReleaseSampler(sampler);
         g.a = reinterpret_cast<Buffer*>(sampler);
     },
     [](LayerSession& s) { s.layer->ReleaseSampler(reinterpret_cast<Sampler*>(g.a)); },
     {"Input sampler is unknown: it is not a live Sampler object of this RHI instance."}},

    // ---- Descriptor heaps, query heaps, framebuffers ----
    {"CreateDescriptorHeapNullName", Op::CreateDescriptorHeap, NOTHING,
     [](LayerSession& s) {
         // Only the name is wrong; a zeroed DescriptorHeapDesc is accepted.
         DescriptorHeap* heap = nullptr;
         s.layer->CreateDescriptorHeap(DescriptorHeapType::CBVSRVUAV, DescriptorHeapDesc{}, nullptr, &heap);
     },
     {"Input name must be a valid pointer to string."}},
    {"CreateDescriptorHeapNullSets", Op::CreateDescriptorHeap, NOTHING,
     [](LayerSession& s) {
         // Two sets are claimed with no array to read them from.
         DescriptorHeap* heap = nullptr;
         s.layer->CreateDescriptorHeap(DescriptorHeapType::CBVSRVUAV, DescriptorHeapDesc{2, nullptr}, "h", &heap);
     },
     {"Input desc.descriptorSets must be a valid pointer to DescriptorSetDesc array if "
      "desc.descriptorSetsCount > 0."}},
    {"CreateDescriptorHeapNullBindings", Op::CreateDescriptorHeap, NOTHING,
     [](LayerSession& s) {
         // Set 0 supplies its one binding. Set 1 claims three bindings with a null array, so only
         // index 1 is reported.
         static const DescriptorBinding binding = {0, DescriptorType::CBV, {}};
         const DescriptorSetDesc sets[2] = {{1, &binding}, {3, nullptr}};
         DescriptorHeap* heap = nullptr;
         s.layer->CreateDescriptorHeap(DescriptorHeapType::CBVSRVUAV, DescriptorHeapDesc{2, sets}, "h", &heap);
     },
     {"Input desc.descriptorSets[1].bindings must be a valid pointer to DescriptorBinding array if "
      "desc.descriptorSets[1].bindingsCount > 0."}},
    {"CloneUnknownDescriptorHeap", Op::CloneDescriptorHeap, NOTHING,
     [](LayerSession& s) {
         // A source the layer never created is reported as unknown, and the clone is still
         // forwarded.
         DescriptorHeap* heap = nullptr;
         s.layer->CloneDescriptorHeap(Foreign<DescriptorHeap>(2), "clone", &heap);
     },
     {"Input source is unknown: it is not a live DescriptorHeap object of this RHI instance."}},
    {"CloneNullDescriptorHeap", Op::CloneDescriptorHeap, NOTHING,
     [](LayerSession& s) {
         // A null source gets the same unknown-heap line, not a separate null-pointer line.
         DescriptorHeap* heap = nullptr;
         s.layer->CloneDescriptorHeap(nullptr, "clone", &heap);
     },
     {"Input source is unknown: it is not a live DescriptorHeap object of this RHI instance."}},
    {"CloneKeepsSetSizes", Op::InitializeCBV,
     [](LayerSession& s) {
         // The clone inherits the source heap's layout. With this session's default heap, set 0
         // accepts offset 5 but not 6, set 1 accepts 0 but not 1, and set 2 does not exist.
         g.a = s.MakeBuffer(256, RU::ConstantBuffer | RU::CopyDest);
         s.layer->CloneDescriptorHeap(s.heap, "clone", &g.heap);
     },
     [](LayerSession& s) {
         // DescriptorLocation is {descriptorSet, offsetInSet, heap}; entries 1 to 3 break the
         // inherited sizes, entry 0 does not.
         const DescriptorLocation locations[] = {{0, 5, g.heap}, {0, 6, g.heap}, {1, 1, g.heap}, {2, 0, g.heap}};
         s.layer->InitializeCBV(g.a, 4, locations);
     },
     {"descriptorLocations[1].offsetInSet must be less than descriptor set size.",
      "descriptorLocations[2].offsetInSet must be less than descriptor set size.",
      "descriptorLocations[3].descriptorSet must be valid heap set index."}},
    {"CloneOfUnknownHeapHasUncheckedLayout", Op::InitializeCBV,
     [](LayerSession& s) {
         // The source is unknown, so the clone is tracked as live but carries no layout to check
         // against.
         g.a = s.MakeBuffer(256, RU::ConstantBuffer | RU::CopyDest);
         s.layer->CloneDescriptorHeap(Foreign<DescriptorHeap>(3), "clone", &g.heap);
     },
     [](LayerSession& s) {
         // Set 9, offset 9 would fail on a known layout; here it passes silently.
         const DescriptorLocation location = {9, 9, g.heap};
         s.layer->InitializeCBV(g.a, 1, &location);
     },
     {}},
    {"CreateQueryHeapInvalid", Op::CreateQueryHeap, NOTHING,
     [](LayerSession& s) {
         // A null name, a zero count and an out-of-range type are reported in that order.
         QueryHeap* heap = nullptr;
         s.layer->CreateQueryHeap(static_cast<QueryHeapType>(1), 0, nullptr, &heap);
     },
     {"Input name must be a valid pointer to string.", "queryCount must be larger than 0.",
      "heapType must be valid QueryHeapType."}},
    {"CreateFramebufferInvalid", Op::CreateFramebuffer, NOTHING,
     [](LayerSession& s) {
         // Two targets, no target array and no name; each fault gets its own line.
         Framebuffer* framebuffer = nullptr;
         s.layer->CreateFramebuffer(2, nullptr, nullptr, nullptr, &framebuffer);
     },
     {"Input name must be valid pointer to string.", "Input renderTargetsCount must be less than 1.",
      "Input renderTargets must be a valid pointer to Texture2D array."}},

    // ---- Descriptor locations ----
    {"LocationsArrayMissing", Op::InitializeCBV, [](LayerSession& s) { g.a = s.MakeBuffer(256, RU::ConstantBuffer | RU::CopyDest); },
     [](LayerSession& s) { s.layer->InitializeCBV(g.a, 2, nullptr); },
     {"Input descriptorLocations must be valid pointer to DescriptorLocation array."}},
    {"LocationsEachChecked", Op::InitializeCBV, [](LayerSession& s) { g.a = s.MakeBuffer(256, RU::ConstantBuffer | RU::CopyDest); },
     [](LayerSession& s) {
         // Seven entries against the default heap: 0 has a null heap, 1 names set 2, 2 uses offset
         // 6 in set 0, 3 is fine, 4 is an unknown heap, 5 is fine, 6 uses offset 1 in set 1. Only
         // the faulty indices appear.
         const DescriptorLocation locations[] = {
             {0, 0, nullptr}, {2, 0, s.heap}, {0, 6, s.heap}, {0, 5, s.heap}, {0, 0, Foreign<DescriptorHeap>(4)},
             {1, 0, s.heap}, {1, 1, s.heap},
         };
         s.layer->InitializeCBV(g.a, 7, locations);
     },
     {"descriptorLocations[0].heap must be a valid pointer to DescriptorHeap object.",
      "descriptorLocations[1].descriptorSet must be valid heap set index.",
      "descriptorLocations[2].offsetInSet must be less than descriptor set size.",
      "Input descriptorLocations[4].heap is unknown: it is not a live DescriptorHeap object of this RHI instance.",
      "descriptorLocations[6].offsetInSet must be less than descriptor set size."}},
    {"LocationOnReleasedHeap", Op::InitializeCBV,
     [](LayerSession& s) {
         // The heap is released before use, so the location's heap no longer counts as live.
         g.a = s.MakeBuffer(256, RU::ConstantBuffer | RU::CopyDest);
         g.heap = s.MakeHeap({{0}});
         s.layer->ReleaseDescriptorHeap(g.heap);
     },
     [](LayerSession& s) {
         const DescriptorLocation location = {0, 0, g.heap};
         s.layer->InitializeCBV(g.a, 1, &location);
     },
     {"Input descriptorLocations[0].heap is unknown: it is not a live DescriptorHeap object of this RHI instance."}},

    // ---- Views ----
    {"TextureSRVNullWithoutLocations", Op::InitializeSRV_T2D, NOTHING,
     [](LayerSession& s) { s.layer->InitializeSRV(static_cast<Texture2D*>(nullptr), 0, nullptr); },
     {"Input texture must be a valid pointer to Texture2D object.",
      "Input descriptorLocationsCount must be greater that 0."}},
    {"Texture3DUAVNull", Op::InitializeUAV_T3D, NOTHING,
     [](LayerSession& s) { s.layer->InitializeUAV(static_cast<Texture3D*>(nullptr), 1, &s.location); },
     {"Input texture must be a valid pointer to Texture3D object."}},
    {"Texture3DSRVTwice", Op::InitializeSRV_T3D,
     [](LayerSession& s) {
         // The UAV on the same texture does not block views; only the repeated SRV is reported.
         g.texture3D = s.MakeTexture3D();
         s.layer->InitializeSRV(g.texture3D, 1, &s.location);
         s.layer->InitializeUAV(g.texture3D, 1, &s.location);
     },
     [](LayerSession& s) { s.layer->InitializeSRV(g.texture3D, 1, &s.location); }, {"SRV is already initialized."}},
    {"Texture2DUAVTwice", Op::InitializeUAV_T2D,
     [](LayerSession& s) {
         // The same rule for UAVs: a second UAV on one Texture2D is reported.
         g.texture2D = s.MakeTexture2D();
         s.layer->InitializeUAV(g.texture2D, 1, &s.location);
     },
     [](LayerSession& s) { s.layer->InitializeUAV(g.texture2D, 1, &s.location); }, {"UAV is already initialized."}},
    {"Texture2DViewOfTexture3D", Op::InitializeSRV_T2D, [](LayerSession& s) { g.texture3D = s.MakeTexture3D(); },
     [](LayerSession& s) { s.layer->InitializeSRV(reinterpret_cast<Texture2D*>(g.texture3D), 1, &s.location); },
     {"Input texture is unknown: it is not a live Texture2D object of this RHI instance."}},
    {"BufferSRVNullInvalidType", Op::InitializeSRV_B, NOTHING,
     [](LayerSession& s) { s.layer->InitializeSRV(static_cast<Buffer*>(nullptr), BufferViewDesc{}, 1, &s.location); },
     {"Input buffer must be a valid pointer to Buffer object.", "Buffer must be of type Structured or Raw"}},
    {"BufferUAVInvalidTypeIsNotReported", Op::InitializeUAV_B,
     [](LayerSession& s) { g.a = s.MakeBuffer(64, RU::UnorderedAccess); },
     [](LayerSession& s) { s.layer->InitializeUAV(g.a, BufferViewDesc{}, 1, &s.location); }, {}},
    {"BufferSRVWithoutShaderResource", Op::InitializeSRV_B, [](LayerSession& s) { g.a = s.MakeBuffer(64, RU::UnorderedAccess); },
     [](LayerSession& s) { s.layer->InitializeSRV(g.a, Formatted(), 1, &s.location); },
     {"Input Buffer object must be created with ResourceUsage::ShaderResource to initialize SRV"}},
    {"BufferUAVWithoutUnorderedAccess", Op::InitializeUAV_B, [](LayerSession& s) { g.a = s.MakeBuffer(64, RU::ShaderResource); },
     [](LayerSession& s) { s.layer->InitializeUAV(g.a, Formatted(), 1, &s.location); },
     {"Input Buffer object must be created with ResourceUsage::UnorderedAccess to initialize UAV"}},
    {"StructuredSRVAfterFormattedSRV", Op::InitializeSRV_B,
     [](LayerSession& s) {
         // A formatted SRV excludes a later structured SRV on the same buffer; the next three rows
         // cover the other orders and view kinds.
         g.a = s.MakeBuffer(64, RU::ShaderResource);
         s.layer->InitializeSRV(g.a, Formatted(), 1, &s.location);
     },
     [](LayerSession& s) { s.layer->InitializeSRV(g.a, Structured(0), 1, &s.location); },
     {"UINTSRV is already initialized on this buffer. Initializing SRV is prohibited."}},
    {"StructuredUAVAfterFormattedUAV", Op::InitializeUAV_B,
     [](LayerSession& s) {
         // The same exclusion for UAVs.
         g.a = s.MakeBuffer(64, RU::UnorderedAccess);
         s.layer->InitializeUAV(g.a, Formatted(), 1, &s.location);
     },
     [](LayerSession& s) { s.layer->InitializeUAV(g.a, Structured(0), 1, &s.location); },
     {"UINTUAV is already initialized on this buffer. Initializing UAV is prohibited."}},
    {"FormattedSRVAfterStructuredSRV", Op::InitializeSRV_B,
     [](LayerSession& s) {
         // The reverse order: after a structured SRV, a formatted SRV is refused.
         g.a = s.MakeBuffer(64, RU::ShaderResource);
         s.layer->InitializeSRV(g.a, Structured(0), 1, &s.location);
     },
     [](LayerSession& s) { s.layer->InitializeSRV(g.a, Formatted(), 1, &s.location); },
     {"SRV is already initialized on this buffer. Initializing UINTSRV is prohibited."}},
    {"FormattedUAVAfterStructuredUAV", Op::InitializeUAV_B,
     [](LayerSession& s) {
         // The reverse order for UAVs.
         g.a = s.MakeBuffer(64, RU::UnorderedAccess);
         s.layer->InitializeUAV(g.a, Structured(0), 1, &s.location);
     },
     [](LayerSession& s) { s.layer->InitializeUAV(g.a, Formatted(), 1, &s.location); },
     {"UAV is already initialized on this buffer. Initializing UINTUAV is prohibited."}},
    {"FormattedUAVOnStructuredBuffer", Op::InitializeUAV_B, [](LayerSession& s) { g.a = s.MakeBuffer(64, RU::UnorderedAccess, RHT::Default, 4); },
     [](LayerSession& s) { s.layer->InitializeUAV(g.a, Formatted(), 1, &s.location); },
     {"Input Buffer object structured stride must be 0."}},
    {"StructuredSRVStrideMismatch", Op::InitializeSRV_B, [](LayerSession& s) { g.a = s.MakeBuffer(64, RU::ShaderResource, RHT::Default, 4); },
     [](LayerSession& s) { s.layer->InitializeSRV(g.a, Structured(8), 1, &s.location); },
     {"Input structuredStride must match input Buffer object stride specified on its creation."}},
    {"RegisteredBufferFirstViewSetsStride", Op::InitializeSRV_B,
     [](LayerSession& s) { s.layer->RegisterBuffer(42, "host", &g.a); },
     [](LayerSession& s) { s.layer->InitializeSRV(g.a, Structured(4), 1, &s.location); }, {}},
    {"RegisteredBufferLaterViewMustMatchStride", Op::InitializeUAV_B,
     [](LayerSession& s) {
         // A registered buffer has no stride from creation, so its first structured view, stride
         // 4, fixes it. The later stride-8 UAV mismatches even though it is a different view kind.
         s.layer->RegisterBuffer(42, "host", &g.a);
         s.layer->InitializeSRV(g.a, Structured(4), 1, &s.location);
     },
     [](LayerSession& s) { s.layer->InitializeUAV(g.a, Structured(8), 1, &s.location); },
     {"Input structuredStride must match input Buffer object stride specified on its creation."}},
    {"UnknownBufferView", Op::InitializeUAV_B, NOTHING,
     [](LayerSession& s) { s.layer->InitializeUAV(Foreign<Buffer>(5), Structured(4), 0, nullptr); },
     {"Input buffer is unknown: it is not a live Buffer object of this RHI instance.",
      "Input descriptorLocationsCount must be greater that 0."}},
    {"CBVNullBuffer", Op::InitializeCBV, NOTHING, [](LayerSession& s) { s.layer->InitializeCBV(nullptr, 1, &s.location); },
     {"Input buffer must be a valid pointer to Buffer object."}},
    {"CBVWithoutConstantBufferUsage", Op::InitializeCBV, [](LayerSession& s) { g.a = s.MakeBuffer(64, RU::ShaderResource); },
     [](LayerSession& s) { s.layer->InitializeCBV(g.a, 1, &s.location); },
     {"Input Buffer object must be created with ResourceUsage::ConstantBuffer to initialize CBV"}},

    // ---- Uploads ----
    {"UploadNothing", Op::UploadBuffer, Record, [](LayerSession& s) { s.layer->UploadBuffer(nullptr, nullptr, 0, 0); },
     {"Input buffer must be a valid pointer to Buffer object.",
      "Input data must be a valid pointer to allocated memory of input size.", "Input size must be greater than 0."}},
    {"Upload2047Bytes", Op::UploadBuffer,
     [](LayerSession& s) {
         // 2047 bytes passes; the next row shows 2048 is the first size UploadBuffer rejects.
         Record(s);
         g.a = s.MakeBuffer(4096, RU::CopyDest);
     },
     [](LayerSession& s) { s.layer->UploadBuffer(g.a, g_Data, 2047, 0); }, {}},
    {"Upload2048Bytes", Op::UploadBuffer,
     [](LayerSession& s) {
         // Exactly 2048 is rejected, so the limit is strictly below 2048.
         Record(s);
         g.a = s.MakeBuffer(4096, RU::CopyDest);
     },
     [](LayerSession& s) { s.layer->UploadBuffer(g.a, g_Data, 2048, 0); }, {"Input size must be less than 2048."}},
    {"UploadSlow2048Bytes", Op::UploadBufferSlow,
     [](LayerSession& s) {
         // UploadBufferSlow has no such limit, and 2048 bytes passes.
         Record(s);
         g.a = s.MakeBuffer(4096, RU::CopyDest);
     },
     [](LayerSession& s) { s.layer->UploadBufferSlow(g.a, g_Data, 2048, 0); }, {}},
    {"UploadWithoutCopyDest", Op::UploadBuffer,
     [](LayerSession& s) {
         // The buffer lacks CopyDest, which is the only fault.
         Record(s);
         g.a = s.MakeBuffer(64, RU::ShaderResource);
     },
     [](LayerSession& s) { s.layer->UploadBuffer(g.a, g_Data, 4, 0); },
     {"Input Buffer object must be created with ResourceUsage::CopyDest flag."}},
    {"UploadPastEnd", Op::UploadBuffer,
     [](LayerSession& s) {
         // 60 + 8 = 68 exceeds 64 bytes, while offset 60 alone is in range, so only the range line
         // appears.
         Record(s);
         g.a = s.MakeBuffer(64, RU::CopyDest);
     },
     [](LayerSession& s) { s.layer->UploadBuffer(g.a, g_Data, 8, 60); },
     {"Input offset + input size must be less or equal buffer size."}},
    {"UploadAtEnd", Op::UploadBufferSlow,
     [](LayerSession& s) {
         // Offset 64 equals the size: 64 + 1 = 65 fails the range check, and 64 < 64 fails the
         // offset check.
         Record(s);
         g.a = s.MakeBuffer(64, RU::CopyDest);
     },
     [](LayerSession& s) { s.layer->UploadBufferSlow(g.a, g_Data, 1, 64); },
     {"Input offset + input size must be less or equal buffer size.", "Input offset must be less than buffer size."}},
    {"UploadRangeThatWrapsIn32Bits", Op::UploadBufferSlow,
     [](LayerSession& s) {
         // In 32 bits 0xFFFFFFFF + 2 would wrap to 1 and look in range; the range is still
         // reported, so the sum does not wrap there.
         Record(s);
         g.a = s.MakeBuffer(64, RU::CopyDest);
     },
     [](LayerSession& s) { s.layer->UploadBufferSlow(g.a, g_Data, 2, 0xFFFFFFFFu); },
     {"Input offset + input size must be less or equal buffer size.", "Input offset must be less than buffer size."}},
    {"UploadIntoBufferAbove4GiB", Op::UploadBufferSlow,
     [](LayerSession& s) {
         // The buffer is 2^32 + 16 bytes and 0xFFFFFFF0 + 16 = 2^32, which fits. The check must
         // keep the full 64-bit size, or this valid upload would be reported.
         Record(s);
         g.a = s.MakeBuffer((uint64_t{1} << 32) + 16, RU::CopyDest);
     },
     [](LayerSession& s) { s.layer->UploadBufferSlow(g.a, g_Data, 16, 0xFFFFFFF0u); }, {}},
    {"UploadTextureNothing", Op::UploadTextureSlow, Record,
     [](LayerSession& s) { s.layer->UploadTextureSlow(nullptr, UploadData{}); },
     {"Input texture must be a valid pointer to Texture3D object.",
      "Input uploadData.data must be a valid pointer to allocated memory of uploadData.dataSize.",
      "Input uploadData.dataSize must be greater than 0.", "Input uploadData.dimensionX must be greater than 0.",
      "Input uploadData.dimensionY must be greater than 0.", "Input uploadData.dimensionZ must be greater than 0.",
      "Input uploadData.rowPitch must be greater than 0."}},

    // ---- Read-backs ----
    {"ReadNothing", Op::GetBufferData, NOTHING, [](LayerSession& s) { s.layer->GetBufferData(nullptr, nullptr, 0, 0); },
     {"Input buffer must be a valid pointer to Buffer object.",
      "Input destination must be a valid pointer to allocated memory of input size.",
      "Input size must be greater than 0."}},
    {"ReadFromDefaultHeap", Op::GetBufferData, [](LayerSession& s) { g.a = s.MakeBuffer(64, RU::CopySource); },
     [](LayerSession& s) { s.layer->GetBufferData(g.a, g_Data, 4, 0); },
     {"Input Buffer object must be created with ResourceHeapType::Readback heap type."}},
    {"ReadRangeThatWrapsIn64Bits", Op::GetBufferData, [](LayerSession& s) { g.a = s.MakeBuffer(64, RU::CopyDest, RHT::Readback); },
     [](LayerSession& s) { s.layer->GetBufferData(g.a, g_Data, UINT64_MAX, 8); },
     {"Input offset + input size must be less or equal buffer size."}},
    {"ReadPastEnd", Op::GetBufferData, [](LayerSession& s) { g.a = s.MakeBuffer(64, RU::CopyDest, RHT::Readback); },
     [](LayerSession& s) { s.layer->GetBufferData(g.a, g_Data, 4, 64); },
     {"Input offset + input size must be less or equal buffer size.", "Input offset must be less than buffer size."}},
    {"ReadImmediatelyWithoutCopySource", Op::GetBufferDataImmediately, [](LayerSession& s) { g.a = s.MakeBuffer(64, RU::CopyDest, RHT::Readback); },
     [](LayerSession& s) { s.layer->GetBufferDataImmediately(g.a, g_Data, 4, 0); },
     {"Input Buffer object must be created with ResourceUsage::CopySource flag."}},
    {"ReadImmediatelyReleasedBuffer", Op::GetBufferDataImmediately,
     [](LayerSession& s) {
         // Released first, so only the unknown-buffer line appears, without the usage or heap-type
         // lines the next rows check.
         g.a = s.MakeBuffer(64, RU::CopySource);
         s.layer->ReleaseBuffer(g.a);
     },
     [](LayerSession& s) { s.layer->GetBufferDataImmediately(g.a, g_Data, 4, 0); },
     {"Input buffer is unknown: it is not a live Buffer object of this RHI instance."}},

    // ---- Dispatches ----
    {"DispatchValid", Op::Dispatch, Record, [](LayerSession& s) { s.layer->Dispatch(s.ValidDispatch()); }, {}},
    {"DispatchEmpty", Op::Dispatch, Record, [](LayerSession& s) { s.layer->Dispatch(DispatchDesc{}); },
     {"Input desc.heap must be a valid pointer to DescriptorHeap object.",
      "Input desc.pso must be a valid pointer to ComputePSO object.",
      "Input desc.dimensions.groupCountX must be greater than 0",
      "Input desc.dimensions.groupCountY must be greater than 0",
      "Input desc.dimensions.groupCountZ must be greater than 0",
      "Input desc.heap must be a valid pointer to DescriptorHeap object."}},
    {"DispatchBindingCounts", Op::Dispatch, Record,
     [](LayerSession& s) {
         // Each count is checked against its limit and each array against null. Nine CBVs without
         // an array give two lines, nine UAVs give two lines, and two samplers with an array give
         // one.
         static Buffer* const cbvs[1] = {};
         static Sampler* const samplers[1] = {};
         DispatchDesc desc = s.ValidDispatch();
         desc.CBVsCount = 9;
         desc.SRVsCount = 0;
         desc.SRVs = reinterpret_cast<Resource* const*>(cbvs);
         desc.UAVsCount = 9;
         // The limit for samplers is 1, so 2 is reported even with a non-null array.
         desc.samplersCount = 2;
         desc.samplers = samplers;
         s.layer->Dispatch(desc);
     },
     {"Input desc.CBVsCount must be less or equal 8.",
      "Input desc.CBVs must be a valid pointer to Buffer objects if desc.CBVsCount > 0.",
      "Input desc.SRVs must be a valid pointer to Resource objects if desc.SRVsCount > 0.",
      "Input desc.UAVsCount must be less or equal 8.",
      "Input desc.UAVs must be a valid pointer to Resource objects if desc.UAVsCount > 0.",
      "Input desc.samplersCount must be less or equal 1."}},
    {"DispatchSRVCountAndSamplersMismatch", Op::Dispatch, Record,
     [](LayerSession& s) {
         // Nine SRVs give both the limit and the missing-array lines. One sampler with no array
         // gives only the array line.
         DispatchDesc desc = s.ValidDispatch();
         desc.SRVsCount = 9;
         desc.samplersCount = 1;
         s.layer->Dispatch(desc);
     },
     {"Input desc.SRVsCount must be less or equal 8.",
      "Input desc.SRVs must be a valid pointer to Resource objects if desc.SRVsCount > 0.",
      "Input desc.samplers must be a valid pointer to Sampler objects if desc.samplersCount > 0."}},
    {"DispatchIndirectNullArguments", Op::DispatchIndirect, Record,
     [](LayerSession& s) {
         // With heap and pso set, only the missing arguments buffer is reported. No size or offset
         // check runs without a buffer.
         DispatchIndirectDesc desc{};
         desc.heap = s.heap;
         desc.pso = s.computePSO;
         s.layer->DispatchIndirect(desc);
     },
     {"Input desc.indirectArgumentsBuffer must be a valid pointer to Buffer object."}},
    {"DispatchIndirect12ByteBufferOffset0", Op::DispatchIndirect,
     [](LayerSession& s) {
         // A 12-byte Indirect buffer read at offset 0 passes.
         Record(s);
         g.a = s.MakeBuffer(12, RU::Indirect);
     },
     [](LayerSession& s) {
         // Offset 0 is left at its default here.
         DispatchIndirectDesc desc{};
         desc.heap = s.heap;
         desc.pso = s.computePSO;
         desc.indirectArgumentsBuffer = g.a;
         s.layer->DispatchIndirect(desc);
     },
     {}},
    {"DispatchIndirect12ByteBufferOffset4", Op::DispatchIndirect,
     [](LayerSession& s) {
         // The same 12-byte buffer read at offset 4 is rejected, so the arguments must fit
         // entirely after the offset.
         Record(s);
         g.a = s.MakeBuffer(12, RU::Indirect);
     },
     [](LayerSession& s) {
         DispatchIndirectDesc desc{};
         desc.heap = s.heap;
         desc.pso = s.computePSO;
         desc.indirectArgumentsBuffer = g.a;
         // Pushes the arguments' end past the buffer's 12 bytes.
         desc.indirectArgumentsOffset = 4;
         s.layer->DispatchIndirect(desc);
     },
     {"Input desc.indirectArgumentsOffset must be less or equal desc.indirectArgumentsBuffer size minus "
      "sizeof(DispatchIndirectParams)."}},
    {"DispatchIndirectSmallBufferWithoutIndirect", Op::DispatchIndirect,
     [](LayerSession& s) {
         // 8 bytes without the Indirect flag fail the usage, minimum-size and offset checks. The
         // missing heap and pso are reported as well.
         Record(s);
         g.a = s.MakeBuffer(8, RU::UnorderedAccess);
     },
     [](LayerSession& s) {
         DispatchIndirectDesc desc{};
         desc.indirectArgumentsBuffer = g.a;
         s.layer->DispatchIndirect(desc);
     },
     {"Input desc.heap must be a valid pointer to DescriptorHeap object.",
      "Input desc.pso must be a valid pointer to ComputePSO object.",
      "Input desc.indirectArgumentsBuffer Buffer object must be created with ResourceUsage::Indirect usage flag.",
      "Input desc.indirectArgumentsBuffer Buffer size must be at least sizeof(DispatchIndirectParams)",
      "Input desc.indirectArgumentsOffset must be less or equal desc.indirectArgumentsBuffer size minus "
      "sizeof(DispatchIndirectParams).",
      "Input desc.heap must be a valid pointer to DescriptorHeap object."}},

    // ---- Draws ----
    {"DrawValid", Op::DrawInstanced, Record, [](LayerSession& s) { s.layer->DrawInstanced(s.ValidDraw<DrawInstancedDesc>()); }, {}},
    {"DrawEmpty", Op::DrawInstanced, Record, [](LayerSession& s) { s.layer->DrawInstanced(DrawInstancedDesc{}); },
     {"Input desc.heap must be a valid pointer to DescriptorHeap object.",
      "Input desc.pso must be a valid pointer to GraphicsPSO object.",
      "Input desc.framebuffer must be a valid pointer to Framebuffer object.",
      "Input desc.heap must be a valid pointer to DescriptorHeap object."}},
    {"DrawClearValuesMismatch", Op::DrawInstanced, Record,
     [](LayerSession& s) {
         // Zero clear values against the framebuffer's targets, two vertex buffers over the limit,
         // and a stencil clear with no depth target, each reported once.
         DrawInstancedDesc desc = s.ValidDraw<DrawInstancedDesc>();
         desc.rtClearValuesCount = 0;
         desc.vertexBuffersCount = 2;
         desc.dsClearValues.clearStencil = 1;
         s.layer->DrawInstanced(desc);
     },
     {"Input desc.vertexBuffersCount must be less than 1.",
      "Input desc.rtClearValuesCount must be equal to desc.framebuffer RTVs count.",
      "desc.dsClearValues members must be false if DSV is not bound to desc.framebuffer."}},
    {"DrawDepthClearWithDepthStencil", Op::DrawInstanced,
     [](LayerSession& s) {
         // A framebuffer with a depth target, so a depth clear becomes allowed.
         Record(s);
         Texture2D* target = s.MakeTexture2D();
         Texture2D* depth = s.MakeTexture2D();
         s.layer->CreateFramebuffer(1, &target, depth, "fb", &g.framebuffer);
     },
     [](LayerSession& s) {
         // The default valid draw desc with only the framebuffer and the depth clear changed; no
         // line is expected.
         DrawInstancedDesc desc = s.ValidDraw<DrawInstancedDesc>();
         desc.framebuffer = g.framebuffer;
         desc.dsClearValues.clearDepth = 1;
         s.layer->DrawInstanced(desc);
     },
     {}},
    {"DrawUnknownFramebuffer", Op::DrawInstanced, Record,
     [](LayerSession& s) {
         // An unknown framebuffer is reported, and the clear-value count of 3 draws no mismatch
         // line.
         DrawInstancedDesc desc = s.ValidDraw<DrawInstancedDesc>();
         desc.framebuffer = Foreign<Framebuffer>(6);
         desc.rtClearValuesCount = 3;
         s.layer->DrawInstanced(desc);
     },
     {"Input desc.framebuffer is unknown: it is not a live Framebuffer object of this RHI instance."}},
    {"DrawIndexedNullIndexBuffer", Op::DrawIndexedInstanced, Record,
     [](LayerSession& s) { s.layer->DrawIndexedInstanced(s.ValidDraw<DrawIndexedInstancedDesc>()); },
     {"Input desc.indexBuffer must be a valid pointer to Buffer object."}},
    {"DrawIndexedWithoutIndexUsage", Op::DrawIndexedInstanced,
     [](LayerSession& s) {
         // A VertexBuffer-only buffer cannot serve as an index buffer.
         Record(s);
         g.a = s.MakeBuffer(64, RU::VertexBuffer);
     },
     [](LayerSession& s) {
         DrawIndexedInstancedDesc desc = s.ValidDraw<DrawIndexedInstancedDesc>();
         desc.indexBuffer = g.a;
         s.layer->DrawIndexedInstanced(desc);
     },
     {"Input desc.indexBuffer Buffer object must be created with ResourceUsage::IndexBuffer usage flag."}},
    {"DrawIndirectOffsetAtEnd", Op::DrawInstancedIndirect,
     [](LayerSession& s) {
         // Offset 16 on a 16-byte buffer must be rejected: the offset has to be strictly below the
         // size.
         Record(s);
         g.a = s.MakeBuffer(16, RU::Indirect);
     },
     [](LayerSession& s) {
         DrawInstancedIndirectDesc desc = s.ValidDraw<DrawInstancedIndirectDesc>();
         desc.indirectArgumentsBuffer = g.a;
         desc.indirectArgumentsOffset = 16;
         s.layer->DrawInstancedIndirect(desc);
     },
     {"Input desc.indirectArgumentsOffset must be less than desc.indirectArgumentsBuffer size."}},
    {"DrawIndexedIndirectEverything", Op::DrawIndexedInstancedIndirect,
     [](LayerSession& s) {
         // One 16-byte VertexBuffer buffer serves as both the arguments and the index buffer, so
         // it fails both usage checks. Offset 20 also fails the offset check.
         Record(s);
         g.a = s.MakeBuffer(16, RU::VertexBuffer);
     },
     [](LayerSession& s) {
         DrawIndexedInstancedIndirectDesc desc = s.ValidDraw<DrawIndexedInstancedIndirectDesc>();
         desc.indirectArgumentsBuffer = g.a;
         desc.indirectArgumentsOffset = 20;
         desc.indexBuffer = g.a;
         s.layer->DrawIndexedInstancedIndirect(desc);
     },
     {"Input desc.indirectArgumentsBuffer Buffer object must be created with ResourceUsage::Indirect usage flag.",
      "Input desc.indirectArgumentsOffset must be less than desc.indirectArgumentsBuffer size.",
      "Input desc.indexBuffer Buffer object must be created with ResourceUsage::IndexBuffer usage flag."}},
    {"DrawIndexedIndirectNulls", Op::DrawIndexedInstancedIndirect, Record,
     [](LayerSession& s) {
         // The valid draw desc sets neither buffer, so the indexed indirect draw reports both as
         // null.
         s.layer->DrawIndexedInstancedIndirect(s.ValidDraw<DrawIndexedInstancedIndirectDesc>());
     },
     {"Input desc.indirectArgumentsBuffer must be a valid pointer to Buffer object.",
      "Input desc.indexBuffer must be a valid pointer to Buffer object."}},

    // ---- Copies and clears ----
    {"CopyNothing", Op::CopyBufferRegion, Record, [](LayerSession& s) { s.layer->CopyBufferRegion(nullptr, 0, nullptr, 0, 0); },
     {"Input dstBuffer must be a valid pointer to Buffer object.",
      "Input srcBuffer must be a valid pointer to Buffer object.", "Input size must be greater than 0."}},
    {"CopyWrongUsages", Op::CopyBufferRegion,
     [](LayerSession& s) {
         // Source and destination usages are swapped; each buffer lacks the flag its role needs.
         Record(s);
         g.a = s.MakeBuffer(64, RU::CopySource);
         g.b = s.MakeBuffer(64, RU::CopyDest);
     },
     [](LayerSession& s) { s.layer->CopyBufferRegion(g.a, 0, g.b, 0, 4); },
     {"Input dstBuffer Buffer object must be created with ResourceUsage::CopyDest flag.",
      "Input srcBuffer Buffer object must be created with ResourceUsage::CopySource flag."}},
    {"CopyOutOfBounds", Op::CopyBufferRegion,
     [](LayerSession& s) {
         // Both offsets sit exactly at their buffer's end (32 of 32, 64 of 64). With size 1, all
         // four offset and range checks fail, reported source offset first.
         Record(s);
         g.a = s.MakeBuffer(32, RU::CopyDest);
         g.b = s.MakeBuffer(64, RU::CopySource);
     },
     [](LayerSession& s) { s.layer->CopyBufferRegion(g.a, 32, g.b, 64, 1); },
     {"Input srcOffset must be less than srcBuffer Buffer size.",
      "Input dstOffset must be less than dstBuffer Buffer size.",
      "Input dstOffset + input size must be less or equal dstBuffer Buffer size.",
      "Input srcOffset + input size must be less or equal srcBuffer Buffer size."}},
    {"CopyRangeThatWrapsIn32Bits", Op::CopyBufferRegion,
     [](LayerSession& s) {
         // The destination offset 0xFFFFFFFF + 2 must not wrap into range; the source side is
         // valid and stays silent.
         Record(s);
         g.a = s.MakeBuffer(64, RU::CopyDest);
         g.b = s.MakeBuffer(64, RU::CopySource);
     },
     [](LayerSession& s) { s.layer->CopyBufferRegion(g.a, 0xFFFFFFFFu, g.b, 0, 2); },
     {"Input dstOffset must be less than dstBuffer Buffer size.",
      "Input dstOffset + input size must be less or equal dstBuffer Buffer size."}},
    {"CopyFromUnknownSource", Op::CopyBufferRegion,
     [](LayerSession& s) {
         // Only the source is foreign, and it is reported as unknown.
         Record(s);
         g.a = s.MakeBuffer(64, RU::CopyDest);
     },
     [](LayerSession& s) { s.layer->CopyBufferRegion(g.a, 0, Foreign<Buffer>(7), 0, 4); },
     {"Input srcBuffer is unknown: it is not a live Buffer object of this RHI instance."}},
    {"ClearNothing", Op::ClearFormattedBuffer, Record,
     [](LayerSession& s) { s.layer->ClearFormattedBuffer(nullptr, 0, 0, DescriptorLocation{}); },
     {"Input buffer must be a valid pointer to Buffer object.",
      "Input descriptorLocation.heap must be a valid pointer to DescriptorHeap object.",
      "Input bufferSize must be greater thatn 0."}},
    {"ClearWithoutFormattedUAV", Op::ClearFormattedBuffer,
     [](LayerSession& s) {
         // A structured UAV does not satisfy the clear, which needs the formatted (UINTUAV) view.
         Record(s);
         g.a = s.MakeBuffer(64, RU::UnorderedAccess);
         s.layer->InitializeUAV(g.a, Structured(0), 1, &s.location);
     },
     [](LayerSession& s) { s.layer->ClearFormattedBuffer(g.a, 64, 0, s.location); },
     {"Input Buffer object must have initialized UINTUAV."}},
    {"ClearWithFormattedUAV", Op::ClearFormattedBuffer,
     [](LayerSession& s) {
         // The same buffer with a formatted UAV clears without a report.
         Record(s);
         g.a = s.MakeBuffer(64, RU::UnorderedAccess);
         s.layer->InitializeUAV(g.a, Formatted(), 1, &s.location);
     },
     [](LayerSession& s) { s.layer->ClearFormattedBuffer(g.a, 64, 0, s.location); }, {}},

    // ---- Queries ----
    {"SubmitQueryEverythingWrong", Op::SubmitQuery, NOTHING,
     [](LayerSession& s) {
         // Outside recording, with a null heap and an out-of-range type. The three lines follow
         // that order.
         const QueryDesc desc = {static_cast<QueryType>(1)};
         s.layer->SubmitQuery(nullptr, 0, &desc);
     },
     {"Submitting query only allowed during command recording.", "queryHeap must be valie QueryHeap object.",
      "queryDesc.type must be valid QueryType"}},
    {"SubmitQueryNullDesc", Op::SubmitQuery,
     [](LayerSession& s) {
         // Index 4 on a 4-query heap is one past the last valid index, 3. The null desc is
         // reported before it.
         Record(s);
         g.queries = s.MakeQueryHeap(4);
     },
     [](LayerSession& s) { s.layer->SubmitQuery(g.queries, 4, nullptr); },
     {"Input queryDesc must be a valid pointer to QueryDesc object.", "queryIndex is out of bounds of query heap."}},
    {"SubmitTimestampWithoutFeature", Op::SubmitQuery,
     [](LayerSession& s) {
         // Index 3 is in range, so the only fault is the missing Timestamp feature.
         Record(s);
         g.queries = s.MakeQueryHeap(4);
     },
     [](LayerSession& s) {
         const QueryDesc desc = {QueryType::Timestamp};
         s.layer->SubmitQuery(g.queries, 3, &desc);
     },
     {"Timestamp queries require Timestamp feature to be supported."}},
    {"SubmitIncompatibleQuery", Op::SubmitQuery,
     [](LayerSession& s) {
         // The default query heap is a Timestamp heap, so a type-1 query is both invalid and
         // incompatible.
         Record(s);
         g.queries = s.MakeQueryHeap(4);
     },
     [](LayerSession& s) {
         const QueryDesc desc = {static_cast<QueryType>(1)};
         s.layer->SubmitQuery(g.queries, 0, &desc);
     },
     {"queryDesc.type must be valid QueryType",
      "queryHeap has heapType of Timestamp, but incompatible (non Timestamp) query was submitted."}},
    {"ResolveEverythingWrong", Op::ResolveQuery, NOTHING,
     [](LayerSession& s) { s.layer->ResolveQuery(nullptr, static_cast<QueryType>(1), 0, 0, nullptr, 0); },
     {"Resolving query only allowed during command recording.", "queryType must be valid QueryType",
      "queryHeap must be valie QueryHeap object.", "count must be larger than 0", "result must be valid buffer",
      "size must be valid buffer size"}},
    {"ResolveFirst3Count2Of4", Op::ResolveQuery,
     [](LayerSession& s) {
         // Only the first flag is set, enough for timestamp queries. Queries 3 and 4 are
         // requested, and 4 lies past the last index, 3.
         s.log.features = {true, false, false};
         s.Restart(true);
         Record(s);
         g.queries = s.MakeQueryHeap(4);
     },
     [](LayerSession& s) { s.layer->ResolveQuery(g.queries, QueryType::Timestamp, 3, 2, g_Data, 16); },
     {"resolving query out of bounds of query heap."}},
    {"ResolveFirst2Count2Of4", Op::ResolveQuery,
     [](LayerSession& s) {
         // Queries 2 and 3 fit the 4-query heap, and 16 bytes hold two results, so no line is
         // expected.
         s.log.features = {true, false, false};
         s.Restart(true);
         Record(s);
         g.queries = s.MakeQueryHeap(4);
     },
     [](LayerSession& s) { s.layer->ResolveQuery(g.queries, QueryType::Timestamp, 2, 2, g_Data, 16); }, {}},
    {"ResolveRangesThatWrapIn64Bits", Op::ResolveQuery,
     [](LayerSession& s) {
         // Timestamp support again, so only the range and size checks can fire.
         s.log.features = {true, false, false};
         s.Restart(true);
         Record(s);
         g.queries = s.MakeQueryHeap(4);
     },
     [](LayerSession& s) {
         // UINT64_MAX + 2 would wrap to 1 and look in range. (2^61 + 1) results times 8 bytes
         // would wrap to 8 and match the 8-byte size. Both first-plus-count sums still report out
         // of bounds, and the size line appears, so neither computation wraps.
         s.layer->ResolveQuery(g.queries, QueryType::Timestamp, UINT64_MAX, 2, g_Data, 16);
         s.layer->ResolveQuery(g.queries, QueryType::Timestamp, 0, (uint64_t{1} << 61) + 1, g_Data, 8);
     },
     {"resolving query out of bounds of query heap.", "resolving query out of bounds of query heap.",
      "size should be big enough to contain count of TimestampQueryResult objects"}},
    {"ResolveIntoTooSmallResult", Op::ResolveQuery,
     [](LayerSession& s) {
         // Without the feature the timestamp line comes first. Two results need 16 bytes, which
         // the passing row above accepts, so 15 is too small.
         Record(s);
         g.queries = s.MakeQueryHeap(4);
     },
     [](LayerSession& s) { s.layer->ResolveQuery(g.queries, QueryType::Timestamp, 0, 2, g_Data, 15); },
     {"Timestamp queries require Timestamp feature to be supported.",
      "size should be big enough to contain count of TimestampQueryResult objects"}},
    {"ResolveIncompatibleQueryType", Op::ResolveQuery,
     [](LayerSession& s) {
         // An out-of-range type on a Timestamp heap gives both the validity and the compatibility
         // lines.
         Record(s);
         g.queries = s.MakeQueryHeap(4);
     },
     [](LayerSession& s) { s.layer->ResolveQuery(g.queries, static_cast<QueryType>(1), 0, 1, g_Data, 8); },
     {"queryType must be valid QueryType",
      "queryHeap has heapType of Timestamp, but incompatible (non Timestamp) query was submitted."}},
    {"ResolveOnReleasedQueryHeap", Op::ResolveQuery,
     [](LayerSession& s) {
         // Released before the resolve, so the heap is reported as unknown. The feature check
         // still runs and reports first.
         Record(s);
         g.queries = s.MakeQueryHeap(4);
         s.layer->ReleaseQueryHeap(g.queries);
     },
     [](LayerSession& s) { s.layer->ResolveQuery(g.queries, static_cast<QueryType>(0), 0, 1, g_Data, 8); },
     {"Timestamp queries require Timestamp feature to be supported.",
      "Input queryHeap is unknown: it is not a live QueryHeap object of this RHI instance."}},
};

// Parameterised over REPORT_CASES; each row becomes its own test.
class DebugLayerReports : public testing::TestWithParam<ReportCase> {};

// Each row gets a fresh session. The row passes when the call prints exactly the expected lines
// and, when an operation is named, the inner runtime still receives it.
TEST_P(DebugLayerReports, PrintsExactlyTheExpectedLinesAndForwards)
{
    const ReportCase& c = GetParam();
    // Clears handles left in g by the previous row, so a row never sees another row's objects.
    g = Objects{};
    LayerSession session;
    CaptureOutput([&] {
        session.Start();
        c.setup(session);
    });
    // Only calls logged after this point count, so a matching operation made during set-up cannot
    // satisfy the check.
    const size_t before = session.log.calls.size();
    EXPECT_EQ(CaptureReports([&] { c.call(session); }), c.expected);
    if (c.operation != 0) {
        bool reached = false;
        // Any of the new calls may match, since one layer call can forward more than one
        // operation.
        for (size_t i = before; i < session.log.calls.size(); ++i)
            reached = reached || session.log.calls[i].number == c.operation;
        EXPECT_TRUE(reached) << "the call must still reach operation " << c.operation;
    }
    // Finish output is discarded; leak or state lines from shutdown are not part of any row's
    // expectation.
    CaptureOutput([&] { session.Finish(); });
}

// Test names come from the row names, so each must be unique and a valid gtest name.
INSTANTIATE_TEST_SUITE_P(Checks, DebugLayerReports, testing::ValuesIn(REPORT_CASES),
                         [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Velmar::RHI::Testing
