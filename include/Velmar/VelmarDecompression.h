/* Decompression exports of the Voxtrel SDK. Plain C11; usable from C++. */
#ifndef VELMAR_DECOMPRESSION_H
#define VELMAR_DECOMPRESSION_H

#include <Velmar/VelmarCommon.h>
#include <Velmar/VelmarDecompressionTypes.h>
#include <Velmar/VelmarRHI.h>
#include <Velmar/VelmarStreams.h>

/* Handle of a sequence file decoder. */
#ifdef __cplusplus
namespace Velmar { namespace QM { namespace Voxtrel { class FileDecoder; } } }
typedef Velmar::QM::Voxtrel::FileDecoder VelmarFileDecoder;
#else
typedef struct VelmarFileDecoder VelmarFileDecoder;
#endif

/* ---- Decoder entry points ---- */

/* Opens the sequence file at path and checks its header part. *decoder is written only on success.
   VRHI_FILE_OPEN_FAILED when the file cannot be opened; otherwise as CreateDecoderFromStream. */
VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL Velmar_QM_Decompression_CreateDecoder(const char* path,
                                                                                    VelmarFileDecoder** decoder);

/* Decodes from the host's stream, starting at its current position. The stream must stay alive and
   untouched by anybody else until the decoder is released. VRHI_FILE_READ_FAILED when the stream is
   not good or has no position; VRHI_INVALID_FILE, VRHI_UNSUPPORTED_FILE_VERSION or
   VRHI_FILE_READ_FAILED when its header part is refused. */
VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL Velmar_QM_Decompression_CreateDecoderFromStream(
    VelmarIStream* stream, VelmarFileDecoder** decoder);

/* Destroys the decoder and, for one made from a path, closes its file. Null does nothing. */
VELMAR_EXTERN_C VELMAR_API void VELMAR_CALL Velmar_QM_Decompression_ReleaseDecoder(VelmarFileDecoder* decoder);

VELMAR_EXTERN_C VELMAR_API Version VELMAR_CALL Velmar_QM_Decompression_GetVersion(void);

/* Always VRHI_SUCCESS; version is neither read nor written. */
VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL Velmar_QM_Decompression_GetFileFormatVersion(Version* version);

/* ---- Decompressor factory, decompressor, format mapper and frame container ---- */

/* In C++ these live in Velmar::QM::Decompression (with using-declarations below), like the records. */
#define VELMAR_DECOMPRESSION_EXPORTS(X) \
    X(ReturnCode, CreateDecompressorFactory, (DecompressorFactory** factory)) \
    X(ReturnCode, DecompressorFactory_SetMemoryLimitPerResource, (DecompressorFactory* factory, uint64_t bytes)) \
    X(ReturnCode, DecompressorFactory_UseDecoder, (DecompressorFactory* factory, VelmarFileDecoder* decoder)) \
    X(ReturnCode, DecompressorFactory_UseRHI, (DecompressorFactory* factory, VELMAR_DECOMPRESSION_RHI(RHIRuntimeVT) table)) \
    X(ReturnCode, DecompressorFactory_Create, (DecompressorFactory* factory, Decompressor** decompressor)) \
    X(void, DecompressorFactory_Release, (DecompressorFactory* factory)) \
    X(ReturnCode, Decompressor_Initialize, (Decompressor* decompressor)) \
    X(void, Decompressor_Release, (Decompressor* decompressor)) \
    X(ReturnCode, Decompressor_RegisterResources, (Decompressor* decompressor, const DecompressorResources* resources)) \
    X(DecompressorResourcesRequirements, Decompressor_GetResourcesRequirements, (Decompressor* decompressor)) \
    X(MaxDimensionsPerSubmit, Decompressor_GetMaxDimensionsPerSubmit, (Decompressor* decompressor)) \
    X(FormatMapper*, Decompressor_GetFormatMapper, (Decompressor* decompressor)) \
    X(ReturnCode, Decompressor_DecompressFrame, \
      (Decompressor* decompressor, const DecompressFrameDesc* desc, DecompressFrameFeedback* feedback)) \
    X(ReturnCode, FormatMapper_FetchFrame, (FormatMapper* mapper, float frameNumber, CompressedFrameContainer** frame)) \
    X(ReturnCode, FormatMapper_FetchFrameInfo, (FormatMapper* mapper, float frameNumber, FrameInfo* info)) \
    X(FrameRange, FormatMapper_GetFrameRange, (FormatMapper* mapper)) \
    X(SequenceInfo, FormatMapper_GetSequenceInfo, (FormatMapper* mapper)) \
    X(PlaybackInfo, FormatMapper_GetPlaybackInfo, (FormatMapper* mapper)) \
    X(const char*, FormatMapper_GetMetadataByKey, (FormatMapper* mapper, const char* key)) \
    X(uint64_t, FormatMapper_GetMetadataCount, (FormatMapper* mapper)) \
    X(ReturnCode, FormatMapper_GetMetadataByIndex, (FormatMapper* mapper, uint64_t index, MetadataEntry* entry)) \
    X(void, FormatMapper_Release, (FormatMapper* mapper)) \
    X(FrameInfo, CompressedFrameContainer_GetInfo, (CompressedFrameContainer* frame)) \
    X(const char*, CompressedFrameContainer_GetMetadataByKey, (CompressedFrameContainer* frame, const char* key)) \
    X(uint64_t, CompressedFrameContainer_GetMetadataCount, (CompressedFrameContainer* frame)) \
    X(ReturnCode, CompressedFrameContainer_GetMetadataByIndex, \
      (CompressedFrameContainer* frame, uint64_t index, MetadataEntry* entry)) \
    X(void, CompressedFrameContainer_Release, (CompressedFrameContainer* frame))

