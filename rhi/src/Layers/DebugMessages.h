// Every text the validation layer can report. Hosts' tooling matches these texts byte for byte, so the
// spelling (slips included) is part of the interface: change none of them. "{}" marks an inserted piece.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace Velmar::RHI::Layers {

// clang-format off
#define VELMAR_DEBUG_LAYER_MESSAGES(X) \
    /* Lifecycle, recording, debug regions and frame captures */ \
    X(CommandOutsideRecording,        "You have to call RHIRuntime::StartRecording before commands recording.") \
    X(AlreadyInitialized,             "RHI instance is already initialized.") \
    X(ReleaseNotInitialized,          "RHI instance is not initialized. Maybe you are trying to re-release RHI instance.") \
    X(ReleaseWhileRecording,          "RHI instance is in recording state. You have to finish recording before releasing RHI.") \
    X(ReleaseWithRecordingType,       "RHI instance is in the recording state. You have to finish recording before shutting down RHI.") \
    X(ReleaseWithDebugRegions,        "Debug region nesting depth != 0; You have to call RHIRuntime::EndDegugRegion for each RHIRuntime::StartDegugRegion.") \
    X(ReleaseWithFrameCapture,        "Frame capture is currently running. You should stop frame capture before releasing RHI.") \
    X(MemoryLeak,                     "Memory leak detected. Unreleased {} '{}'. All resources should be released before shutdown") \
    X(DestroyedWithoutRelease,        "RHI instance is not released. Use RHIRuntime::ReleaseRHI for RHI destructuion.") \
    X(RecordingAlreadyInProgress,     "Recording is already in progress.") \
    X(RecordingTypeNotNone,           "Recording is already in progress or wasn'f finished correctly. (current recordint type != None)") \
    X(RecordingNotInProgress,         "Recording is not in progress. You have to call RHIRuntime::StartRecording to change recording state.") \
    X(EmptyRecording,                 "Warning: Recording finished with no commands recorded.") \
    X(NullRegionName,                 "Input regionName must be a valid pointer to string.") \
    X(DebugRegionTooDeep,             "Debug region nesting depth is limited to {}.") \
    X(DebugRegionStackEmpty,          "Debug region stack is empty. You have to call RHIRuntime::EndDebugRegion for each corresponding RHIRuntime::StartDebugRegion") \
    X(FrameCaptureAlreadyStarted,     "Frame capture is already started. You shouldn't call RHIRuntime::StartFrameCapture when there's already capture in progress") \
    X(FrameCaptureNotStarted,         "Trying to stop frame capture while it is not in progress. You should only call StartFrameCapture/StopFrameCapture in pairs.") \
    /* Descriptor locations */ \
    X(LocationsCountZero,             "Input descriptorLocationsCount must be greater that 0.") \
    X(LocationsNull,                  "Input descriptorLocations must be valid pointer to DescriptorLocation array.") \
    X(LocationHeapNull,               "descriptorLocations[{}].heap must be a valid pointer to DescriptorHeap object.") \
    X(LocationSetInvalid,             "descriptorLocations[{}].descriptorSet must be valid heap set index.") \
    X(LocationOffsetInvalid,          "descriptorLocations[{}].offsetInSet must be less than descriptor set size.") \
    /* Dispatch and draw bindings */ \
    X(DescHeapNull,                   "Input desc.heap must be a valid pointer to DescriptorHeap object.") \
    X(DescCBVsCountTooLarge,          "Input desc.CBVsCount must be less or equal {}.") \
    X(DescCBVsMismatch,               "Input desc.CBVs must be a valid pointer to Buffer objects if desc.CBVsCount > 0.") \
    X(DescSRVsCountTooLarge,          "Input desc.SRVsCount must be less or equal {}.") \
    X(DescSRVsMismatch,               "Input desc.SRVs must be a valid pointer to Resource objects if desc.SRVsCount > 0.") \
    X(DescUAVsCountTooLarge,          "Input desc.UAVsCount must be less or equal {}.") \
    X(DescUAVsMismatch,               "Input desc.UAVs must be a valid pointer to Resource objects if desc.UAVsCount > 0.") \
    X(DescSamplersCountTooLarge,      "Input desc.samplersCount must be less or equal {}.") \
    X(DescSamplersMismatch,           "Input desc.samplers must be a valid pointer to Sampler objects if desc.samplersCount > 0.") \
    X(DescComputePSONull,             "Input desc.pso must be a valid pointer to ComputePSO object.") \
    X(DescGraphicsPSONull,            "Input desc.pso must be a valid pointer to GraphicsPSO object.") \
    X(DescVertexBuffersCountTooLarge, "Input desc.vertexBuffersCount must be less than {}.") \
    X(DescFramebufferNull,            "Input desc.framebuffer must be a valid pointer to Framebuffer object.") \
    X(DescClearValuesCountMismatch,   "Input desc.rtClearValuesCount must be equal to desc.framebuffer RTVs count.") \
    X(DescDepthStencilClearWithoutDSV,"desc.dsClearValues members must be false if DSV is not bound to desc.framebuffer.") \
    X(DescGroupCountXZero,            "Input desc.dimensions.groupCountX must be greater than 0") \
    X(DescGroupCountYZero,            "Input desc.dimensions.groupCountY must be greater than 0") \
    X(DescGroupCountZZero,            "Input desc.dimensions.groupCountZ must be greater than 0") \
    X(DescIndirectBufferNull,         "Input desc.indirectArgumentsBuffer must be a valid pointer to Buffer object.") \
    X(DescIndirectBufferNotIndirect,  "Input desc.indirectArgumentsBuffer Buffer object must be created with ResourceUsage::Indirect usage flag.") \
    X(DescIndirectBufferTooSmall,     "Input desc.indirectArgumentsBuffer Buffer size must be at least sizeof(DispatchIndirectParams)") \
    X(DescDispatchIndirectOffset,     "Input desc.indirectArgumentsOffset must be less or equal desc.indirectArgumentsBuffer size minus sizeof(DispatchIndirectParams).") \
    X(DescDrawIndirectOffset,         "Input desc.indirectArgumentsOffset must be less than desc.indirectArgumentsBuffer size.") \
    X(DescIndexBufferNull,            "Input desc.indexBuffer must be a valid pointer to Buffer object.") \
    X(DescIndexBufferNotIndex,        "Input desc.indexBuffer Buffer object must be created with ResourceUsage::IndexBuffer usage flag.") \
    /* Features */ \
    X(InvalidFeature,                 "feature needs to be valid value") \
    X(TimestampUnsupported,           "Timestamp queries require Timestamp feature to be supported.") \
    X(TimestampCalibrationUnsupported,"Timestamp calibration require TimestampCalibration feature to be supported.") \
    X(CPUTimestampUnsupported,        "CPU Timestamps require TimestampCalibration feature to be supported.") \
    /* Pipelines */ \
    X(ComputeCSNull,                  "ComputePSODesc.CS must be valid pointer to shader bytecode source.") \
    X(ComputeCSSizeZero,              "ComputePSODesc.CSSize must be greater than 0.") \
    X(ComputeDebugNameNull,           "ComputePSODesc.debugName must be valid pointer to string.") \
    X(GraphicsVSNull,                 "GraphicsPSODesc.VS must be valid pointer to shader bytecode source.") \
    X(GraphicsVSSizeZero,             "GraphicsPSODesc.VSSize must be greater than 0.") \
    X(GraphicsPSNull,                 "GraphicsPSODesc.PS must be valid pointer to shader bytecode source.") \
    X(GraphicsPSSizeZero,             "GraphicsPSODesc.PSSize must be greater than 0.") \
    X(GraphicsDepthComparison,        "Invalid GraphicsPSODesc.depthStencil.depthComparison value.") \
    X(GraphicsInputElementsCount,     "GraphicsPSODesc.inputLayout.inputElementsCount is greater that max allowed value. Max allowed: {}") \
    X(GraphicsInputElementsNull,      "GraphicsPSODesc.inputLayout.inputElements must be valid pointer to InputElementDesc array if GraphicsPSODesc.inputLayout.inputElementsCount > 0.") \
    X(GraphicsElementSemanticNull,    "GraphicsPSODesc.inputLayout.inputElements[{}].d3dSemanticName must be valid pointer to string.") \
    X(GraphicsElementFormat,          "Invalid GraphicsPSODesc.inputLayout.inputElements[{}].format value.") \
    X(GraphicsElementCountZero,       "GraphicsPSODesc.inputLayout.inputElements[{}].elementCount must be greater than 0.") \
    X(GraphicsElementCountTooLarge,   "GraphicsPSODesc.inputLayout.inputElements[{}].elementCount must be less or equal 4.") \
    X(GraphicsElementCountThree,      "GraphicsPSODesc.inputLayout.inputElements[{}].elementCount mustn't be 3 when GraphicsPSODesc.inputLayout.inputElements[{}].format is InputElementFormat::Float16 or InputElementFormat::Uint16") \
    X(GraphicsCullMode,               "Invalid GraphicsPSODesc.rasterizer.cullMode value.") \
    X(GraphicsTopology,               "Invalid GraphicsPSODesc.topology value.") \
    X(GraphicsVSDebugNameNull,        "GraphicsPSODesc.VSDebugName must be valid pointer to string.") \
    X(GraphicsPSDebugNameNull,        "GraphicsPSODesc.PSDebugName must be valid pointer to string.") \
    X(GraphicsPSODebugNameNull,       "GraphicsPSODesc.PSODebugName must be valid pointer to string.") \
    X(ReleaseComputePSONull,          "Input pso must be valid pointer to ComputePSO object.") \
    X(ReleaseGraphicsPSONull,         "Input pso must be valid pointer to GraphicsPSO object.") \
    /* Resource creation, registration and release */ \
    X(ResourceHandleZero,             "Input resourceHandle must be greater that 0") \
    X(NameNull,                       "Input name must be valid pointer to string.") \
    X(NameNullA,                      "Input name must be a valid pointer to string.") \
    X(SizeZero,                       "Input size must be greater than 0.") \
    X(InvalidHeapType,                "Invalid heapType value.") \
    X(InvalidUsage,                   "Invalid usage value.") \
    X(StrideOnNonDefaultHeap,         "Input structuredStride must be 0 if heapType is not ResourceHeapType::Default.") \
    X(ReadbackUsage,                  "usage must include ResourceUsage::CopyDest if heapType is ResourceHeapType::Readback.") \
    X(UploadUsage,                    "usage must include ResourceUsage::CopySource if heapType is ResourceHeapType::Upload.") \
    X(ConstantBufferUsage,            "if usage includes ResourceUsage::ConstantBuffer its value restricted to combination of: ResourceUsage::ConstantBuffer | ResourceUsage::CopyDest") \
    X(WidthZero,                      "Input width must be greater than 0.") \
    X(HeightZero,                     "Input height must be greater than 0.") \
    X(DepthZero,                      "Input depth must be greater than 0.") \
    X(MipLevelsZero,                  "Input mipLevels must be greater than 0.") \
    X(UsageNone,                      "usage must include at least one flag.") \
    X(InvalidAddressMode,             "Invalid addressMode value.") \
    X(InvalidFilter,                  "Invalid filter value.") \
    X(BufferNull,                     "Input buffer must be a valid pointer to Buffer object.") \
    X(ReleaseTexture2DNull,           "Input buffer must be a valid pointer to Texture2D object.") \
    X(ReleaseTexture3DNull,           "Input buffer must be a valid pointer to Texture3D object.") \
    X(ReleaseSamplerNull,             "Input buffer must be a valid pointer to Sampler object.") \
    X(HeapNull,                       "Input heap must be a valid pointer to DescriptorHeap object.") \
    X(DescriptorSetsNull,             "Input desc.descriptorSets must be a valid pointer to DescriptorSetDesc array if desc.descriptorSetsCount > 0.") \
    X(DescriptorBindingsNull,         "Input desc.descriptorSets[{}].bindings must be a valid pointer to DescriptorBinding array if desc.descriptorSets[{}].bindingsCount > 0.") \
    X(QueryCountZero,                 "queryCount must be larger than 0.") \
    X(InvalidQueryHeapType,           "heapType must be valid QueryHeapType.") \
    X(QueryHeapNull,                  "Input heap must be a valid pointer to QueryHeap object.") \
    X(RenderTargetsCountTooLarge,     "Input renderTargetsCount must be less than {}.") \
    X(RenderTargetsNull,              "Input renderTargets must be a valid pointer to Texture2D array.") \
    X(FramebufferNull,                "Input framebuffer must be a valid pointer to Framebuffer object.") \
    /* Views */ \
    X(Texture2DNull,                  "Input texture must be a valid pointer to Texture2D object.") \
    X(Texture3DNull,                  "Input texture must be a valid pointer to Texture3D object.") \
    X(SRVAlreadyInitialized,          "SRV is already initialized.") \
    X(UAVAlreadyInitialized,          "UAV is already initialized.") \
    X(CBVUsage,                       "Input Buffer object must be created with ResourceUsage::ConstantBuffer to initialize CBV") \
    X(SRVUsage,                       "Input Buffer object must be created with ResourceUsage::ShaderResource to initialize SRV") \
    X(UAVUsage,                       "Input Buffer object must be created with ResourceUsage::UnorderedAccess to initialize UAV") \
    X(SRVViewType,                    "Buffer must be of type Structured or Raw") \
    X(SRVAfterUINTSRV,                "UINTSRV is already initialized on this buffer. Initializing SRV is prohibited.") \
    X(UAVAfterUINTUAV,                "UINTUAV is already initialized on this buffer. Initializing UAV is prohibited.") \
    X(UINTSRVAfterSRV,                "SRV is already initialized on this buffer. Initializing UINTSRV is prohibited.") \
    X(UINTUAVAfterUAV,                "UAV is already initialized on this buffer. Initializing UINTUAV is prohibited.") \
    X(StrideMismatch,                 "Input structuredStride must match input Buffer object stride specified on its creation.") \
    X(FormattedStrideNotZero,         "Input Buffer object structured stride must be 0.") \
    /* Transfers */ \
    X(CopyDestUsage,                  "Input Buffer object must be created with ResourceUsage::CopyDest flag.") \
    X(CopySourceUsage,                "Input Buffer object must be created with ResourceUsage::CopySource flag.") \
    X(DataNull,                       "Input data must be a valid pointer to allocated memory of input size.") \
    X(UploadSizeTooLarge,             "Input size must be less than {}.") \
    X(OffsetPlusSizeOutOfBounds,      "Input offset + input size must be less or equal buffer size.") \
    X(OffsetOutOfBounds,              "Input offset must be less than buffer size.") \
    X(UploadDataNull,                 "Input uploadData.data must be a valid pointer to allocated memory of uploadData.dataSize.") \
    X(UploadDataSizeZero,             "Input uploadData.dataSize must be greater than 0.") \
    X(UploadDimensionXZero,           "Input uploadData.dimensionX must be greater than 0.") \
    X(UploadDimensionYZero,           "Input uploadData.dimensionY must be greater than 0.") \
    X(UploadDimensionZZero,           "Input uploadData.dimensionZ must be greater than 0.") \
    X(UploadRowPitchZero,             "Input uploadData.rowPitch must be greater than 0.") \
    X(DestinationNull,                "Input destination must be a valid pointer to allocated memory of input size.") \
    X(ReadbackHeapType,               "Input Buffer object must be created with ResourceHeapType::Readback heap type.") \
    X(DstBufferNull,                  "Input dstBuffer must be a valid pointer to Buffer object.") \
    X(SrcBufferNull,                  "Input srcBuffer must be a valid pointer to Buffer object.") \
    X(DstBufferCopyDest,              "Input dstBuffer Buffer object must be created with ResourceUsage::CopyDest flag.") \
    X(SrcBufferCopySource,            "Input srcBuffer Buffer object must be created with ResourceUsage::CopySource flag.") \
    X(SrcOffsetOutOfBounds,           "Input srcOffset must be less than srcBuffer Buffer size.") \
    X(DstOffsetOutOfBounds,           "Input dstOffset must be less than dstBuffer Buffer size.") \
    X(DstRangeOutOfBounds,            "Input dstOffset + input size must be less or equal dstBuffer Buffer size.") \
    X(SrcRangeOutOfBounds,            "Input srcOffset + input size must be less or equal srcBuffer Buffer size.") \
    X(ClearHeapNull,                  "Input descriptorLocation.heap must be a valid pointer to DescriptorHeap object.") \
    X(ClearWithoutUINTUAV,            "Input Buffer object must have initialized UINTUAV.") \
    X(ClearSizeZero,                  "Input bufferSize must be greater thatn 0.") \
    /* Queries */ \
    X(SubmitQueryOutsideRecording,    "Submitting query only allowed during command recording.") \
    X(ResolveQueryOutsideRecording,   "Resolving query only allowed during command recording.") \
    X(QueryDescNull,                  "Input queryDesc must be a valid pointer to QueryDesc object.") \
    X(QueryHeapInvalid,               "queryHeap must be valie QueryHeap object.") \
    X(QueryDescTypeInvalid,           "queryDesc.type must be valid QueryType") \
    X(QueryTypeInvalid,               "queryType must be valid QueryType") \
    X(QueryIndexOutOfBounds,          "queryIndex is out of bounds of query heap.") \
    X(QueryIncompatible,              "queryHeap has heapType of Timestamp, but incompatible (non Timestamp) query was submitted.") \
    X(ResolveCountZero,               "count must be larger than 0") \
    X(ResolveResultNull,              "result must be valid buffer") \
    X(ResolveSizeZero,                "size must be valid buffer size") \
    X(ResolveOutOfBounds,             "resolving query out of bounds of query heap.") \
    X(ResolveSizeTooSmall,            "size should be big enough to contain count of TimestampQueryResult objects") \
    /* Handles that the layer does not hold: released already, made by another runtime, or of another kind */ \
    X(UnknownHandle,                  "Input {} is unknown: it is not a live {} object of this RHI instance.")
