/* The one list of the 59 runtime operations, in their fixed numbering. Plain C11; usable from C++.
 *
 * VELMAR_RHI_RUNTIME_OPERATIONS(X0, XN) calls, for each operation in order:
 *   X0(number, Name, ExportSuffix, ReturnType)              for an operation without arguments
 *   XN(number, Name, ExportSuffix, ReturnType, (params...)) for an operation with arguments
 * Name is the C++ method (overloads share it), ExportSuffix names the host table entry and the export.
 * Each parameter is VRHI_P(type, name) (passed by value everywhere) or VRHI_R(type, name) (a record:
 * a const reference in C++, a const pointer in host tables and exports). A generator defines
 * VRHI_P and VRHI_R for its own use before it expands the list, and undefines them afterwards.
 * Renumbering or adding an operation is an edit here and nowhere else. */
#ifndef VELMAR_RHI_OPERATIONS_H
#define VELMAR_RHI_OPERATIONS_H

/* Expands to its arguments, so a generator can strip the outer parentheses from an XN parameter
   group and put it inside a longer list. For example, for entry 6 the expression (void* self,
   VELMAR_RHI_UNPAREN (VRHI_P(bool, enable))) becomes (void* self, VRHI_P(bool, enable)), and the
   generator's VRHI_P then expands that. A generator that uses the group as a complete parameter
   list can paste it directly without this macro. */
#define VELMAR_RHI_UNPAREN(...) __VA_ARGS__

/* Must equal the number of entries in VELMAR_RHI_RUNTIME_OPERATIONS, and nothing derives it from
   that list. The numbers run from 1 to 59 with no gaps, so the count is also the highest number.
   It counts entries, not distinct names: InitializeSRV and InitializeUAV each appear three times,
   which leaves 55 distinct C++ names. All 59 ExportSuffix values are distinct. */
#define VELMAR_RHI_RUNTIME_OPERATION_COUNT 59

/* Each entry stays a single macro argument because its parameter group is wrapped in one pair of
   parentheses, so the commas inside the group do not split XN's arguments. The names VRHI_P and
   VRHI_R are expanded only where a generator's XN substitutes the group, so they need to be
   defined only at that point. The type names are plain tokens and must be declared wherever the
   list is expanded. There are 11 X0 entries and 48 XN entries, and 11 entries take a VRHI_R
   record. For example, with XN(n, N, S, R, P) defined as R N P; and VRHI_P(t, x) defined as t x,
   entry 30 becomes ReturnCode InitializeSRV(Texture2D* texture, uint64_t descriptorLocationsCount,
   const DescriptorLocation* descriptorLocations);. Every line ends in a backslash except the last,
   so appending an entry also means adding a backslash to the entry for 59. */