#ifdef __cplusplus
#  define VELMAR_DECOMPRESSION_RHI(Type) ::Velmar::RHI::Type
namespace Velmar {
namespace QM {
namespace Decompression {
extern "C" {
#else
#  define VELMAR_DECOMPRESSION_RHI(Type) Type
#endif

/* Lifetimes and results:
   - CreateDecompressorFactory: VRHI_OUT_OF_HOST_MEMORY when the factory cannot be made.
   - UseRHI copies the 480-byte table into a runtime shared by the factory and its decompressors.
   - Initialize: VRHI_NOT_SUPPORTED when this build has no kernels for the runtime's graphics API;
     VRHI_INVALID_PARAMETERS when the memory limit per resource is below one spatial block.
   - RegisterResources takes three non-null buffers (else VRHI_INVALID_ARGUMENT) and is required
     before DecompressFrame (else VRHI_NOT_INITIALIZED).
   - DecompressFrame records into the host's open recording; VRHI_INVALID_PARAMETERS for requests
     beyond the frame or the capacities fixed at Initialize, VRHI_INVALID_FILE for frames whose coded
     data cannot be located.
   - FetchFrame and FetchFrameInfo fetch stored frame i = (n - sequenceStartIndex) /
     sequenceIndexIncrement (taken as signed), where n is the frame number truncated toward zero and
     the division truncates toward zero too; VRHI_INVALID_PARAMETERS when i is not a stored frame (0
     to frameCount - 1) or the number is not finite or beyond 32 bits, VRHI_INVALID_FILE or
     VRHI_FILE_READ_FAILED for broken frames. So numbers between stored frames, and those less than
     one increment before the first, fetch a frame too: with start -5 and increment 3 (frames -5 and
     -2), -7 to -3 fetch frame 0 and -2 to 0 (and 0.9) frame 1; -8 and below, and 1 and above, are
     refused.
   - GetFormatMapper returns null when the mapper cannot be made.
   Threads:
   - Calls on one decoder, factory, decompressor, format mapper or frame container are made one at a
     time. A format mapper and its frame containers count as one object (DecompressFrame reads the
     container it is given).
   - UseRHI takes a table of a runtime: a standalone runtime of the library (made by
     Velmar_RHI_RHIFactory_Create without a GFX core) or the host's own. Factories given tables of one
     runtime share it, and so do the decompressors they make: decompressors that share a runtime are
     used one at a time, as they record into its one recording. Standalone Vulkan runtimes each record
     on their own: decompressors on different ones may be used on different threads at once.
   - FetchFrame and FetchFrameInfo read frames through the decoder's one stream, so on the format
     mappers made over one decoder they are made one at a time. Nothing else reads the stream or
     changes the decoder: one decoder may be given to UseDecoder of several factories at the same time,
     and their Create, Initialize and GetFormatMapper may run at once.
   - Beyond that, different objects may be used on different threads at once. So CreateDecoder,
     CreateDecoderFromStream and ReleaseDecoder may run at once on different threads, for one file or
     several (a decoder made from a path opens the file for itself; one made from a host stream reads
     that stream alone), and decompressors of different factories may run DecompressFrame at once,
     also over one decoder.
   - A decoder is released after everything made with it: the factories it was given to with
     UseDecoder, the decompressors they made, and the format mappers and frame containers made over
     it. */
#define VELMAR_DECOMPRESSION_DECLARE(Ret, Name, Params) VELMAR_API Ret VELMAR_CALL Velmar_QM_Decompression_##Name Params;
VELMAR_DECOMPRESSION_EXPORTS(VELMAR_DECOMPRESSION_DECLARE)
#undef VELMAR_DECOMPRESSION_DECLARE

#ifdef __cplusplus
} /* extern "C" */
} /* namespace Decompression */
} /* namespace QM */
} /* namespace Velmar */
#  define VELMAR_DECOMPRESSION_USING(Ret, Name, Params) using Velmar::QM::Decompression::Velmar_QM_Decompression_##Name;
VELMAR_DECOMPRESSION_EXPORTS(VELMAR_DECOMPRESSION_USING)
#  undef VELMAR_DECOMPRESSION_USING
#endif
#undef VELMAR_DECOMPRESSION_RHI

#endif /* VELMAR_DECOMPRESSION_H */
