/*
 * Keeps, under one mutex, a map from each decoder made from a path to the file stream and wrapper
 * created for it, so that releasing the decoder can close and free them. Insert owns the streams
 * from the moment it is called and frees them itself if it throws. Release removes the entry under
 * the lock and deletes the streams after unlocking. The two status mappers give the C API's return
 * codes, folding the four header faults into one invalid-file code and sentinel or unknown values
 * into a generic failure.
 */
#include "DecoderRegistry.h"

#include <mutex>
#include <unordered_map>

namespace Velmar::QM::Decompression {

namespace {

// Built at load time and freed at exit; entries never released are not closed at exit.
std::mutex g_DecoderRegistryMutex;
std::unordered_map<Voxtrel::FileDecoder*, DecoderStreams> g_DecoderRegistry;

} // namespace

void DecoderRegistry::Insert(Voxtrel::FileDecoder* decoder, DecoderStreams streams)
{
    try {
        const std::lock_guard<std::mutex> lock(g_DecoderRegistryMutex);
        g_DecoderRegistry.emplace(decoder, streams);
    } catch (...) {
        delete streams.stream;
        delete streams.file;
        throw;
    }
}

bool DecoderRegistry::Release(Voxtrel::FileDecoder* decoder)
{
    DecoderStreams streams;
    {
        const std::lock_guard<std::mutex> lock(g_DecoderRegistryMutex);
        const auto entry = g_DecoderRegistry.find(decoder);
        if (entry == g_DecoderRegistry.end())
            return false;
        // Copied out under the lock so that the deletions below run after the lock is released.
        streams = entry->second;
        g_DecoderRegistry.erase(entry);
    }
    // Closing a file can take a while; other threads need not wait for it.
    delete streams.file;
    delete streams.stream;
    return true;
}

size_t DecoderRegistry::GetEntryCount()
{
    const std::lock_guard<std::mutex> lock(g_DecoderRegistryMutex);
    return g_DecoderRegistry.size();
}

ReturnCode DecoderStatusToReturnCode(Voxtrel::DecoderStatus status)
{
    using Voxtrel::DecoderStatus;
    switch (status) {
    case DecoderStatus::Ok:
        return VRHI_SUCCESS;
    case DecoderStatus::InvalidMagic:
    case DecoderStatus::InvalidSequenceUUID:
    case DecoderStatus::InvalidFileSize:
    case DecoderStatus::InvalidSequenceHeader:
        return VRHI_INVALID_FILE;
    case DecoderStatus::UnsupportedVersion:
        return VRHI_UNSUPPORTED_FILE_VERSION;
    case DecoderStatus::ReadError:
        return VRHI_FILE_READ_FAILED;
    // Count is a sentinel; it and any value outside the enum end in VRHI_FAILED.
    case DecoderStatus::Count:
        break;
    }
    return VRHI_FAILED;
}

ReturnCode FrameReadStatusToReturnCode(Voxtrel::FrameReadStatus status)
{
    using Voxtrel::FrameReadStatus;
    switch (status) {
    case FrameReadStatus::Ok:
        return VRHI_SUCCESS;
    case FrameReadStatus::ReadError:
        return VRHI_FILE_READ_FAILED;
    case FrameReadStatus::InvalidFrame:
        return VRHI_INVALID_FILE;
    case FrameReadStatus::Count:
        break;
    }
    return VRHI_FAILED;
}

} // namespace Velmar::QM::Decompression