#define VELMAR_RHI_RUNTIME_OPERATIONS(X0, XN) \
    X0( 1, Initialize, Initialize, ReturnCode) \
    X0( 2, Release, Release, void) \
    X0( 3, GarbageCollect, GarbageCollect, ReturnCode) \
    X0( 4, GetGFXAPI, GetGFXAPI, GFXAPI) \
    XN( 5, QueryFeatureSupport, QueryFeatureSupport, bool, (VRHI_P(Feature, feature))) \
    XN( 6, SetStablePowerState, SetStablePowerState, ReturnCode, (VRHI_P(bool, enable))) \
    XN( 7, CompileComputePSO, CompileComputePSO, ReturnCode, \
        (VRHI_R(ComputePSODesc, desc), VRHI_P(ComputePSO**, pso))) \
    XN( 8, CompileGraphicPSO, CompileGraphicPSO, ReturnCode, \
        (VRHI_R(GraphicsPSODesc, desc), VRHI_P(GraphicsPSO**, pso))) \
    XN( 9, ReleaseComputePSO, ReleaseComputePSO, ReturnCode, (VRHI_P(ComputePSO*, pso))) \
    XN(10, ReleaseGraphicPSO, ReleaseGraphicPSO, ReturnCode, (VRHI_P(GraphicsPSO*, pso))) \
    XN(11, RegisterBuffer, RegisterBuffer, ReturnCode, \
        (VRHI_P(uint64_t, resourceHandle), VRHI_P(const char*, name), VRHI_P(Buffer**, buffer))) \
    XN(12, RegisterTexture2D, RegisterTexture2D, ReturnCode, \
        (VRHI_P(uint64_t, resourceHandle), VRHI_P(const char*, name), VRHI_P(Texture2D**, texture))) \
    XN(13, RegisterTexture3D, RegisterTexture3D, ReturnCode, \
        (VRHI_P(uint64_t, resourceHandle), VRHI_P(const char*, name), VRHI_P(Texture3D**, texture))) \
    XN(14, CreateBuffer, CreateBuffer, ReturnCode, \
        (VRHI_P(uint64_t, size), VRHI_P(ResourceHeapType, heapType), VRHI_P(ResourceUsage, usage), \
         VRHI_P(uint32_t, structuredStride), VRHI_P(const char*, name), VRHI_P(Buffer**, buffer))) \
    XN(15, CreateTexture2D, CreateTexture2D, ReturnCode, \
        (VRHI_P(uint64_t, width), VRHI_P(uint64_t, height), VRHI_P(uint64_t, mipLevels), \
         VRHI_P(TextureFormat, format), VRHI_P(ResourceUsage, usage), VRHI_P(const char*, name), \
         VRHI_P(Texture2D**, texture))) \
    XN(16, CreateTexture3D, CreateTexture3D, ReturnCode, \
        (VRHI_P(uint64_t, width), VRHI_P(uint64_t, height), VRHI_P(uint64_t, depth), \
         VRHI_P(uint64_t, mipLevels), VRHI_P(TextureFormat, format), VRHI_P(ResourceUsage, usage), \
         VRHI_P(const char*, name), VRHI_P(Texture3D**, texture))) \
    XN(17, CreateSampler, CreateSampler, ReturnCode, \
        (VRHI_P(SamplerAddressMode, addressMode), VRHI_P(SamplerFilter, filter), \
         VRHI_P(uint64_t, descriptorLocationsCount), VRHI_P(const DescriptorLocation*, descriptorLocations), \
         VRHI_P(const char*, name), VRHI_P(Sampler**, sampler))) \
    XN(18, ReleaseBuffer, ReleaseBuffer, ReturnCode, (VRHI_P(Buffer*, buffer))) \
    XN(19, ReleaseTexture2D, ReleaseTexture2D, ReturnCode, (VRHI_P(Texture2D*, texture))) \
    XN(20, ReleaseTexture3D, ReleaseTexture3D, ReturnCode, (VRHI_P(Texture3D*, texture))) \
    XN(21, ReleaseSampler, ReleaseSampler, ReturnCode, (VRHI_P(Sampler*, sampler))) \
    XN(22, CreateDescriptorHeap, CreateDescriptorHeap, ReturnCode, \
        (VRHI_P(DescriptorHeapType, heapType), VRHI_R(DescriptorHeapDesc, desc), VRHI_P(const char*, name), \
         VRHI_P(DescriptorHeap**, heap))) \
    XN(23, CloneDescriptorHeap, CloneDescriptorHeap, ReturnCode, \
        (VRHI_P(const DescriptorHeap*, source), VRHI_P(const char*, name), VRHI_P(DescriptorHeap**, heap))) \
    XN(24, ReleaseDescriptorHeap, ReleaseDescriptorHeap, ReturnCode, (VRHI_P(DescriptorHeap*, heap))) \
    XN(25, CreateQueryHeap, CreateQueryHeap, ReturnCode, \
        (VRHI_P(QueryHeapType, heapType), VRHI_P(uint64_t, queryCount), VRHI_P(const char*, name), \
         VRHI_P(QueryHeap**, heap))) \
    XN(26, ReleaseQueryHeap, ReleaseQueryHeap, ReturnCode, (VRHI_P(QueryHeap*, heap))) \
    XN(27, CreateFramebuffer, CreateFramebuffer, ReturnCode, \
        (VRHI_P(uint64_t, renderTargetsCount), VRHI_P(Texture2D**, renderTargets), \
         VRHI_P(Texture2D*, depthStencil), VRHI_P(const char*, name), VRHI_P(Framebuffer**, framebuffer))) \
    XN(28, ReleaseFramebuffer, ReleaseFramebuffer, ReturnCode, (VRHI_P(Framebuffer*, framebuffer))) \
    XN(29, InitializeSRV, InitializeSRV_B, ReturnCode, \
        (VRHI_P(Buffer*, buffer), VRHI_P(BufferViewDesc, viewDesc), VRHI_P(uint64_t, descriptorLocationsCount), \
         VRHI_P(const DescriptorLocation*, descriptorLocations))) \
    XN(30, InitializeSRV, InitializeSRV_T2D, ReturnCode, \
        (VRHI_P(Texture2D*, texture), VRHI_P(uint64_t, descriptorLocationsCount), \
         VRHI_P(const DescriptorLocation*, descriptorLocations))) \
    XN(31, InitializeSRV, InitializeSRV_T3D, ReturnCode, \
        (VRHI_P(Texture3D*, texture), VRHI_P(uint64_t, descriptorLocationsCount), \
         VRHI_P(const DescriptorLocation*, descriptorLocations))) \
    XN(32, InitializeUAV, InitializeUAV_B, ReturnCode, \
        (VRHI_P(Buffer*, buffer), VRHI_P(BufferViewDesc, viewDesc), VRHI_P(uint64_t, descriptorLocationsCount), \
         VRHI_P(const DescriptorLocation*, descriptorLocations))) \
    XN(33, InitializeUAV, InitializeUAV_T2D, ReturnCode, \
        (VRHI_P(Texture2D*, texture), VRHI_P(uint64_t, descriptorLocationsCount), \
         VRHI_P(const DescriptorLocation*, descriptorLocations))) \
    XN(34, InitializeUAV, InitializeUAV_T3D, ReturnCode, \
        (VRHI_P(Texture3D*, texture), VRHI_P(uint64_t, descriptorLocationsCount), \
         VRHI_P(const DescriptorLocation*, descriptorLocations))) \
    XN(35, InitializeCBV, InitializeCBV, ReturnCode, \
        (VRHI_P(Buffer*, buffer), VRHI_P(uint64_t, descriptorLocationsCount), \
         VRHI_P(const DescriptorLocation*, descriptorLocations))) \
    X0(36, StartRecording, StartRecording, ReturnCode) \
    X0(37, StopRecording, StopRecording, ReturnCode) \
    XN(38, UploadBuffer, UploadBuffer, ReturnCode, \
        (VRHI_P(Buffer*, buffer), VRHI_P(const void*, data), VRHI_P(uint32_t, size), VRHI_P(uint32_t, offset))) \
    XN(39, UploadBufferSlow, UploadBufferSlow, ReturnCode, \
        (VRHI_P(Buffer*, buffer), VRHI_P(const void*, data), VRHI_P(uint32_t, size), VRHI_P(uint32_t, offset))) \
    XN(40, UploadTextureSlow, UploadTextureSlow, ReturnCode, \
        (VRHI_P(Texture3D*, texture), VRHI_R(UploadData, uploadData))) \
    XN(41, GetBufferData, GetBufferData, ReturnCode, \
        (VRHI_P(Buffer*, buffer), VRHI_P(void*, destination), VRHI_P(uint64_t, size), VRHI_P(uint64_t, offset))) \
    XN(42, GetBufferDataImmediately, GetBufferDataImmediately, ReturnCode, \
        (VRHI_P(Buffer*, buffer), VRHI_P(void*, destination), VRHI_P(uint64_t, size), VRHI_P(uint64_t, offset))) \
    XN(43, Dispatch, Dispatch, ReturnCode, (VRHI_R(DispatchDesc, desc))) \
    XN(44, DrawIndexedInstanced, DrawIndexedInstanced, ReturnCode, (VRHI_R(DrawIndexedInstancedDesc, desc))) \
    XN(45, DrawInstanced, DrawInstanced, ReturnCode, (VRHI_R(DrawInstancedDesc, desc))) \
    XN(46, DispatchIndirect, DispatchIndirect, ReturnCode, (VRHI_R(DispatchIndirectDesc, desc))) \
    XN(47, DrawInstancedIndirect, DrawInstancedIndirect, ReturnCode, (VRHI_R(DrawInstancedIndirectDesc, desc))) \
    XN(48, DrawIndexedInstancedIndirect, DrawIndexedInstancedIndirect, ReturnCode, \
        (VRHI_R(DrawIndexedInstancedIndirectDesc, desc))) \
    XN(49, CopyBufferRegion, CopyBufferRegion, ReturnCode, \
        (VRHI_P(Buffer*, dstBuffer), VRHI_P(uint32_t, dstOffset), VRHI_P(Buffer*, srcBuffer), \
         VRHI_P(uint32_t, srcOffset), VRHI_P(uint32_t, size))) \
    XN(50, ClearFormattedBuffer, ClearFormattedBuffer, ReturnCode, \
        (VRHI_P(Buffer*, buffer), VRHI_P(uint32_t, bufferSize), VRHI_P(uint8_t, clearValue), \
         VRHI_R(DescriptorLocation, descriptorLocation))) \
    XN(51, SubmitQuery, SubmitQuery, ReturnCode, \
        (VRHI_P(QueryHeap*, queryHeap), VRHI_P(uint64_t, queryIndex), VRHI_P(const QueryDesc*, queryDesc))) \
    XN(52, ResolveQuery, ResolveQuery, ReturnCode, \
        (VRHI_P(QueryHeap*, queryHeap), VRHI_P(QueryType, queryType), VRHI_P(uint64_t, firstQuery), \
         VRHI_P(uint64_t, count), VRHI_P(void*, result), VRHI_P(uint64_t, size))) \
    X0(53, GetTimestampFrequency, GetTimestampFrequency, uint64_t) \
    X0(54, GetTimestampCalibration, GetTimestampCalibration, TimestampCalibrationInfo) \
    X0(55, GetCPUTimestamp, GetCPUTimestamp, uint64_t) \
    XN(56, StartDebugRegion, StartDebugRegion, ReturnCode, (VRHI_P(const char*, regionName))) \
    X0(57, EndDebugRegion, EndDebugRegion, ReturnCode) \
    XN(58, StartFrameCapture, StartFrameCapture, void, (VRHI_P(const char*, captureName))) \
    X0(59, StopFrameCapture, StopFrameCapture, void)

#endif /* VELMAR_RHI_OPERATIONS_H */
