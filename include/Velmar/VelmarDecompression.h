/* Decompression exports of the Voxtrel SDK. Plain C11; usable from C++. */
#ifndef VELMAR_DECOMPRESSION_H
#define VELMAR_DECOMPRESSION_H

#include <Velmar/VelmarCommon.h>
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

#endif /* VELMAR_DECOMPRESSION_H */
