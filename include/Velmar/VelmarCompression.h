/* Compression exports of the Voxtrel SDK. Plain C11; usable from C++. */
#ifndef VELMAR_COMPRESSION_H
#define VELMAR_COMPRESSION_H

#include <Velmar/VelmarCommon.h>
#include <Velmar/VelmarCompressionTypes.h>
#include <Velmar/VelmarRHI.h>
#include <Velmar/VelmarStreams.h>

/* Lifetimes and results:
   - Every export refuses a null handle or record pointer with VRHI_INVALID_ARGUMENT; releasing null does
     nothing. Nothing thrown inside reaches the host; a failed allocation is VRHI_OUT_OF_HOST_MEMORY.
   - UseRHI copies the 480-byte table into a runtime shared by the factory and its compressors; a
     runtime whose graphics API is not Direct3D 12 or Vulkan is refused with VRHI_NOT_SUPPORTED.
   - SetQuality and OverrideChannelQuality take qualities from VELMAR_COMPRESSION_MIN_QUALITY up (1 is
     the best, 0 the smallest files); NaN and lower values are refused with VRHI_INVALID_ARGUMENT and
     the previous value is kept.
   - SetFrameMapping refuses a zero framerate denominator and a sequence index increment of 0 or above
     2147483647 with VRHI_INVALID_ARGUMENT.
   - Initialize: VRHI_NOT_SUPPORTED without a runtime or when this build has no kernels for the
     runtime's graphics API; VRHI_ALREADY_INITIALIZED the second time. Every other compressor operation
     but Release and AddPerSequenceMetadata answers VRHI_NOT_INITIALIZED before a successful Initialize.
   - StartSequence: VRHI_INVALID_ARGUMENT while a sequence is open. CompressFrame and FinishSequence:
     VRHI_INVALID_ARGUMENT without an open sequence.
   - CompressFrame checks the whole frame before any GPU work and refuses a frame the file cannot hold
     with VRHI_INVALID_ARGUMENT, among them one with a voxel that is NaN, infinite or of a magnitude
     above VELMAR_COMPRESSION_MAX_VOXEL_MAGNITUDE, and one with channel blocks whose channels do not
     all have different names (compared byte for byte, as the file compares them: the file keys a
     channel's parameters by its name); *frameManager is null unless the result is VRHI_SUCCESS. A
     refused frame changes nothing: the next frame of the sequence may follow. Tiny magnitudes are
     not refused: see VELMAR_COMPRESSION_MIN_NORMAL_VOXEL_MAGNITUDE.
   - FinishSequence: VRHI_FAILED when the file could not be written; when nothing was written (the
     stream failed before the first byte, or the sequence cannot be stored) the sequence stays open and
     may be finished again with another stream.
   - FrameManager_Finish destroys the frame manager whatever the result; VRHI_FAILED when the frame
     cannot be stored in the sequence, VRHI_INVALID_ARGUMENT when its sequence has been finished and
     VRHI_NOT_INITIALIZED when its compressor has been released. Frames are stored in Finish order; a
     frame manager that is never finished leaves its frame out.
   - The decoder fetches a frame by its number (start index + index x increment) given as a float, so
     FrameManager_Finish refuses with VRHI_FAILED a frame whose number is beyond 2147483647 or not
     held exactly by a float (every integer up to 2^24 in magnitude is; above, only some are), and
     every frame after it; the frames before it stay in the sequence.
   - The sequence's originalSize is the sum of its frames' and stops at the largest 64-bit value.
   - Threads: a compressor, with its frame managers, is used by one thread at a time. UseRHI takes a
     table of a runtime: a standalone runtime of the library (made by Velmar_RHI_RHIFactory_Create
     without a GFX core) or the host's own. Factories given tables of one runtime share it, and so do
     the compressors they make: compressors that share a runtime are used one at a time, as they
     record into its one recording. Standalone Vulkan runtimes each record on their own. Beyond that,
     different factories and compressors may be used on different threads at once.
   - Inside the output stream's callbacks (during FinishSequence) the compressor's sequence is being
     written. On that compressor and its frame managers, StartSequence, AddPerSequenceMetadata,
     CompressFrame, FinishSequence and FrameManager_Finish are refused there with
     VRHI_INVALID_ARGUMENT (the frame manager is destroyed, as by every Finish), and Compressor_Release
     takes effect when the outer FinishSequence returns. FrameManager_AddMetadata, GetVersion and the
     calls on other factories, compressors and decoders may be made from there. */
#define VELMAR_COMPRESSION_MIN_QUALITY (-1.6f)

#ifdef __cplusplus
#  define VELMAR_COMPRESSION_RHI(Type) ::Velmar::RHI::Type
#else
#  define VELMAR_COMPRESSION_RHI(Type) Type
#endif

/* In C++ these live in Velmar::QM::Compression (with using-declarations below), like the records. */
#define VELMAR_COMPRESSION_EXPORTS(X) \
    X(ReturnCode, CreateCompressorFactory, (CompressorFactory** factory)) \
    X(Version, GetVersion, (void)) \
    X(ReturnCode, CompressorFactory_UseRHI, (CompressorFactory* factory, VELMAR_COMPRESSION_RHI(RHIRuntimeVT) table)) \
    X(ReturnCode, CompressorFactory_SetQuality, (CompressorFactory* factory, float quality)) \
    X(ReturnCode, CompressorFactory_OverrideChannelQuality, \
      (CompressorFactory* factory, const char* channelName, float quality)) \
    X(ReturnCode, CompressorFactory_SetFrameMapping, (CompressorFactory* factory, const FrameMapping* mapping)) \
    X(ReturnCode, CompressorFactory_Create, (CompressorFactory* factory, Compressor** compressor)) \
    X(void, CompressorFactory_Release, (CompressorFactory* factory)) \
    X(ReturnCode, Compressor_Initialize, (Compressor* compressor)) \
    X(ReturnCode, Compressor_StartSequence, (Compressor* compressor)) \
    X(ReturnCode, Compressor_AddPerSequenceMetadata, (Compressor* compressor, const char* key, const char* value)) \
    X(ReturnCode, Compressor_CompressFrame, \
      (Compressor* compressor, const CompressFrameDesc* desc, FrameManager** frameManager)) \
    X(ReturnCode, Compressor_FinishSequence, (Compressor* compressor, OStreamCAPI stream)) \
    X(void, Compressor_Release, (Compressor* compressor)) \
    X(ReturnCode, FrameManager_AddMetadata, (FrameManager* frameManager, const char* key, const char* value)) \
    X(ReturnCode, FrameManager_Finish, (FrameManager* frameManager))

#ifdef __cplusplus
namespace Velmar {
namespace QM {
namespace Compression {
extern "C" {
#endif

#define VELMAR_COMPRESSION_DECLARE(Ret, Name, Params) VELMAR_API Ret VELMAR_CALL Velmar_QM_Compression_##Name Params;
VELMAR_COMPRESSION_EXPORTS(VELMAR_COMPRESSION_DECLARE)
#undef VELMAR_COMPRESSION_DECLARE

#ifdef __cplusplus
} /* extern "C" */
} /* namespace Compression */
} /* namespace QM */
} /* namespace Velmar */
#  define VELMAR_COMPRESSION_USING(Ret, Name, Params) using Velmar::QM::Compression::Velmar_QM_Compression_##Name;
VELMAR_COMPRESSION_EXPORTS(VELMAR_COMPRESSION_USING)
#  undef VELMAR_COMPRESSION_USING
#endif
#undef VELMAR_COMPRESSION_RHI

#endif /* VELMAR_COMPRESSION_H */
