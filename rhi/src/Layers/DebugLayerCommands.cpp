// Checks of the recorded commands, transfers, read-backs, queries and timing.
#include "Layers/DebugLayer.h"

namespace Velmar::RHI::Layers {

namespace {

// Upper bound used only by UploadBuffer. The check is size >= this value, so an upload of 2048
// bytes is reported while 2047 passes. UploadBufferSlow skips the limit entirely.
constexpr uint32_t MAX_UPLOAD_SIZE = 2048;
// Each cap is passed as the message argument, so the report names the limit. A count equal to the
// cap passes because the checks use a strict greater-than.
constexpr uint64_t MAX_CBVS = 8;
constexpr uint64_t MAX_SRVS = 8;
constexpr uint64_t MAX_UAVS = 8;
// With a cap of one, a samplersCount of 2 reports the count as too large. The array agreement
// check runs separately, so a count of 2 with a null array produces two reports.
constexpr uint64_t MAX_SAMPLERS = 1;
constexpr uint64_t MAX_VERTEX_BUFFERS = 1;
// Bytes an indirect dispatch reads from its argument buffer. It serves both as a size floor and as
// the length in the offset range check.
constexpr uint64_t DISPATCH_INDIRECT_ARGUMENTS_SIZE = sizeof(DispatchIndirectParams);
// Bytes one timestamp result occupies in the resolve destination. ResolveQuery divides the given
// size by it to find how many results fit.
constexpr uint64_t TIMESTAMP_RESULT_SIZE = sizeof(TimestampQueryResult);

// offset + count > size, without the sum wrapping.
bool RangeExceeds(uint64_t offset, uint64_t count, uint64_t size) { return offset > size || count > size - offset; }

// A count and its array must come together: either both empty or both given.
template <class T> bool CountAndArrayDisagree(uint64_t count, const T* array) { return (count == 0) != (array == nullptr); }

} // namespace

// ---- Transfers ----

void DebugLayer::CheckUpload(Buffer* buffer, const void* data, uint32_t size, uint32_t offset, bool limitSize,
                             const char* context)
{
    // Lookup stays silent for a null handle. The null case is reported here and the unknown-handle
    // case by Lookup, never both for one argument.
    if (buffer == nullptr)
        Report(context, DebugMessage::BufferNull);
    // A null metadata pointer, from a null or unknown buffer, turns off every later check that
    // needs the buffer's usage or size.
    const BufferDebugMetadata* metadata = Lookup<BufferDebugMetadata>(buffer, "buffer", context);
    if (metadata != nullptr && !Has(metadata->usage, ResourceUsage::CopyDest))
        Report(context, DebugMessage::CopyDestUsage);
    if (data == nullptr)
        Report(context, DebugMessage::DataNull);
    if (size == 0)
        Report(context, DebugMessage::SizeZero);
    // Only UploadBuffer passes limitSize as true.
    if (limitSize && size >= MAX_UPLOAD_SIZE)
        Report(context, DebugMessage::UploadSizeTooLarge, {MAX_UPLOAD_SIZE});
    // Both bounds checks can fire together. For a 64-byte buffer, offset 60 with size 8 reports
    // only the range, because 8 exceeds the 4 bytes left. Offset 64 reports the range and also the
    // offset, since 64 >= 64.
    if (metadata != nullptr && RangeExceeds(offset, size, metadata->size))
        Report(context, DebugMessage::OffsetPlusSizeOutOfBounds);
    if (metadata != nullptr && offset >= metadata->size)
        Report(context, DebugMessage::OffsetOutOfBounds);
    // The call is marked as Copy work even when it produced reports, and is then forwarded.
    SetRecordingType(RecordingType::Copy, context);
}

// Differs from UploadBufferSlow only in the context string and in applying the upload size cap.
ReturnCode DebugLayer::UploadBuffer(Buffer* buffer, const void* data, uint32_t size, uint32_t offset)
{
    CheckUpload(buffer, data, size, offset, true, "RHIRuntime::UploadBuffer");
    return m_Inner->UploadBuffer(buffer, data, size, offset);
}

ReturnCode DebugLayer::UploadBufferSlow(Buffer* buffer, const void* data, uint32_t size, uint32_t offset)
{
    CheckUpload(buffer, data, size, offset, false, "RHIRuntime::UploadBufferSlow");
    return m_Inner->UploadBufferSlow(buffer, data, size, offset);
}

// Only the presence and non-zero values of the upload fields are checked, and no field is compared
// with another. The texture is not looked up in the resource records, so an unknown Texture3D
// handle passes without a report.
ReturnCode DebugLayer::UploadTextureSlow(Texture3D* texture, const UploadData& uploadData)
{
    const char* context = "RHIRuntime::UploadTextureSlow";
    if (texture == nullptr)
        Report(context, DebugMessage::Texture3DNull);
    if (uploadData.data == nullptr)
        Report(context, DebugMessage::UploadDataNull);
    if (uploadData.dataSize == 0)
        Report(context, DebugMessage::UploadDataSizeZero);
    if (uploadData.dimensionX == 0)
        Report(context, DebugMessage::UploadDimensionXZero);
    if (uploadData.dimensionY == 0)
        Report(context, DebugMessage::UploadDimensionYZero);
    if (uploadData.dimensionZ == 0)
        Report(context, DebugMessage::UploadDimensionZZero);
    if (uploadData.rowPitch == 0)
        Report(context, DebugMessage::UploadRowPitchZero);
    SetRecordingType(RecordingType::Copy, context);
    return m_Inner->UploadTextureSlow(texture, uploadData);
}

// The immediately flag selects which buffer property is required: CopySource usage for an
// immediate read, a Readback heap for a deferred one. Size and offset are checked the same way in
// both modes, and no recording type is set for read-backs.
void DebugLayer::CheckReadback(Buffer* buffer, void* destination, uint64_t size, uint64_t offset, bool immediately,
                               const char* context)
{
    if (buffer == nullptr)
        Report(context, DebugMessage::BufferNull);
    const BufferDebugMetadata* metadata = Lookup<BufferDebugMetadata>(buffer, "buffer", context);
    if (destination == nullptr)
        Report(context, DebugMessage::DestinationNull);
    if (size == 0)
        Report(context, DebugMessage::SizeZero);
    if (metadata != nullptr) {
        if (immediately && !Has(metadata->usage, ResourceUsage::CopySource))
            Report(context, DebugMessage::CopySourceUsage);
        if (!immediately && metadata->heapType != ResourceHeapType::Readback)
            Report(context, DebugMessage::ReadbackHeapType);
        if (RangeExceeds(offset, size, metadata->size))
            Report(context, DebugMessage::OffsetPlusSizeOutOfBounds);
        if (offset >= metadata->size)
            Report(context, DebugMessage::OffsetOutOfBounds);
    }
}

// Passes immediately as false, so the buffer must live on a Readback heap and its usage flags are
// not inspected.
ReturnCode DebugLayer::GetBufferData(Buffer* buffer, void* destination, uint64_t size, uint64_t offset)
{
    CheckReadback(buffer, destination, size, offset, false, "RHIRuntime::GetBufferData");
    return m_Inner->GetBufferData(buffer, destination, size, offset);
}

// Passes immediately as true, so the buffer needs CopySource usage but may live on any heap.
ReturnCode DebugLayer::GetBufferDataImmediately(Buffer* buffer, void* destination, uint64_t size, uint64_t offset)
{
    CheckReadback(buffer, destination, size, offset, true, "RHIRuntime::GetBufferDataImmediately");
    return m_Inner->GetBufferDataImmediately(buffer, destination, size, offset);
}

// The 32-bit offsets and size are widened to 64 bits in RangeExceeds, so offset plus size cannot
// wrap before the comparison.
ReturnCode DebugLayer::CopyBufferRegion(Buffer* dstBuffer, uint32_t dstOffset, Buffer* srcBuffer, uint32_t srcOffset,
                                        uint32_t size)
{
    const char* context = "RHIRuntime::CopyBufferRegion";
    if (dstBuffer == nullptr)
        Report(context, DebugMessage::DstBufferNull);
    // Each buffer is resolved separately, so a bad source still lets the destination checks run,
    // and the reverse.
    const BufferDebugMetadata* dst = Lookup<BufferDebugMetadata>(dstBuffer, "dstBuffer", context);
    if (srcBuffer == nullptr)
        Report(context, DebugMessage::SrcBufferNull);
    const BufferDebugMetadata* src = Lookup<BufferDebugMetadata>(srcBuffer, "srcBuffer", context);
    if (dst != nullptr && !Has(dst->usage, ResourceUsage::CopyDest))
        Report(context, DebugMessage::DstBufferCopyDest);
    if (src != nullptr && !Has(src->usage, ResourceUsage::CopySource))
        Report(context, DebugMessage::SrcBufferCopySource);
    if (size == 0)
        Report(context, DebugMessage::SizeZero);
    // Offsets are checked before ranges. For one call the reports come as source offset,
    // destination offset, destination range, then source range.
    if (src != nullptr && srcOffset >= src->size)
        Report(context, DebugMessage::SrcOffsetOutOfBounds);
    if (dst != nullptr && dstOffset >= dst->size)
        Report(context, DebugMessage::DstOffsetOutOfBounds);
    if (dst != nullptr && RangeExceeds(dstOffset, size, dst->size))
        Report(context, DebugMessage::DstRangeOutOfBounds);
    if (src != nullptr && RangeExceeds(srcOffset, size, src->size))
        Report(context, DebugMessage::SrcRangeOutOfBounds);
    SetRecordingType(RecordingType::Copy, context);
    return m_Inner->CopyBufferRegion(dstBuffer, dstOffset, srcBuffer, srcOffset, size);
}

// Only the heap of the descriptor location is inspected. The buffer's record must carry the
// formattedUAV flag for the clear to pass without a report.
ReturnCode DebugLayer::ClearFormattedBuffer(Buffer* buffer, uint32_t bufferSize, uint8_t clearValue,
                                            const DescriptorLocation& descriptorLocation)
{
    const char* context = "RHIRuntime::ClearFormattedBuffer";
    if (buffer == nullptr)
        Report(context, DebugMessage::BufferNull);
    const BufferDebugMetadata* metadata = Lookup<BufferDebugMetadata>(buffer, "buffer", context);
    if (descriptorLocation.heap == nullptr)
        Report(context, DebugMessage::ClearHeapNull);
    if (metadata != nullptr && !metadata->formattedUAV)
        Report(context, DebugMessage::ClearWithoutUINTUAV);
    if (bufferSize == 0)
        Report(context, DebugMessage::ClearSizeZero);
    SetRecordingType(RecordingType::Copy, context);
    return m_Inner->ClearFormattedBuffer(buffer, bufferSize, clearValue, descriptorLocation);
}

// ---- Dispatches and draws ----

template <class TDesc> void DebugLayer::CheckBindings(const TDesc& desc, const char* context)
{
    // Shared by dispatch and draw descriptions. Any TDesc must provide the heap, the four count
    // fields and the four arrays read below.
    if (desc.heap == nullptr)
        Report(context, DebugMessage::DescHeapNull);
    if (desc.CBVsCount > MAX_CBVS)
        Report(context, DebugMessage::DescCBVsCountTooLarge, {MAX_CBVS});
    // Count 0 with a null array and count 3 with a non-null array both pass. Count 3 with a null
    // array, or count 0 with a non-null array, reports a mismatch. Only this agreement is checked,
    // not the array's length.
    if (CountAndArrayDisagree(desc.CBVsCount, desc.CBVs))
        Report(context, DebugMessage::DescCBVsMismatch);
    if (desc.SRVsCount > MAX_SRVS)
        Report(context, DebugMessage::DescSRVsCountTooLarge, {MAX_SRVS});
    if (CountAndArrayDisagree(desc.SRVsCount, desc.SRVs))
        Report(context, DebugMessage::DescSRVsMismatch);
    if (desc.UAVsCount > MAX_UAVS)
        Report(context, DebugMessage::DescUAVsCountTooLarge, {MAX_UAVS});
    if (CountAndArrayDisagree(desc.UAVsCount, desc.UAVs))
        Report(context, DebugMessage::DescUAVsMismatch);
    if (desc.samplersCount > MAX_SAMPLERS)
        Report(context, DebugMessage::DescSamplersCountTooLarge, {MAX_SAMPLERS});
    if (CountAndArrayDisagree(desc.samplersCount, desc.samplers))
        Report(context, DebugMessage::DescSamplersMismatch);
}

// Used by all four draw calls. The descriptor must carry a pipeline, a vertex buffer count, a
// framebuffer and clear values as well as the bindings.
template <class TDesc> void DebugLayer::CheckDraw(const TDesc& desc, const char* context)
{
    if (desc.heap == nullptr)
        Report(context, DebugMessage::DescHeapNull);
    if (desc.pso == nullptr)
        Report(context, DebugMessage::DescGraphicsPSONull);
    if (desc.vertexBuffersCount > MAX_VERTEX_BUFFERS)
        Report(context, DebugMessage::DescVertexBuffersCountTooLarge, {MAX_VERTEX_BUFFERS});
    if (desc.framebuffer == nullptr)
        Report(context, DebugMessage::DescFramebufferNull);
    // The clear checks need the framebuffer's record, so they are skipped when the framebuffer is
    // null or unknown.
    if (const auto* framebuffer = Lookup<FramebufferDebugMetadata>(desc.framebuffer, "desc.framebuffer", context)) {
        // The clear value count must match the bound render targets exactly. With 2 targets,
        // either 1 or 3 clear values is reported.
        if (desc.rtClearValuesCount != framebuffer->renderTargetsCount)
            Report(context, DebugMessage::DescClearValuesCountMismatch);
        // A depth clear and a stencil clear both left at 0 count as no clear, so only a non-zero
        // value requires a bound depth-stencil target.
        if ((desc.dsClearValues.clearDepth != 0 || desc.dsClearValues.clearStencil != 0) &&
            !framebuffer->depthStencilBound)
            Report(context, DebugMessage::DescDepthStencilClearWithoutDSV);
    }
    // Binding checks run after the framebuffer checks, so their reports follow in the output.
    CheckBindings(desc, context);
}

// Only the starting offset is compared with the buffer size. An offset equal to the size reports,
// and one byte less passes.
template <class TDesc> void DebugLayer::CheckIndirectDrawArguments(const TDesc& desc, const char* context)
{
    if (desc.indirectArgumentsBuffer == nullptr)
        Report(context, DebugMessage::DescIndirectBufferNull);
    const auto* arguments =
        Lookup<BufferDebugMetadata>(desc.indirectArgumentsBuffer, "desc.indirectArgumentsBuffer", context);
    if (arguments != nullptr && !Has(arguments->usage, ResourceUsage::Indirect))
        Report(context, DebugMessage::DescIndirectBufferNotIndirect);
    if (arguments != nullptr && desc.indirectArgumentsOffset >= arguments->size)
        Report(context, DebugMessage::DescDrawIndirectOffset);
}

// Called only by the indexed draws, before CheckDraw, so index buffer reports come first.
void DebugLayer::CheckIndexBuffer(Buffer* indexBuffer, const char* context)
{
    if (indexBuffer == nullptr)
        Report(context, DebugMessage::DescIndexBufferNull);
    const auto* metadata = Lookup<BufferDebugMetadata>(indexBuffer, "desc.indexBuffer", context);
    if (metadata != nullptr && !Has(metadata->usage, ResourceUsage::IndexBuffer))
        Report(context, DebugMessage::DescIndexBufferNotIndex);
}

// Compute dispatches do not use CheckDraw; they check their own pipeline and group counts. Each
// zero group count is reported per axis, so 0 by 0 by 1 gives two reports.
ReturnCode DebugLayer::Dispatch(const DispatchDesc& desc)
{
    const char* context = "RHIRuntime::Dispatch";
    if (desc.heap == nullptr)
        Report(context, DebugMessage::DescHeapNull);
    if (desc.pso == nullptr)
        Report(context, DebugMessage::DescComputePSONull);
    if (desc.dimensions.groupCountX == 0)
        Report(context, DebugMessage::DescGroupCountXZero);
    if (desc.dimensions.groupCountY == 0)
        Report(context, DebugMessage::DescGroupCountYZero);
    if (desc.dimensions.groupCountZ == 0)
        Report(context, DebugMessage::DescGroupCountZZero);
    CheckBindings(desc, context);
    SetRecordingType(RecordingType::Dispatch, context);
    return m_Inner->Dispatch(desc);
}

// The size checks below need the argument buffer's record, so they are skipped when the buffer is
// null or unknown.
ReturnCode DebugLayer::DispatchIndirect(const DispatchIndirectDesc& desc)
{
    const char* context = "RHIRuntime::DispatchIndirect";
    if (desc.heap == nullptr)
        Report(context, DebugMessage::DescHeapNull);
    if (desc.pso == nullptr)
        Report(context, DebugMessage::DescComputePSONull);
    if (desc.indirectArgumentsBuffer == nullptr)
        Report(context, DebugMessage::DescIndirectBufferNull);
    const auto* arguments =
        Lookup<BufferDebugMetadata>(desc.indirectArgumentsBuffer, "desc.indirectArgumentsBuffer", context);
    if (arguments != nullptr) {
        if (!Has(arguments->usage, ResourceUsage::Indirect))
            Report(context, DebugMessage::DescIndirectBufferNotIndirect);
        // A buffer smaller than one argument record also fails the range check below for every
        // offset, so such a buffer always yields two reports.
        if (arguments->size < DISPATCH_INDIRECT_ARGUMENTS_SIZE)
            Report(context, DebugMessage::DescIndirectBufferTooSmall);
        // The range covers the whole argument record. An offset of the buffer size minus
        // DISPATCH_INDIRECT_ARGUMENTS_SIZE passes, and any larger offset reports.
        if (RangeExceeds(desc.indirectArgumentsOffset, DISPATCH_INDIRECT_ARGUMENTS_SIZE, arguments->size))
            Report(context, DebugMessage::DescDispatchIndirectOffset);
    }
    CheckBindings(desc, context);
    SetRecordingType(RecordingType::Dispatch, context);
    return m_Inner->DispatchIndirect(desc);
}

// Plain draws need only the shared draw checks.
ReturnCode DebugLayer::DrawInstanced(const DrawInstancedDesc& desc)
{
    const char* context = "RHIRuntime::DrawInstanced";
    CheckDraw(desc, context);
    SetRecordingType(RecordingType::Draw, context);
    return m_Inner->DrawInstanced(desc);
}

ReturnCode DebugLayer::DrawIndexedInstanced(const DrawIndexedInstancedDesc& desc)
{
    const char* context = "RHIRuntime::DrawIndexedInstanced";
    CheckIndexBuffer(desc.indexBuffer, context);
    CheckDraw(desc, context);
    SetRecordingType(RecordingType::Draw, context);
    return m_Inner->DrawIndexedInstanced(desc);
}

ReturnCode DebugLayer::DrawInstancedIndirect(const DrawInstancedIndirectDesc& desc)
{
    const char* context = "RHIRuntime::DrawInstancedIndirect";
    CheckIndirectDrawArguments(desc, context);
    CheckDraw(desc, context);
    SetRecordingType(RecordingType::Draw, context);
    return m_Inner->DrawInstancedIndirect(desc);
}

// Checks run as indirect arguments, then index buffer, then the shared draw checks, which fixes
// the order of the reports.
ReturnCode DebugLayer::DrawIndexedInstancedIndirect(const DrawIndexedInstancedIndirectDesc& desc)
{
    const char* context = "RHIRuntime::DrawIndexedInstancedIndirect";
    CheckIndirectDrawArguments(desc, context);
    CheckIndexBuffer(desc.indexBuffer, context);
    CheckDraw(desc, context);
    SetRecordingType(RecordingType::Draw, context);
    return m_Inner->DrawIndexedInstancedIndirect(desc);
}

// ---- Queries and timing ----

ReturnCode DebugLayer::SubmitQuery(QueryHeap* queryHeap, uint64_t queryIndex, const QueryDesc* queryDesc)
{
    const char* context = "RHIRuntime::SubmitQuery";
    // m_Recording is only read in this file. A query submitted outside a recording is reported and
    // then still forwarded.
    if (!m_Recording)
        Report(context, DebugMessage::SubmitQueryOutsideRecording);
    if (queryDesc == nullptr)
        Report(context, DebugMessage::QueryDescNull);
    else if (queryDesc->type == QueryType::Timestamp && !m_FeatureSupport[static_cast<size_t>(Feature::Timestamp)])
        Report(context, DebugMessage::TimestampUnsupported);
    if (queryHeap == nullptr)
        Report(context, DebugMessage::QueryHeapInvalid);
    // The heap's record supplies the query count and heap type for the index and compatibility
    // checks below.
    const auto* heap = Lookup<QueryHeapDebugMetadata>(queryHeap, "queryHeap", context);
    // The type is compared as its underlying byte against Count, so any value cast into the enum
    // beyond the listed types is reported.
    if (queryDesc != nullptr && static_cast<uint8_t>(queryDesc->type) >= static_cast<uint8_t>(QueryType::Count))
        Report(context, DebugMessage::QueryDescTypeInvalid);
    if (heap != nullptr && queryIndex >= heap->queryCount)
        Report(context, DebugMessage::QueryIndexOutOfBounds);
    // Only timestamp heaps constrain the query type. Other heap types accept any query type
    // without a report.
    if (heap != nullptr && queryDesc != nullptr && heap->heapType == QueryHeapType::Timestamp &&
        queryDesc->type != QueryType::Timestamp)
        Report(context, DebugMessage::QueryIncompatible);
    return m_Inner->SubmitQuery(queryHeap, queryIndex, queryDesc);
}

// Every check here is independent, so one call can report several problems, and none of them stops
// the resolve from being forwarded.
ReturnCode DebugLayer::ResolveQuery(QueryHeap* queryHeap, QueryType queryType, uint64_t firstQuery, uint64_t count,
                                    void* result, uint64_t size)
{
    const char* context = "RHIRuntime::ResolveQuery";
    if (!m_Recording)
        Report(context, DebugMessage::ResolveQueryOutsideRecording);
    if (queryType == QueryType::Timestamp && !m_FeatureSupport[static_cast<size_t>(Feature::Timestamp)])
        Report(context, DebugMessage::TimestampUnsupported);
    if (static_cast<uint8_t>(queryType) >= static_cast<uint8_t>(QueryType::Count))
        Report(context, DebugMessage::QueryTypeInvalid);
    if (queryHeap == nullptr)
        Report(context, DebugMessage::QueryHeapInvalid);
    const auto* heap = Lookup<QueryHeapDebugMetadata>(queryHeap, "queryHeap", context);
    if (count == 0)
        Report(context, DebugMessage::ResolveCountZero);
    if (result == nullptr)
        Report(context, DebugMessage::ResolveResultNull);
    // Only a zero size is caught here. Whether size fits count timestamp results is checked after
    // the range checks, using floor division, so a size short of the last full result reports.
    if (size == 0)
        Report(context, DebugMessage::ResolveSizeZero);
    // On a heap of 4 queries, firstQuery 2 with count 3 reports because 3 exceeds the 2 left.
    // firstQuery 5 reports since it is past the end, and firstQuery 1 with count 3 passes.
    if (heap != nullptr && RangeExceeds(firstQuery, count, heap->queryCount))
        Report(context, DebugMessage::ResolveOutOfBounds);
    if (heap != nullptr && heap->heapType == QueryHeapType::Timestamp && queryType != QueryType::Timestamp)
        Report(context, DebugMessage::QueryIncompatible);
    // size < 8 * count, without the product wrapping.
    if (queryType == QueryType::Timestamp && count > size / TIMESTAMP_RESULT_SIZE)
        Report(context, DebugMessage::ResolveSizeTooSmall);
    // Set for every resolve that reaches this point, including resolves that produced reports;
    // nothing else in this file reads it.
    m_QueryResolved = true;
    return m_Inner->ResolveQuery(queryHeap, queryType, firstQuery, count, result, size);
}

// Reported when the timestamp feature flag is unset, but the inner frequency is still returned.
uint64_t DebugLayer::GetTimestampFrequency()
{
    if (!m_FeatureSupport[static_cast<size_t>(Feature::Timestamp)])
        Report("RHIRuntime::GetTimestampFrequency", DebugMessage::TimestampUnsupported);
    return m_Inner->GetTimestampFrequency();
}

// Keyed to the calibration feature flag rather than the plain timestamp flag.
TimestampCalibrationInfo DebugLayer::GetTimestampCalibration()
{
    if (!m_FeatureSupport[static_cast<size_t>(Feature::TimestampCalibration)])
        Report("RHIRuntime::GetTimestampCalibration", DebugMessage::TimestampCalibrationUnsupported);
    return m_Inner->GetTimestampCalibration();
}

// Shares the calibration feature flag with GetTimestampCalibration, so a runtime with timestamps
// but no calibration reports here.
uint64_t DebugLayer::GetCPUTimestamp()
{
    if (!m_FeatureSupport[static_cast<size_t>(Feature::TimestampCalibration)])
        Report("RHIRuntime::GetCPUTimestamp", DebugMessage::CPUTimestampUnsupported);
    return m_Inner->GetCPUTimestamp();
}

} // namespace Velmar::RHI::Layers
