// The decoder and version exports of the decompression family.
#include "DecoderRegistry.h"
#include "FileDecoder.h"
#include "STDIStreamWrapper.h"

#include <Velmar/VelmarDecompression.h>

#include "Core/ExportGuard.h"

#include <fstream>
#include <memory>
#include <new>

namespace {

using Velmar::QM::Voxtrel::FileDecoder;
using namespace Velmar::QM::Decompression;
using Velmar::RHI::CAPI::Guarded;

constexpr Version DECOMPRESSION_VERSION{0, 9, 36, 0};

// The caller's pointer is written only on success. A decoder whose status is not Ok is destroyed
// by the unique_ptr, and its status is mapped to a return code.
ReturnCode CreateFromStream(Velmar::Legacy::IStream* stream, FileDecoder** decoder)
{
    // A stream that cannot be read from its current position is refused before any byte is read.
    if (stream->bad() || stream->fail() || !stream->good())
        return VRHI_FILE_READ_FAILED;
    std::unique_ptr<FileDecoder> created(Velmar::QM::Voxtrel::CreateFileV4Decoder());
    if (created == nullptr)
        return VRHI_OUT_OF_HOST_MEMORY;
    created->Initialize(stream);
    const ReturnCode result = DecoderStatusToReturnCode(created->GetStatus());
    if (result == VRHI_SUCCESS)
        *decoder = created.release();
    return result;
}

// The file and wrapper are heap-allocated so they outlive this call. The registry holds them,
// keyed by the decoder, until ReleaseDecoder frees them.
ReturnCode CreateFromPath(const char* path, FileDecoder** decoder)
{
    auto file = std::make_unique<std::ifstream>(path, std::ios::in | std::ios::binary);
    if (!file->is_open() || file->fail())
        return VRHI_FILE_OPEN_FAILED;
    auto stream = std::make_unique<Velmar::Legacy::STDIStreamWrapper>(file.get());
    FileDecoder* created = nullptr;
    // On this failure both unique_ptrs still own the file and wrapper, and they close and free
    // them.
    if (const ReturnCode result = CreateFromStream(stream.get(), &created); result != VRHI_SUCCESS)
        return result;
    try {
        DecoderRegistry::Insert(created, {file.get(), stream.get()});
    } catch (...) {
        // The registry has destroyed the streams.
        stream.release();
        file.release();
        delete created;
        throw;
    }
    // Ownership leaves the unique_ptrs only once the registry holds it.
    stream.release();
    file.release();
    *decoder = created;
    return VRHI_SUCCESS;
}

} // namespace

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL Velmar_QM_Decompression_CreateDecoder(const char* path,
                                                                                    VelmarFileDecoder** decoder)
{
    // Null arguments are rejected before any file is touched.
    if (path == nullptr || decoder == nullptr)
        return VRHI_INVALID_ARGUMENT;
    return Guarded([&] { return CreateFromPath(path, decoder); });
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL Velmar_QM_Decompression_CreateDecoderFromStream(
    VelmarIStream* stream, VelmarFileDecoder** decoder)
{
    if (stream == nullptr || decoder == nullptr)
        return VRHI_INVALID_ARGUMENT;
    return Guarded([&] { return CreateFromStream(stream, decoder); });
}

VELMAR_EXTERN_C VELMAR_API void VELMAR_CALL Velmar_QM_Decompression_ReleaseDecoder(VelmarFileDecoder* decoder)
{
    // The entry is removed before the decoder is deleted, so a new decoder given the same address
    // cannot meet a stale entry. For a decoder made from a host stream, Release finds nothing and
    // the host keeps its stream.
    DecoderRegistry::Release(decoder);
    delete decoder;
}

VELMAR_EXTERN_C VELMAR_API Version VELMAR_CALL Velmar_QM_Decompression_GetVersion(void)
{
    return DECOMPRESSION_VERSION;
}

VELMAR_EXTERN_C VELMAR_API ReturnCode VELMAR_CALL Velmar_QM_Decompression_GetFileFormatVersion(Version*)
{
    return VRHI_SUCCESS;
}