// clang-format on

enum class DebugMessage : uint16_t {
// Each entry becomes one enumerator named by its id, so the ids run from 0 in table order and
// Count equals the number of entries. The text array in the source file is expanded from this same
// list, so each id's value stays equal to the index of its text and the two cannot drift apart.
// Inserting or reordering entries renumbers every later id, which changes any numeric value that
// was stored or compared elsewhere. The uint16_t base limits the list to 65535 entries before
// Count.
#define VELMAR_DEBUG_MESSAGE_ID(id, text) id,
    // Expands the list with only the id kept, so the first entry becomes 0 and the second becomes
    // 1. Each macro argument is taken in the order written, with each entry's text dropped here.
    VELMAR_DEBUG_LAYER_MESSAGES(VELMAR_DEBUG_MESSAGE_ID)
#undef VELMAR_DEBUG_MESSAGE_ID
    Count
};

// The text as the table holds it, "{}" marks included.
std::string_view GetDebugMessageText(DebugMessage message);

// One inserted piece: a text or a number printed in decimal.
class DebugMessageArg {
public:
    // Keeps a view of the caller's characters and does not copy them. The characters must outlive
    // every use of this object. That holds for an argument written inside the braced list of a
    // FormatDebugMessage call, because temporaries last until the end of that full expression.
    DebugMessageArg(std::string_view text) : m_Text(text) {}
    // Views the string's own buffer, so a temporary std::string passed here is only usable within
    // the expression that created it. Storing the argument for later use requires the string to
    // stay alive and unmodified.
    DebugMessageArg(const std::string& text) : m_Text(text) {}
    // A null pointer becomes a zero-length text, so AppendTo appends nothing instead of reading
    // through null. A non-null pointer must be nul-terminated, because the view measures its
    // length here at construction.
    DebugMessageArg(const char* text) : m_Text(text ? text : "") {}
    // Unsigned values are stored unchanged, and m_IsNegative keeps its false default, so the whole
    // 64-bit range prints without a sign.
    DebugMessageArg(uint64_t number) : m_Number(number), m_IsNumber(true) {}
    // Forwards to the 64-bit constructor. Without this overload, a uint32_t argument would match
    // the int and uint64_t constructors through equally ranked integral conversions, and the call
    // would be ambiguous.
    DebugMessageArg(uint32_t number) : DebugMessageArg(uint64_t{number}) {}
    // Stores the magnitude and the sign separately, so AppendTo only ever converts an unsigned
    // value. The cast turns a negative int into its value modulo 2^64. The unsigned negation below
    // then wraps it back: -42 becomes 2^64 - 42, and 0 minus that gives 42. INT_MIN gives
    // 2147483648 the same way, without any signed overflow.
    DebugMessageArg(int number) : m_Number(static_cast<uint64_t>(number)), m_IsNumber(true), m_IsNegative(number < 0)
    {
        // Zero and positive values already hold their magnitude after the cast, so only negative
        // ones need the negation.
        if (m_IsNegative)
            m_Number = 0 - m_Number;
    }

    // Appends this piece to the end of out without clearing what is already there. A text piece is
    // appended as is, and a number is appended in decimal with a leading '-' when negative: int -7
    // appends "-7", and uint64_t 0 appends "0". A text piece that itself contains "{}" is not
    // rescanned, because FormatDebugMessage searches only the message text.
    void AppendTo(std::string& out) const;

private:
    // Read only when m_IsNumber is false. The numeric constructors leave it as an empty view.
    std::string_view m_Text;
    // Magnitude of a numeric argument, with its sign kept in m_IsNegative. Text constructors leave
    // it at 0, where AppendTo never reads it.
    uint64_t m_Number = 0;
    // Selects between m_Text and m_Number in AppendTo. Only the numeric constructors set it, so
    // every text form defaults to false.
    bool m_IsNumber = false;
    // Set only by the int constructor, and only for values below zero. It makes AppendTo write '-'
    // before the digits of m_Number.
    bool m_IsNegative = false;
};

// Replaces each "{}" of the message's text, in order, with the next argument.
std::string FormatDebugMessage(DebugMessage message, std::initializer_list<DebugMessageArg> args = {});

} // namespace Velmar::RHI::Layers
