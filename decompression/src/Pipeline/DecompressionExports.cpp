// The decompression family of the C API over factory, decompressor, format mapper and frame container
// handles. No exception crosses the boundary.
#include <Velmar/VelmarDecompression.h>

#include "Pipeline/Decompressor.h"
#include "Pipeline/FormatMapper.h"

#include "Core/ExportGuard.h"
#include "Core/RHIRuntimeVTProxy.h"

#include <new>

namespace Velmar::QM::Decompression {

using RHI::CAPI::Guarded;
using RHI::CAPI::GuardedOr;

// This is the only export here that checks its pointer argument; the others call straight through
// their handle, so callers must pass live handles. Nothrow new turns an allocation failure into a
// return code. The factory stays the caller's until DecompressorFactory_Release.
VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL Velmar_QM_Decompression_CreateDecompressorFactory(DecompressorFactory** factory)
{
    if (factory == nullptr) {
        return VRHI_INVALID_PARAMETERS;
    }
    auto* created = new (std::nothrow) DecompressorFactoryImpl();
    if (created == nullptr) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    *factory = created;
    return VRHI_SUCCESS;
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL
Velmar_QM_Decompression_DecompressorFactory_SetMemoryLimitPerResource(DecompressorFactory* factory, uint64_t bytes)
{
    // Guarded turns anything thrown by the factory into a return code, so the host sees a status
    // instead of an exception unwinding through C.
    return Guarded([&] { return factory->SetMemoryLimitPerResource(bytes); });
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL
Velmar_QM_Decompression_DecompressorFactory_UseDecoder(DecompressorFactory* factory, VelmarFileDecoder* decoder)
{
    return Guarded([&] { return factory->UseDecoder(decoder); });
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL
Velmar_QM_Decompression_DecompressorFactory_UseRHI(DecompressorFactory* factory, Velmar::RHI::RHIRuntimeVT table)
{
    return Guarded([&] {
        // The proxy is shared by the factory and every decompressor made from it, and goes with the last.
        std::shared_ptr<Velmar::RHI::RHIRuntime> proxy = Velmar::RHI::CAPI::ConsumerBridge::RHIRuntimeVTProxy::Create(table);
        // A null proxy means creation failed, and it is reported as host memory exhaustion.
        if (!proxy) {
            return VRHI_OUT_OF_HOST_MEMORY;
        }
        // The downcast holds because DecompressorFactoryImpl is the only type the factory export
        // creates. Moving the proxy in hands the factory its share.
        return static_cast<DecompressorFactoryImpl*>(factory)->UseOwnedRHI(std::move(proxy));
    });
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL
Velmar_QM_Decompression_DecompressorFactory_Create(DecompressorFactory* factory, Decompressor** decompressor)
{
    return Guarded([&] { return factory->Create(decompressor); });
}

VELMAR_EXTERN_C VELMAR_API void VELMAR_CALL Velmar_QM_Decompression_DecompressorFactory_Release(DecompressorFactory* factory)
{
    // A void export has nowhere to report a failure, so anything thrown during release is
    // swallowed.
    Guarded([&] { factory->Release(); });
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL Velmar_QM_Decompression_Decompressor_Initialize(Decompressor* decompressor)
{
    return Guarded([&] { return decompressor->Initialize(); });
}

VELMAR_EXTERN_C VELMAR_API void VELMAR_CALL Velmar_QM_Decompression_Decompressor_Release(Decompressor* decompressor)
{
    Guarded([&] { decompressor->Release(); });
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL
Velmar_QM_Decompression_Decompressor_RegisterResources(Decompressor* decompressor, const DecompressorResources* resources)
{
    return Guarded([&] { return decompressor->RegisterResources(resources); });
}

VELMAR_EXTERN_C VELMAR_API DecompressorResourcesRequirements VELMAR_CALL
Velmar_QM_Decompression_Decompressor_GetResourcesRequirements(Decompressor* decompressor)
{
    // GuardedOr returns the given fallback when the call throws; here that is a value-initialized
    // DecompressorResourcesRequirements.
    return GuardedOr(DecompressorResourcesRequirements{}, [&] { return decompressor->GetResourcesRequirements(); });
}

VELMAR_EXTERN_C VELMAR_API MaxDimensionsPerSubmit VELMAR_CALL
Velmar_QM_Decompression_Decompressor_GetMaxDimensionsPerSubmit(Decompressor* decompressor)
{
    // Same pattern: a value-initialized MaxDimensionsPerSubmit is returned on a throw.
    return GuardedOr(MaxDimensionsPerSubmit{}, [&] { return decompressor->GetMaxDimensionsPerSubmit(); });
}

VELMAR_EXTERN_C VELMAR_API FormatMapper* VELMAR_CALL Velmar_QM_Decompression_Decompressor_GetFormatMapper(Decompressor* decompressor)
{
    // No status to report through: an allocation failure gives a null mapper.
    return GuardedOr<FormatMapper*>(nullptr, [&] { return decompressor->GetFormatMapper(); });
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL Velmar_QM_Decompression_Decompressor_DecompressFrame(
    Decompressor* decompressor, const DecompressFrameDesc* desc, DecompressFrameFeedback* feedback)
{
    // A throw while decompressing becomes a status code rather than reaching the host.
    return Guarded([&] { return decompressor->DecompressFrame(desc, feedback); });
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL
Velmar_QM_Decompression_FormatMapper_FetchFrame(FormatMapper* mapper, float frameNumber, CompressedFrameContainer** frame)
{
    // The status from FetchFrame comes back unchanged unless it throws.
    return Guarded([&] { return mapper->FetchFrame(frameNumber, frame); });
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL
Velmar_QM_Decompression_FormatMapper_FetchFrameInfo(FormatMapper* mapper, float frameNumber, FrameInfo* info)
{
    return Guarded([&] { return mapper->FetchFrameInfo(frameNumber, info); });
}

VELMAR_EXTERN_C VELMAR_API FrameRange VELMAR_CALL Velmar_QM_Decompression_FormatMapper_GetFrameRange(FormatMapper* mapper)
{
    // On a throw the host gets {0, -1} instead of a value-initialized range.
    return GuardedOr(FrameRange{0, -1}, [&] { return mapper->GetFrameRange(); });
}

VELMAR_EXTERN_C VELMAR_API SequenceInfo VELMAR_CALL Velmar_QM_Decompression_FormatMapper_GetSequenceInfo(FormatMapper* mapper)
{
    // A value-initialized SequenceInfo on a throw.
    return GuardedOr(SequenceInfo{}, [&] { return mapper->GetSequenceInfo(); });
}

VELMAR_EXTERN_C VELMAR_API PlaybackInfo VELMAR_CALL Velmar_QM_Decompression_FormatMapper_GetPlaybackInfo(FormatMapper* mapper)
{
    return GuardedOr(PlaybackInfo{}, [&] { return mapper->GetPlaybackInfo(); });
}

VELMAR_EXTERN_C VELMAR_API const char* VELMAR_CALL
Velmar_QM_Decompression_FormatMapper_GetMetadataByKey(FormatMapper* mapper, const char* key)
{
    // A throw gives a null string, which callers must check before reading.
    return GuardedOr<const char*>(nullptr, [&] { return mapper->GetMetadataByKey(key); });
}

VELMAR_EXTERN_C VELMAR_API uint64_t VELMAR_CALL Velmar_QM_Decompression_FormatMapper_GetMetadataCount(FormatMapper* mapper)
{
    // A throw gives a count of 0, so a host looping over indices reads nothing.
    return GuardedOr<uint64_t>(0, [&] { return mapper->GetMetadataCount(); });
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL
Velmar_QM_Decompression_FormatMapper_GetMetadataByIndex(FormatMapper* mapper, uint64_t index, MetadataEntry* entry)
{
    return Guarded([&] { return mapper->GetMetadataByIndex(index, entry); });
}

VELMAR_EXTERN_C VELMAR_API void VELMAR_CALL Velmar_QM_Decompression_FormatMapper_Release(FormatMapper* mapper)
{
    // Exceptions are swallowed here, as in the other void releases.
    Guarded([&] { mapper->Release(); });
}

VELMAR_EXTERN_C VELMAR_API FrameInfo VELMAR_CALL
Velmar_QM_Decompression_CompressedFrameContainer_GetInfo(CompressedFrameContainer* frame)
{
    // A throw gives a value-initialized FrameInfo.
    return GuardedOr(FrameInfo{}, [&] { return frame->GetInfo(); });
}

VELMAR_EXTERN_C VELMAR_API const char* VELMAR_CALL
Velmar_QM_Decompression_CompressedFrameContainer_GetMetadataByKey(CompressedFrameContainer* frame, const char* key)
{
    return GuardedOr<const char*>(nullptr, [&] { return frame->GetMetadataByKey(key); });
}

VELMAR_EXTERN_C VELMAR_API uint64_t VELMAR_CALL
Velmar_QM_Decompression_CompressedFrameContainer_GetMetadataCount(CompressedFrameContainer* frame)
{
    // Returns 0 on a throw, as the mapper's count does.
    return GuardedOr<uint64_t>(0, [&] { return frame->GetMetadataCount(); });
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL Velmar_QM_Decompression_CompressedFrameContainer_GetMetadataByIndex(
    CompressedFrameContainer* frame, uint64_t index, MetadataEntry* entry)
{
    // Unlike the count and key queries, the index lookup reports its outcome through a status.
    return Guarded([&] { return frame->GetMetadataByIndex(index, entry); });
}

VELMAR_EXTERN_C VELMAR_API void VELMAR_CALL Velmar_QM_Decompression_CompressedFrameContainer_Release(CompressedFrameContainer* frame)
{
    // Exceptions are swallowed here as in the other releases; the host cannot learn that a release
    // failed.
    Guarded([&] { frame->Release(); });
}

} // namespace Velmar::QM::Decompression
