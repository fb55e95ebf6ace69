/*
 * Wraps an inner RHIRuntime, checks the arguments and call order of the calls it watches, and
 * reports misuse through Report, always forwarding the call and returning the inner result. Each
 * created object is kept in m_ResourceDB under its handle, with metadata of its kind (name, sizes,
 * usage, view flags). TrackCreation adds the record after a successful inner call, and
 * TrackRelease removes it before forwarding the release. When the inner runtime is not a
 * consumer-bridge proxy, the record's pointer is also stored in the handle itself. Recording
 * state, debug-region depth and frame-capture state are mirrored here to catch unbalanced calls,
 * and Release reports every record still held as a leak.
 */
#include "Layers/DebugLayer.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "Core/BackendSeams.h"
#include "Core/DescriptorLayout.h"
#include "Core/RHIRuntimeVTProxy.h"
#include "Layers/DebugReporter.h"

namespace Velmar::RHI::Layers {

namespace {

// Depth is checked after the increment, so seven nested regions pass and the eighth is reported.
constexpr int32_t MAX_DEBUG_REGION_DEPTH = 7;
// A graphics pipeline with more input elements than this is reported, though every element is
// still checked.
constexpr uint32_t MAX_INPUT_ELEMENTS = 1;
// CreateFramebuffer reports more render targets than this.
constexpr uint64_t MAX_RENDER_TARGETS = 1;
// A usage whose raw value is above this is reported as invalid.
constexpr uint16_t MAX_RESOURCE_USAGE = 4095;
// What a registered buffer may be used for: everything but constant buffer and render/depth targets.
constexpr ResourceUsage REGISTERED_BUFFER_USAGE = ResourceUsage::VertexBuffer | ResourceUsage::IndexBuffer |
                                                  ResourceUsage::ShaderResource | ResourceUsage::UnorderedAccess |
                                                  ResourceUsage::CopySource | ResourceUsage::CopyDest;

// Compares enums by their underlying integer, so a value at or past an enum's Count can be
// detected.
template <class TEnum> constexpr auto Raw(TEnum value) { return static_cast<std::underlying_type_t<TEnum>>(value); }

// Null names are stored as empty text, so leak reports always have a string to print.
const char* NameOrEmpty(const char* name) { return name != nullptr ? name : ""; }

} // namespace

// Count and any value outside the listed kinds fall through to "Unknown".
std::string_view GetRecordKindName(RecordType type)
{
    switch (type) {
    case RecordType::Buffer: return "Buffer";
    case RecordType::Texture2D: return "Texture2D";
    case RecordType::Texture3D: return "Texture3D";
    case RecordType::Sampler: return "Sampler";
    case RecordType::ComputePSO: return "ComputePSO";
    case RecordType::GraphicsPSO: return "GraphicsPSO";
    case RecordType::DescriptorHeap: return "DescriptorHeap";
    case RecordType::QueryHeap: return "QueryHeap";
    case RecordType::Framebuffer: return "Framebuffer";
    case RecordType::Count: break;
    }
    return "Unknown";
}

// On bad_alloc, *runtime is left unwritten and the inner runtime stays with the caller. On
// success, the layer owns inner and releases it in Release.
ReturnCode CreateDebugLayer(RHIRuntime* inner, RHIRuntime** runtime)
{
    if (inner == nullptr || runtime == nullptr)
        return VRHI_INVALID_ARGUMENT;
    try {
        *runtime = new DebugLayer(inner);
    } catch (const std::bad_alloc&) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    return VRHI_SUCCESS;
}

// A consumer-bridge proxy hands out handles that are not this library's internal handle types, so
// debugMetadata is only written into handles when this flag is set.
DebugLayer::DebugLayer(RHIRuntime* inner)
    : m_Inner(inner)
    , m_HandlesAreInternal(dynamic_cast<CAPI::ConsumerBridge::RHIRuntimeVTProxy*>(inner) == nullptr)
{
}

// Release clears m_Initialized before deleting the layer, so this report fires only when an
// initialised layer is destroyed some other way.
DebugLayer::~DebugLayer()
{
    if (m_Initialized)
        Report("RHIRuntime::~RHIRuntime", DebugMessage::DestroyedWithoutRelease);
}

// context names the API call, and args are worded into the message text.
void DebugLayer::Report(const char* context, DebugMessage message, std::initializer_list<DebugMessageArg> args)
{
    try {
        ReportError(FormatDebugMessage(message, args), context);
    } catch (const std::bad_alloc&) {
        // Out of memory while wording a report: the call it concerns still goes on.
    }
}

// Leaving a recording type (None) is never reported; a real type set while no recording is open is
// reported, and the type is stored either way.
void DebugLayer::SetRecordingType(RecordingType type, const char* context)
{
    if (!m_Recording && type != RecordingType::None)
        Report(context, DebugMessage::CommandOutsideRecording);
    m_RecordingType = type;
}

// The inner call writes into a local slot. That slot is passed only when the caller gave out, so a
// null out still reaches the inner runtime as null. A returned handle is passed out even when the
// result is a failure, but only a successful creation is recorded.
template <class TMeta, class MakeMetadata, class Forward>
ReturnCode DebugLayer::TrackCreation(typename TMeta::Handle** out, const char* name, MakeMetadata makeMetadata,
                                     Forward forward)
{
    // A runtime may report success without writing a handle (the null runtime does): the caller's
    // variable then keeps its value and nothing is recorded.
    typename TMeta::Handle* handle = nullptr;
    const ReturnCode result = forward(out != nullptr ? &handle : nullptr);
    if (handle == nullptr)
        return result;
    *out = handle;
    // A non-null handle with a failure result is handed to the caller but never tracked.
    if (result != VRHI_SUCCESS)
        return result;
    try {
        // makeMetadata allocates and may throw bad_alloc, which the catch below absorbs.
        std::unique_ptr<TMeta> metadata = makeMetadata();
        metadata->name = NameOrEmpty(name);
        TMeta* record = metadata.get();
        // insert_or_assign replaces any record already kept under the same address.
        m_ResourceDB.insert_or_assign(static_cast<const void*>(handle), ResourceRecord{TMeta::RECORD_TYPE, std::move(metadata)});
        // Internal handles point back at their record, so code holding the handle can reach its
        // metadata without a lookup.
        if (m_HandlesAreInternal)
            static_cast<typename TMeta::InternalHandle*>(handle)->debugMetadata = record;
    } catch (const std::bad_alloc&) {
        // Untracked: later checks on this handle report it as unknown, the handle itself is fine.
    }
    return result;
}

// A null handle reports nullMessage. A handle found by Lookup loses its record. The inner release
// is forwarded in every case, including null and unknown handles.
template <class TMeta, class Forward>
ReturnCode DebugLayer::TrackRelease(typename TMeta::Handle* handle, DebugMessage nullMessage, std::string_view argument,
                                    const char* context, Forward forward)
{
    if (handle == nullptr) {
        Report(context, nullMessage);
    } else if (Lookup<TMeta>(handle, argument, context) != nullptr) {
        // Cleared before the erase, because the erase destroys the metadata this pointer refers
        // to.
        if (m_HandlesAreInternal)
            static_cast<typename TMeta::InternalHandle*>(handle)->debugMetadata = nullptr;
        m_ResourceDB.erase(static_cast<const void*>(handle));
    }
    return forward();
}

// ---- Lifecycle ----

ReturnCode DebugLayer::Initialize()
{
    // A repeated Initialize is reported and still forwarded.
    if (m_Initialized)
        Report("RHIRuntime::Initialize", DebugMessage::AlreadyInitialized);
    const ReturnCode result = m_Inner->Initialize();
    if (result == VRHI_SUCCESS) {
        m_Initialized = true;
        // Feature support is cached per feature index only once the inner runtime has initialised
        // successfully.
        for (size_t feature = 0; feature < m_FeatureSupport.size(); ++feature)
            m_FeatureSupport[feature] = m_Inner->QueryFeatureSupport(static_cast<Feature>(feature));
    }
    return result;
}

void DebugLayer::Release()
{
    const char* context = "RHIRuntime::Release";
    if (!m_Initialized)
        Report(context, DebugMessage::ReleaseNotInitialized);
    if (m_Recording)
        Report(context, DebugMessage::ReleaseWhileRecording);
    if (m_RecordingType != RecordingType::None)
        Report(context, DebugMessage::ReleaseWithRecordingType);
    if (m_DebugRegionDepth != 0)
        Report(context, DebugMessage::ReleaseWithDebugRegions);
    if (m_FrameCaptureRunning)
        Report(context, DebugMessage::ReleaseWithFrameCapture);
    // Each record still present is an object never released; it is reported with its kind and
    // stored name.
    for (const auto& [handle, record] : m_ResourceDB)
        Report(context, DebugMessage::MemoryLeak, {GetRecordKindName(record.type), record.metadata->name});

    // m_Initialized is cleared first, so the destructor run by delete this adds no
    // DestroyedWithoutRelease report. The layer must not be used after this call.
    m_Initialized = false;
    // std::exchange nulls m_Inner before the inner Release runs, so the layer never keeps a
    // pointer to a released runtime.
    if (RHIRuntime* inner = std::exchange(m_Inner, nullptr))
        inner->Release();
    delete this;
}

ReturnCode DebugLayer::GarbageCollect() { return m_Inner->GarbageCollect(); }

GFXAPI DebugLayer::GetGFXAPI() { return m_Inner->GetGFXAPI(); }

bool DebugLayer::QueryFeatureSupport(Feature feature)
{
    // An out-of-range feature is reported but still forwarded, so the inner runtime decides the
    // answer.
    if (Raw(feature) >= Raw(Feature::Count))
        Report("RHIRuntime::QueryFeatureSupport", DebugMessage::InvalidFeature);
    return m_Inner->QueryFeatureSupport(feature);
}

ReturnCode DebugLayer::SetStablePowerState(bool enable) { return m_Inner->SetStablePowerState(enable); }

// ---- Pipelines ----

ReturnCode DebugLayer::CompileComputePSO(const ComputePSODesc& desc, ComputePSO** pso)
{
    const char* context = "RHIRuntime::CompileComputePSO";
    if (desc.CS == nullptr)
        Report(context, DebugMessage::ComputeCSNull);
    if (desc.CSSize == 0)
        Report(context, DebugMessage::ComputeCSSizeZero);
    if (desc.debugName == nullptr)
        Report(context, DebugMessage::ComputeDebugNameNull);
    // The PSO is recorded under debugName; a null debugName becomes an empty name.
    return TrackCreation<ComputePSODebugMetadata>(
        pso, desc.debugName, [] { return std::make_unique<ComputePSODebugMetadata>(); },
        [&](ComputePSO** out) { return m_Inner->CompileComputePSO(desc, out); });
}

ReturnCode DebugLayer::CompileGraphicPSO(const GraphicsPSODesc& desc, GraphicsPSO** pso)
{
    const char* context = "RHIRuntime::CompileGraphicPSO";
    if (desc.VS == nullptr)
        Report(context, DebugMessage::GraphicsVSNull);
    if (desc.VSSize == 0)
        Report(context, DebugMessage::GraphicsVSSizeZero);
    if (desc.PS == nullptr)
        Report(context, DebugMessage::GraphicsPSNull);
    if (desc.PSSize == 0)
        Report(context, DebugMessage::GraphicsPSSizeZero);
    // Enum fields at or past their Count are reported; the descriptor is still passed on
    // unchanged.
    if (Raw(desc.depthStencil.depthComparison) >= Raw(ComparisonFunc::Count))
        Report(context, DebugMessage::GraphicsDepthComparison);

    const InputLayoutDesc& layout = desc.inputLayout;
    if (layout.inputElementsCount > MAX_INPUT_ELEMENTS)
        Report(context, DebugMessage::GraphicsInputElementsCount, {MAX_INPUT_ELEMENTS});
    if (layout.inputElementsCount != 0 && layout.inputElements == nullptr)
        Report(context, DebugMessage::GraphicsInputElementsNull);
    // Skipped when the element array is null, which was reported just above.
    for (uint32_t i = 0; layout.inputElements != nullptr && i < layout.inputElementsCount; ++i) {
        const InputElementDesc& element = layout.inputElements[i];
        if (element.d3dSemanticName == nullptr)
            Report(context, DebugMessage::GraphicsElementSemanticNull, {i});
        if (Raw(element.format) >= Raw(InputElementFormat::Count))
            Report(context, DebugMessage::GraphicsElementFormat, {i});
        if (element.elementCount == 0)
            Report(context, DebugMessage::GraphicsElementCountZero, {i});
        if (element.elementCount > 4)
            Report(context, DebugMessage::GraphicsElementCountTooLarge, {i});
        // Three 16-bit components have no DXGI format, so Float16 or Uint16 with count 3 is
        // reported. The index fills both message arguments.
        if (element.elementCount == 3 &&
            (element.format == InputElementFormat::Float16 || element.format == InputElementFormat::Uint16))
            Report(context, DebugMessage::GraphicsElementCountThree, {i, i});
    }

    if (Raw(desc.rasterizer.cullMode) >= Raw(CullMode::Count))
        Report(context, DebugMessage::GraphicsCullMode);
    if (Raw(desc.topology) >= Raw(PrimitiveTopology::Count))
        Report(context, DebugMessage::GraphicsTopology);
    if (desc.VSDebugName == nullptr)
        Report(context, DebugMessage::GraphicsVSDebugNameNull);
    if (desc.PSDebugName == nullptr)
        Report(context, DebugMessage::GraphicsPSDebugNameNull);
    if (desc.PSODebugName == nullptr)
        Report(context, DebugMessage::GraphicsPSODebugNameNull);
    return TrackCreation<GraphicsPSODebugMetadata>(
        pso, desc.PSODebugName, [] { return std::make_unique<GraphicsPSODebugMetadata>(); },
        [&](GraphicsPSO** out) { return m_Inner->CompileGraphicPSO(desc, out); });
}

ReturnCode DebugLayer::ReleaseComputePSO(ComputePSO* pso)
{
    return TrackRelease<ComputePSODebugMetadata>(pso, DebugMessage::ReleaseComputePSONull, "pso",
                                                 "RHIRuntime::ReleaseComputePSO",
                                                 [&] { return m_Inner->ReleaseComputePSO(pso); });
}

ReturnCode DebugLayer::ReleaseGraphicPSO(GraphicsPSO* pso)
{
    return TrackRelease<GraphicsPSODebugMetadata>(pso, DebugMessage::ReleaseGraphicsPSONull, "pso",
                                                  "RHIRuntime::ReleaseGraphicPSO",
                                                  [&] { return m_Inner->ReleaseGraphicPSO(pso); });
}

// ---- Resources ----

namespace {

// A registered resource is taken from a host handle, and nothing about it is queried here. A
// buffer therefore gets fixed values: Default heap, REGISTERED_BUFFER_USAGE, an unknown stride
// (learnt from its first view in CheckBufferView) and REGISTERED_BUFFER_SIZE. Textures get default
// metadata.
template <class TMeta> std::unique_ptr<TMeta> MakeRegisteredMetadata()
{
    auto metadata = std::make_unique<TMeta>();
    if constexpr (std::is_same_v<TMeta, BufferDebugMetadata>) {
        metadata->heapType = ResourceHeapType::Default;
        metadata->usage = REGISTERED_BUFFER_USAGE;
        metadata->structuredStride = UNKNOWN_STRUCTURED_STRIDE;
        metadata->size = REGISTERED_BUFFER_SIZE;
    }
    return metadata;
}

} // namespace

ReturnCode DebugLayer::RegisterBuffer(uint64_t resourceHandle, const char* name, Buffer** buffer)
{
    const char* context = "RHIRuntime::RegisterBuffer";
    // A zero handle or null name is reported, and the call still goes through.
    if (resourceHandle == 0)
        Report(context, DebugMessage::ResourceHandleZero);
    if (name == nullptr)
        Report(context, DebugMessage::NameNull);
    return TrackCreation<BufferDebugMetadata>(buffer, name, MakeRegisteredMetadata<BufferDebugMetadata>,
                                              [&](Buffer** out) { return m_Inner->RegisterBuffer(resourceHandle, name, out); });
}

ReturnCode DebugLayer::RegisterTexture2D(uint64_t resourceHandle, const char* name, Texture2D** texture)
{
    const char* context = "RHIRuntime::RegisterTexture2D";
    if (resourceHandle == 0)
        Report(context, DebugMessage::ResourceHandleZero);
    if (name == nullptr)
        Report(context, DebugMessage::NameNull);
    return TrackCreation<Texture2DDebugMetadata>(
        texture, name, MakeRegisteredMetadata<Texture2DDebugMetadata>,
        [&](Texture2D** out) { return m_Inner->RegisterTexture2D(resourceHandle, name, out); });
}

ReturnCode DebugLayer::RegisterTexture3D(uint64_t resourceHandle, const char* name, Texture3D** texture)
{
    const char* context = "RHIRuntime::RegisterTexture3D";
    if (resourceHandle == 0)
        Report(context, DebugMessage::ResourceHandleZero);
    if (name == nullptr)
        Report(context, DebugMessage::NameNull);
    return TrackCreation<Texture3DDebugMetadata>(
        texture, name, MakeRegisteredMetadata<Texture3DDebugMetadata>,
        [&](Texture3D** out) { return m_Inner->RegisterTexture3D(resourceHandle, name, out); });
}

ReturnCode DebugLayer::CreateBuffer(uint64_t size, ResourceHeapType heapType, ResourceUsage usage,
                                    uint32_t structuredStride, const char* name, Buffer** buffer)
{
    const char* context = "RHIRuntime::CreateBuffer";
    if (name == nullptr)
        Report(context, DebugMessage::NameNull);
    if (size == 0)
        Report(context, DebugMessage::SizeZero);
    if (Raw(heapType) >= Raw(ResourceHeapType::Count))
        Report(context, DebugMessage::InvalidHeapType);
    if (Raw(usage) > MAX_RESOURCE_USAGE)
        Report(context, DebugMessage::InvalidUsage);
    // Stride belongs to the Default heap only. For example, an Upload buffer with stride 16 is
    // reported.
    if (heapType != ResourceHeapType::Default && structuredStride != 0)
        Report(context, DebugMessage::StrideOnNonDefaultHeap);
    // Readback and Upload heaps each allow exactly one usage. For example,
    // CopySource|ShaderResource on an Upload buffer is reported.
    if (heapType == ResourceHeapType::Readback && usage != ResourceUsage::CopyDest)
        Report(context, DebugMessage::ReadbackUsage);
    if (heapType == ResourceHeapType::Upload && usage != ResourceUsage::CopySource)
        Report(context, DebugMessage::UploadUsage);
    // A constant buffer's usage must be exactly ConstantBuffer|CopyDest, so ConstantBuffer alone,
    // or with ShaderResource added, is reported.
    if (Has(usage, ResourceUsage::ConstantBuffer) && usage != (ResourceUsage::ConstantBuffer | ResourceUsage::CopyDest))
        Report(context, DebugMessage::ConstantBufferUsage);
    // The usage and stride kept here are what InitializeSRV, InitializeUAV and InitializeCBV later
    // check views against.
    return TrackCreation<BufferDebugMetadata>(
        buffer, name,
        [&] {
            auto metadata = std::make_unique<BufferDebugMetadata>();
            metadata->heapType = heapType;
            metadata->usage = usage;
            metadata->size = size;
            metadata->structuredStride = structuredStride;
            return metadata;
        },
        [&](Buffer** out) { return m_Inner->CreateBuffer(size, heapType, usage, structuredStride, name, out); });
}

ReturnCode DebugLayer::CreateTexture2D(uint64_t width, uint64_t height, uint64_t mipLevels, TextureFormat format,
                                       ResourceUsage usage, const char* name, Texture2D** texture)
{
    const char* context = "RHIRuntime::CreateTexture2D";
    if (width == 0)
        Report(context, DebugMessage::WidthZero);
    if (height == 0)
        Report(context, DebugMessage::HeightZero);
    if (mipLevels == 0)
        Report(context, DebugMessage::MipLevelsZero);
    // A usage of None is reported. Texture metadata keeps no size or format, only the name and
    // view flags.
    if (!usage)
        Report(context, DebugMessage::UsageNone);
    return TrackCreation<Texture2DDebugMetadata>(
        texture, name, [] { return std::make_unique<Texture2DDebugMetadata>(); },
        [&](Texture2D** out) { return m_Inner->CreateTexture2D(width, height, mipLevels, format, usage, name, out); });
}

ReturnCode DebugLayer::CreateTexture3D(uint64_t width, uint64_t height, uint64_t depth, uint64_t mipLevels,
                                       TextureFormat format, ResourceUsage usage, const char* name, Texture3D** texture)
{
    const char* context = "RHIRuntime::CreateTexture3D";
    if (width == 0)
        Report(context, DebugMessage::WidthZero);
    if (height == 0)
        Report(context, DebugMessage::HeightZero);
    if (depth == 0)
        Report(context, DebugMessage::DepthZero);
    if (mipLevels == 0)
        Report(context, DebugMessage::MipLevelsZero);
    if (!usage)
        Report(context, DebugMessage::UsageNone);
    return TrackCreation<Texture3DDebugMetadata>(
        texture, name, [] { return std::make_unique<Texture3DDebugMetadata>(); },
        [&](Texture3D** out) {
            return m_Inner->CreateTexture3D(width, height, depth, mipLevels, format, usage, name, out);
        });
}

ReturnCode DebugLayer::CreateSampler(SamplerAddressMode addressMode, SamplerFilter filter,
                                     uint64_t descriptorLocationsCount, const DescriptorLocation* descriptorLocations,
                                     const char* name, Sampler** sampler)
{
    const char* context = "RHIRuntime::CreateSampler";
    if (name == nullptr)
        Report(context, DebugMessage::NameNull);
    if (Raw(addressMode) >= Raw(SamplerAddressMode::Count))
        Report(context, DebugMessage::InvalidAddressMode);
    if (Raw(filter) >= Raw(SamplerFilter::Count))
        Report(context, DebugMessage::InvalidFilter);
    // The sampler's descriptor locations go through the same heap and bounds checks as views.
    CheckLocations(descriptorLocationsCount, descriptorLocations, context);
    return TrackCreation<SamplerDebugMetadata>(
        sampler, name, [] { return std::make_unique<SamplerDebugMetadata>(); },
        [&](Sampler** out) {
            return m_Inner->CreateSampler(addressMode, filter, descriptorLocationsCount, descriptorLocations, name, out);
        });
}

ReturnCode DebugLayer::ReleaseBuffer(Buffer* buffer)
{
    return TrackRelease<BufferDebugMetadata>(buffer, DebugMessage::BufferNull, "buffer", "RHIRuntime::ReleaseBuffer",
                                             [&] { return m_Inner->ReleaseBuffer(buffer); });
}

ReturnCode DebugLayer::ReleaseTexture2D(Texture2D* texture)
{
    return TrackRelease<Texture2DDebugMetadata>(texture, DebugMessage::ReleaseTexture2DNull, "texture",
                                                "RHIRuntime::ReleaseTexture2D",
                                                [&] { return m_Inner->ReleaseTexture2D(texture); });
}

ReturnCode DebugLayer::ReleaseTexture3D(Texture3D* texture)
{
    return TrackRelease<Texture3DDebugMetadata>(texture, DebugMessage::ReleaseTexture3DNull, "texture",
                                                "RHIRuntime::ReleaseTexture3D",
                                                [&] { return m_Inner->ReleaseTexture3D(texture); });
}

ReturnCode DebugLayer::ReleaseSampler(Sampler* sampler)
{
    return TrackRelease<SamplerDebugMetadata>(sampler, DebugMessage::ReleaseSamplerNull, "sampler",
                                              "RHIRuntime::ReleaseSampler",
                                              [&] { return m_Inner->ReleaseSampler(sampler); });
}

// ---- Descriptor heaps, query heaps, framebuffers ----

ReturnCode DebugLayer::CreateDescriptorHeap(DescriptorHeapType heapType, const DescriptorHeapDesc& desc,
                                            const char* name, DescriptorHeap** heap)
{
    const char* context = "RHIRuntime::CreateDescriptorHeap";
    if (name == nullptr)
        Report(context, DebugMessage::NameNullA);
    // With null sets, the heap is recorded with no set sizes.
    const bool setsGiven = desc.descriptorSets != nullptr;
    if (desc.descriptorSetsCount != 0 && !setsGiven)
        Report(context, DebugMessage::DescriptorSetsNull);
    for (uint64_t i = 0; setsGiven && i < desc.descriptorSetsCount; ++i) {
        // The set index fills both message arguments.
        if (desc.descriptorSets[i].bindingsCount != 0 && desc.descriptorSets[i].bindings == nullptr)
            Report(context, DebugMessage::DescriptorBindingsNull, {i, i});
    }
    return TrackCreation<DescriptorHeapDebugMetadata>(
        heap, name,
        [&] {
            auto metadata = std::make_unique<DescriptorHeapDebugMetadata>();
            if (setsGiven) {
                // Set sizes are kept for CheckLocations' bounds checks; std::max turns a set whose
                // DescriptorSetSize is 0 into size 1.
                metadata->setSizes.reserve(desc.descriptorSetsCount);
                // A set without bindings still has one addressable slot.
                for (uint64_t i = 0; i < desc.descriptorSetsCount; ++i)
                    metadata->setSizes.push_back(std::max<uint64_t>(1, DescriptorSetSize(desc.descriptorSets[i])));
            }
            return metadata;
        },
        [&](DescriptorHeap** out) { return m_Inner->CreateDescriptorHeap(heapType, desc, name, out); });
}

ReturnCode DebugLayer::CloneDescriptorHeap(const DescriptorHeap* source, const char* name, DescriptorHeap** heap)
{
    const char* context = "RHIRuntime::CloneDescriptorHeap";
    // An unknown source is reported, but the clone is still made. It then gets no set sizes and an
    // unknown layout, so CheckLocations skips bounds checks for its locations.
    const DescriptorHeapDebugMetadata* sourceMetadata = GetMetadata<DescriptorHeapDebugMetadata>(source);
    if (sourceMetadata == nullptr)
        Report(context, DebugMessage::UnknownHandle, {"source", GetRecordKindName(RecordType::DescriptorHeap)});
    return TrackCreation<DescriptorHeapDebugMetadata>(
        heap, name,
        [&] {
            auto metadata = std::make_unique<DescriptorHeapDebugMetadata>();
            if (sourceMetadata != nullptr)
                metadata->setSizes = sourceMetadata->setSizes;
            // The clone's layout is known only when the source's was.
            metadata->layoutKnown = sourceMetadata != nullptr && sourceMetadata->layoutKnown;
            return metadata;
        },
        [&](DescriptorHeap** out) { return m_Inner->CloneDescriptorHeap(source, name, out); });
}

ReturnCode DebugLayer::ReleaseDescriptorHeap(DescriptorHeap* heap)
{
    return TrackRelease<DescriptorHeapDebugMetadata>(heap, DebugMessage::HeapNull, "heap",
                                                     "RHIRuntime::ReleaseDescriptorHeap",
                                                     [&] { return m_Inner->ReleaseDescriptorHeap(heap); });
}

ReturnCode DebugLayer::CreateQueryHeap(QueryHeapType heapType, uint64_t queryCount, const char* name, QueryHeap** heap)
{
    const char* context = "RHIRuntime::CreateQueryHeap";
    if (name == nullptr)
        Report(context, DebugMessage::NameNullA);
    // A zero query count or out-of-range heap type is reported; both values are kept in the
    // record.
    if (queryCount == 0)
        Report(context, DebugMessage::QueryCountZero);
    if (Raw(heapType) >= Raw(QueryHeapType::Count))
        Report(context, DebugMessage::InvalidQueryHeapType);
    return TrackCreation<QueryHeapDebugMetadata>(
        heap, name,
        [&] {
            auto metadata = std::make_unique<QueryHeapDebugMetadata>();
            metadata->queryCount = queryCount;
            metadata->heapType = heapType;
            return metadata;
        },
        [&](QueryHeap** out) { return m_Inner->CreateQueryHeap(heapType, queryCount, name, out); });
}

ReturnCode DebugLayer::ReleaseQueryHeap(QueryHeap* heap)
{
    return TrackRelease<QueryHeapDebugMetadata>(heap, DebugMessage::QueryHeapNull, "heap",
                                                "RHIRuntime::ReleaseQueryHeap",
                                                [&] { return m_Inner->ReleaseQueryHeap(heap); });
}

ReturnCode DebugLayer::CreateFramebuffer(uint64_t renderTargetsCount, Texture2D** renderTargets,
                                         Texture2D* depthStencil, const char* name, Framebuffer** framebuffer)
{
    const char* context = "RHIRuntime::CreateFramebuffer";
    if (name == nullptr)
        Report(context, DebugMessage::NameNull);
    // More than MAX_RENDER_TARGETS targets, or a nonzero count with a null array, is reported and
    // still forwarded.
    if (renderTargetsCount > MAX_RENDER_TARGETS)
        Report(context, DebugMessage::RenderTargetsCountTooLarge, {MAX_RENDER_TARGETS});
    if (renderTargetsCount != 0 && renderTargets == nullptr)
        Report(context, DebugMessage::RenderTargetsNull);
    return TrackCreation<FramebufferDebugMetadata>(
        framebuffer, name,
        [&] {
            auto metadata = std::make_unique<FramebufferDebugMetadata>();
            metadata->renderTargetsCount = renderTargetsCount;
            // Only the count and whether a depth target was given are kept, not the textures
            // themselves.
            metadata->depthStencilBound = depthStencil != nullptr;
            return metadata;
        },
        [&](Framebuffer** out) {
            return m_Inner->CreateFramebuffer(renderTargetsCount, renderTargets, depthStencil, name, out);
        });
}

ReturnCode DebugLayer::ReleaseFramebuffer(Framebuffer* framebuffer)
{
    return TrackRelease<FramebufferDebugMetadata>(framebuffer, DebugMessage::FramebufferNull, "framebuffer",
                                                  "RHIRuntime::ReleaseFramebuffer",
                                                  [&] { return m_Inner->ReleaseFramebuffer(framebuffer); });
}

// ---- Views ----

void DebugLayer::CheckLocations(uint64_t count, const DescriptorLocation* locations, const char* context)
{
    // Shared by views and samplers. A zero count, null locations, a null heap or an unknown heap
    // is reported. Set and offset are bounds-checked only against a heap whose layout is known.
    if (count == 0)
        Report(context, DebugMessage::LocationsCountZero);
    if (count != 0 && locations == nullptr)
        Report(context, DebugMessage::LocationsNull);
    for (uint64_t i = 0; locations != nullptr && i < count; ++i) {
        const DescriptorLocation& location = locations[i];
        if (location.heap == nullptr) {
            Report(context, DebugMessage::LocationHeapNull, {i});
            continue;
        }
        const auto* heap = GetMetadata<DescriptorHeapDebugMetadata>(location.heap);
        if (heap == nullptr)
            Report(context, DebugMessage::UnknownLocationHeap, {i});
        if (heap == nullptr || !heap->layoutKnown)
            continue;
        // For example, with setSizes {4, 1}: set 1 offset 1 reports LocationOffsetInvalid, and set
        // 2 reports LocationSetInvalid.
        if (location.descriptorSet >= heap->setSizes.size())
            Report(context, DebugMessage::LocationSetInvalid, {i});
        else if (location.offsetInSet >= heap->setSizes[location.descriptorSet])
            Report(context, DebugMessage::LocationOffsetInvalid, {i});
    }
}

// A null texture is reported, then looked up all the same. A second SRV, or a second UAV, of the
// same texture is reported. The flag is set after the checks, so the first view passes even when
// its locations are reported.
template <class TMeta, bool IsUAV>
void DebugLayer::CheckTextureView(const void* texture, uint64_t count, const DescriptorLocation* locations,
                                  const char* context)
{
    if (texture == nullptr) {
        Report(context, TMeta::RECORD_TYPE == RecordType::Texture2D ? DebugMessage::Texture2DNull
                                                                     : DebugMessage::Texture3DNull);
    }
    TMeta* metadata = Lookup<TMeta>(texture, "texture", context);
    bool* initialized = nullptr;
    if (metadata != nullptr)
        initialized = IsUAV ? &metadata->UAVInitialized : &metadata->SRVInitialized;
    if (initialized != nullptr && *initialized)
        Report(context, IsUAV ? DebugMessage::UAVAlreadyInitialized : DebugMessage::SRVAlreadyInitialized);
    CheckLocations(count, locations, context);
    if (initialized != nullptr)
        *initialized = true;
}

template <bool IsUAV>
void DebugLayer::CheckBufferView(Buffer* buffer, BufferViewDesc viewDesc, uint64_t count,
                                 const DescriptorLocation* locations, const char* context)
{
    // A null buffer is reported; usage must include ShaderResource for an SRV or UnorderedAccess
    // for a UAV.
    if (buffer == nullptr)
        Report(context, DebugMessage::BufferNull);
    BufferDebugMetadata* metadata = Lookup<BufferDebugMetadata>(buffer, "buffer", context);
    if (metadata != nullptr &&
        !Has(metadata->usage, IsUAV ? ResourceUsage::UnorderedAccess : ResourceUsage::ShaderResource))
        Report(context, IsUAV ? DebugMessage::UAVUsage : DebugMessage::SRVUsage);

    const bool structured = viewDesc.type == BufferViewType::Structured;
    const bool formatted = viewDesc.type == BufferViewType::Formatted;
    // An SRV must be structured or formatted; for a UAV, other view types pass this check.
    if (!IsUAV && !structured && !formatted)
        Report(context, DebugMessage::SRVViewType);

    bool* structuredFlag = nullptr;
    bool* formattedFlag = nullptr;
    // SRV and UAV flags are kept apart. A structured view after a formatted one of the same kind
    // on one buffer is reported, and so is the reverse.
    if (metadata != nullptr) {
        structuredFlag = IsUAV ? &metadata->structuredUAV : &metadata->structuredSRV;
        formattedFlag = IsUAV ? &metadata->formattedUAV : &metadata->formattedSRV;
        if (structured && *formattedFlag)
            Report(context, IsUAV ? DebugMessage::UAVAfterUINTUAV : DebugMessage::SRVAfterUINTSRV);
        if (formatted && *structuredFlag)
            Report(context, IsUAV ? DebugMessage::UINTUAVAfterUAV : DebugMessage::UINTSRVAfterSRV);
    }

    CheckLocations(count, locations, context);

    if (metadata == nullptr)
        return;
    // A registered buffer's stride is learnt from its first view.
    if (metadata->structuredStride == UNKNOWN_STRUCTURED_STRIDE) {
        if (structured)
            metadata->structuredStride = viewDesc.structuredStride;
        else if (formatted)
            metadata->structuredStride = 0;
    }
    if (structured) {
        // A created buffer keeps its creation stride. For example, a buffer made with stride 0
        // reports a mismatch on a structured view with stride 16.
        if (metadata->structuredStride != viewDesc.structuredStride)
            Report(context, DebugMessage::StrideMismatch);
        *structuredFlag = true;
    } else if (formatted) {
        if (metadata->structuredStride != 0)
            Report(context, DebugMessage::FormattedStrideNotZero);
        *formattedFlag = true;
    }
}

ReturnCode DebugLayer::InitializeSRV(Buffer* buffer, BufferViewDesc viewDesc, uint64_t descriptorLocationsCount,
                                     const DescriptorLocation* descriptorLocations)
{
    // The checks only report; the inner result is returned whatever they found.
    CheckBufferView<false>(buffer, viewDesc, descriptorLocationsCount, descriptorLocations, "RHIRuntime::InitializeSRV");
    return m_Inner->InitializeSRV(buffer, viewDesc, descriptorLocationsCount, descriptorLocations);
}

ReturnCode DebugLayer::InitializeSRV(Texture2D* texture, uint64_t descriptorLocationsCount,
                                     const DescriptorLocation* descriptorLocations)
{
    CheckTextureView<Texture2DDebugMetadata, false>(texture, descriptorLocationsCount, descriptorLocations,
                                                    "RHIRuntime::InitializeSRV");
    return m_Inner->InitializeSRV(texture, descriptorLocationsCount, descriptorLocations);
}

ReturnCode DebugLayer::InitializeSRV(Texture3D* texture, uint64_t descriptorLocationsCount,
                                     const DescriptorLocation* descriptorLocations)
{
    CheckTextureView<Texture3DDebugMetadata, false>(texture, descriptorLocationsCount, descriptorLocations,
                                                    "RHIRuntime::InitializeSRV");
    return m_Inner->InitializeSRV(texture, descriptorLocationsCount, descriptorLocations);
}

ReturnCode DebugLayer::InitializeUAV(Buffer* buffer, BufferViewDesc viewDesc, uint64_t descriptorLocationsCount,
                                     const DescriptorLocation* descriptorLocations)
{
    CheckBufferView<true>(buffer, viewDesc, descriptorLocationsCount, descriptorLocations, "RHIRuntime::InitializeUAV");
    return m_Inner->InitializeUAV(buffer, viewDesc, descriptorLocationsCount, descriptorLocations);
}

ReturnCode DebugLayer::InitializeUAV(Texture2D* texture, uint64_t descriptorLocationsCount,
                                     const DescriptorLocation* descriptorLocations)
{
    CheckTextureView<Texture2DDebugMetadata, true>(texture, descriptorLocationsCount, descriptorLocations,
                                                   "RHIRuntime::InitializeUAV");
    return m_Inner->InitializeUAV(texture, descriptorLocationsCount, descriptorLocations);
}

ReturnCode DebugLayer::InitializeUAV(Texture3D* texture, uint64_t descriptorLocationsCount,
                                     const DescriptorLocation* descriptorLocations)
{
    CheckTextureView<Texture3DDebugMetadata, true>(texture, descriptorLocationsCount, descriptorLocations,
                                                   "RHIRuntime::InitializeUAV");
    return m_Inner->InitializeUAV(texture, descriptorLocationsCount, descriptorLocations);
}

ReturnCode DebugLayer::InitializeCBV(Buffer* buffer, uint64_t descriptorLocationsCount,
                                     const DescriptorLocation* descriptorLocations)
{
    const char* context = "RHIRuntime::InitializeCBV";
    if (buffer == nullptr)
        Report(context, DebugMessage::BufferNull);
    BufferDebugMetadata* metadata = Lookup<BufferDebugMetadata>(buffer, "buffer", context);
    // Usage must include ConstantBuffer. CBVInitialized is set even when this is reported, and a
    // repeated CBV is not checked.
    if (metadata != nullptr && !Has(metadata->usage, ResourceUsage::ConstantBuffer))
        Report(context, DebugMessage::CBVUsage);
    CheckLocations(descriptorLocationsCount, descriptorLocations, context);
    if (metadata != nullptr)
        metadata->CBVInitialized = true;
    return m_Inner->InitializeCBV(buffer, descriptorLocationsCount, descriptorLocations);
}

// ---- Recording, debug regions, frame captures ----

ReturnCode DebugLayer::StartRecording()
{
    const char* context = "RHIRuntime::StartRecording";
    // A nested start or a leftover recording type is reported. State is reset anyway, so the layer
    // follows the latest start.
    if (m_Recording)
        Report(context, DebugMessage::RecordingAlreadyInProgress);
    if (m_RecordingType != RecordingType::None)
        Report(context, DebugMessage::RecordingTypeNotNone);
    m_Recording = true;
    // Cleared per recording, so StopRecording can tell whether this recording resolved a query.
    m_QueryResolved = false;
    return m_Inner->StartRecording();
}

ReturnCode DebugLayer::StopRecording()
{
    const char* context = "RHIRuntime::StopRecording";
    if (!m_Recording)
        Report(context, DebugMessage::RecordingNotInProgress);
    m_Recording = false;
    // A recording counts as empty when no recording type was set during it and no query was
    // resolved.
    if (m_RecordingType == RecordingType::None && !m_QueryResolved)
        Report(context, DebugMessage::EmptyRecording);
    // m_Recording is already false here, so setting None clears the type without a report.
    SetRecordingType(RecordingType::None, context);
    return m_Inner->StopRecording();
}

ReturnCode DebugLayer::StartDebugRegion(const char* regionName)
{
    const char* context = "RHIRuntime::StartDebugRegion";
    if (regionName == nullptr)
        Report(context, DebugMessage::NullRegionName);
    // Still forwarded when reported, so the mirrored depth keeps step with the inner runtime.
    ++m_DebugRegionDepth;
    if (m_DebugRegionDepth > MAX_DEBUG_REGION_DEPTH)
        Report(context, DebugMessage::DebugRegionTooDeep, {MAX_DEBUG_REGION_DEPTH});
    return m_Inner->StartDebugRegion(regionName);
}

ReturnCode DebugLayer::EndDebugRegion()
{
    // Decremented first, so an unmatched End takes the depth to -1 and is reported. Release
    // reports any depth other than 0.
    --m_DebugRegionDepth;
    if (m_DebugRegionDepth < 0)
        Report("RHIRuntime::EndDebugRegion", DebugMessage::DebugRegionStackEmpty);
    return m_Inner->EndDebugRegion();
}

void DebugLayer::StartFrameCapture(const char* captureName)
{
    // A repeated start or an unmatched stop is reported, then the flag is set to match the call
    // and the call is forwarded.
    if (m_FrameCaptureRunning)
        Report("RHIRuntime::StartFrameCapture", DebugMessage::FrameCaptureAlreadyStarted);
    m_FrameCaptureRunning = true;
    m_Inner->StartFrameCapture(captureName);
}

void DebugLayer::StopFrameCapture()
{
    if (!m_FrameCaptureRunning)
        Report("RHIRuntime::StopFrameCapture", DebugMessage::FrameCaptureNotStarted);
    m_FrameCaptureRunning = false;
    m_Inner->StopFrameCapture();
}

} // namespace Velmar::RHI::Layers
