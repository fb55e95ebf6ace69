// The compression family of the C API over factory, compressor and frame manager handles. No exception
// crosses the boundary; null handles and records are refused.
#include <Velmar/VelmarCompression.h>

#include "Frontend/CompressorFactory.h"
#include "OStreamCAPIWrapper.h"
#include "Frontend/TemporalCompressor.h"

#include "AnalyticsHeartbeat.h"
#include "Core/ExportGuard.h"
#include "Core/RHIRuntimeVTProxy.h"

namespace Velmar::QM::Compression {

using RHI::CAPI::Guarded;

namespace {
// This is the value returned by Velmar_QM_Compression_GetVersion.
constexpr Version COMPRESSION_VERSION{0, 9, 36, 0};
} // namespace

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL Velmar_QM_Compression_CreateCompressorFactory(CompressorFactory** factory)
{
    // A null out-pointer is refused before anything is made. Inside Guarded, an exception from the
    // heartbeat or the allocation leaves *factory unwritten.
    if (factory == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    return Guarded([&] {
        Voxtrel::StartAnalyticsHeartbeat();
        *factory = new TemporalCompressorFactory();
        return VRHI_SUCCESS;
    });
}

VELMAR_EXTERN_C VELMAR_API Version VELMAR_CALL Velmar_QM_Compression_GetVersion(void)
{
    return COMPRESSION_VERSION;
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL
Velmar_QM_Compression_CompressorFactory_UseRHI(CompressorFactory* factory, Velmar::RHI::RHIRuntimeVT table)
{
    if (factory == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    // The proxy is kept only if UseOwnedRHI accepts its graphics API. Otherwise the last reference
    // is dropped when this lambda returns.
    return Guarded([&] {
        // The proxy is shared by the factory and every compressor made from it, and goes with the last.
        std::shared_ptr<RHI::RHIRuntime> proxy = RHI::CAPI::ConsumerBridge::RHIRuntimeVTProxy::Create(table);
        return static_cast<TemporalCompressorFactory*>(factory)->UseOwnedRHI(std::move(proxy));
    });
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL
Velmar_QM_Compression_CompressorFactory_SetQuality(CompressorFactory* factory, float quality)
{
    if (factory == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    // This layer checks only the handle; the factory refuses NaN and qualities below the minimum.
    return Guarded([&] { return factory->SetQuality(quality); });
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL
Velmar_QM_Compression_CompressorFactory_OverrideChannelQuality(CompressorFactory* factory, const char* channelName,
                                                               float quality)
{
    if (factory == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    // The factory refuses a null channelName.
    return Guarded([&] { return factory->OverrideChannelQuality(channelName, quality); });
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL
Velmar_QM_Compression_CompressorFactory_SetFrameMapping(CompressorFactory* factory, const FrameMapping* mapping)
{
    if (factory == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    // The factory refuses a null mapping as well as a mapping it does not accept.
    return Guarded([&] { return factory->SetFrameMapping(mapping); });
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL
Velmar_QM_Compression_CompressorFactory_Create(CompressorFactory* factory, Compressor** compressor)
{
    if (factory == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    // The factory refuses a null out-pointer. Each compressor receives a snapshot of the settings,
    // so later setter calls do not change it.
    return Guarded([&] { return factory->Create(compressor); });
}

VELMAR_EXTERN_C VELMAR_API void VELMAR_CALL Velmar_QM_Compression_CompressorFactory_Release(CompressorFactory* factory)
{
    if (factory != nullptr) {
        // The factory deletes itself, so the handle is dead after this call. Compressors already
        // created keep their own copies and their share of the runtime.
        Guarded([&] { factory->Release(); });
    }
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL Velmar_QM_Compression_Compressor_Initialize(Compressor* compressor)
{
    if (compressor == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    return Guarded([&] { return compressor->Initialize(); });
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL Velmar_QM_Compression_Compressor_StartSequence(Compressor* compressor)
{
    if (compressor == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    return Guarded([&] { return compressor->StartSequence(); });
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL
Velmar_QM_Compression_Compressor_AddPerSequenceMetadata(Compressor* compressor, const char* key, const char* value)
{
    if (compressor == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    return Guarded([&] { return compressor->AddPerSequenceMetadata(key, value); });
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL Velmar_QM_Compression_Compressor_CompressFrame(
    Compressor* compressor, const CompressFrameDesc* desc, FrameManager** frameManager)
{
    // The out-pointer is cleared before any check, so every failure, a null compressor included,
    // leaves the host holding null rather than a stale handle.
    if (frameManager != nullptr) {
        *frameManager = nullptr;
    }
    if (compressor == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    return Guarded([&] { return compressor->CompressFrame(desc, frameManager); });
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL
Velmar_QM_Compression_Compressor_FinishSequence(Compressor* compressor, OStreamCAPI stream)
{
    // Both callbacks must be present. The wrapper is built inside Guarded and lives only for the
    // FinishSequence call.
    if (compressor == nullptr || stream.write == nullptr || stream.fail == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    return Guarded([&] {
        Legacy::CAPI::OStreamCAPIWrapper output(stream);
        return compressor->FinishSequence(&output);
    });
}

VELMAR_EXTERN_C VELMAR_API void VELMAR_CALL Velmar_QM_Compression_Compressor_Release(Compressor* compressor)
{
    if (compressor != nullptr) {
        // A null handle is ignored because there is no return code to report it.
        Guarded([&] { compressor->Release(); });
    }
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL
Velmar_QM_Compression_FrameManager_AddMetadata(FrameManager* frameManager, const char* key, const char* value)
{
    if (frameManager == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    return Guarded([&] { return frameManager->AddMetadata(key, value); });
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL Velmar_QM_Compression_FrameManager_Finish(FrameManager* frameManager)
{
    if (frameManager == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    return Guarded([&] { return frameManager->Finish(); });
}

} // namespace Velmar::QM::Compression
