/*
 * Drives one sequence at a time through the GPU backend and the file encoder. Each CompressFrame
 * validates a frame and compresses it on its own into a key frame, held by a new
 * TemporalFrameManager. That manager's Finish hands the frame to the encoder, numbered in Finish
 * order, and FinishSequence writes the sequence to the host's stream. The compressor tracks its
 * unfinished managers and detaches them when destroyed; a manager unregisters itself when deleted.
 * A sequence counter refuses managers from earlier sequences, and m_Writing refuses calls that
 * re-enter from the host's stream during the write.
 */
#include "Frontend/TemporalCompressor.h"

#include "AnalyticsEvents.h"
#include "Flow/SparseVolumeCompression.h"
#include "Frontend/SequenceAnalytics.h"
#include "Runtime/KernixBackend.h"
#include "Runtime/KernixProgramContext.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <limits>
#include <new>
#include <utility>

namespace Velmar::QM::Compression {

namespace {

using Voxtrel::FrameData;

// Counts what reaches the host's stream, to tell a refused sequence (nothing written) from a failed write.
class CountingOStream final : public Legacy::OStream {
public:
    explicit CountingOStream(Legacy::OStream& output) : m_Output(output) {}

    void write(const char* data, uint64_t size) override
    {
        // Counted before forwarding, so the bytes count as written even when the inner write
        // throws.
        m_Written += size;
        m_Output.write(data, size);
    }
    bool fail() const override { return m_Output.fail(); }
    uint64_t tellp() override { return m_Output.tellp(); }
    void seekp(uint64_t position) override { m_Output.seekp(position); }

    uint64_t Written() const { return m_Written; }

private:
    Legacy::OStream& m_Output;
    uint64_t m_Written = 0;
};

Voxtrel::FrameMapping ToFileMapping(const FrameMapping& mapping)
{
    return Voxtrel::FrameMapping{mapping.framerateNumerator, mapping.framerateDenominator, mapping.sequenceStartIndex,
                                 mapping.sequenceIndexIncrement};
}

Voxtrel::MetadataList ToList(const MetadataMap& metadata)
{
    return Voxtrel::MetadataList(metadata.begin(), metadata.end());
}

} // namespace

ReturnCode AppendMetadata(MetadataMap& metadata, const char* key, const char* value)
{
    if (key == nullptr || value == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    std::string keyText(key);
    const size_t valueLength = std::strlen(value);
    // find is used rather than operator[], so a refused key is never inserted and the map stays
    // unchanged on failure.
    const auto found = metadata.find(keyText);
    const bool newEntry = found == metadata.end();
    const size_t stored = newEntry ? 0 : found->second.size();
    // The length limit applies to the whole entry after appending: with a limit L and 10
    // characters stored, value may add at most L - 10. The entry-count limit applies only to a new
    // key, so appending to an existing key still works with the map full.
    if (keyText.size() > Voxtrel::VEL_MAX_STRING_LENGTH || valueLength > Voxtrel::VEL_MAX_STRING_LENGTH - stored ||
        (newEntry && metadata.size() >= Voxtrel::VEL_MAX_METADATA_COUNT)) {
        return VRHI_INVALID_ARGUMENT;
    }
    metadata[std::move(keyText)].append(value, valueLength);
    return VRHI_SUCCESS;
}

bool FrameNumberFetchable(const FrameMapping& mapping, uint32_t frameIndex)
{
    // With start 0 and increment 1, frame 16777217 gets that number, which a float rounds to
    // 16777216, so it is refused. Frame 16777216 still passes.
    const int64_t number = int64_t(mapping.sequenceStartIndex) + int64_t(mapping.sequenceIndexIncrement) * frameIndex;
    // Above 2^24 a float skips integers: such a number would reach a neighbouring frame or none.
    return number <= int64_t(std::numeric_limits<int32_t>::max()) && int64_t(float(number)) == number;
}

TemporalCompressor::TemporalCompressor(CompressorSettings settings) : m_Settings(std::move(settings)) {}

TemporalCompressor::~TemporalCompressor()
{
    // Detaches every unfinished manager. Its later calls then see no compressor and return
    // VRHI_NOT_INITIALIZED, and its destructor leaves the set alone.
    for (TemporalFrameManager* manager : m_FrameManagers) {
        manager->m_Compressor = nullptr;
    }
}

ReturnCode TemporalCompressor::Initialize()
{
    if (m_Initialized) {
        return VRHI_ALREADY_INITIALIZED;
    }
    if (m_Settings.rhi == nullptr) {
        return VRHI_NOT_SUPPORTED;
    }
    // On any failure, everything built so far is released and m_Initialized stays false. An
    // exception is rethrown after the same cleanup.
    try {
        m_Backend = std::make_unique<KernixBackend>();
        ReturnCode status = m_Backend->Initialize(m_Settings.rhi);
        if (status == VRHI_SUCCESS) {
            // VRHI_NOT_SUPPORTED when this build has no kernels for the runtime's graphics API.
            status = m_Backend->CreateKernels();
        }
        if (status != VRHI_SUCCESS) {
            ReleaseKernelRuntime();
            return status;
        }
        m_ProgramContext = std::make_unique<KXProgramContext>(MakeKernixCallbacks(m_Backend.get()));
        m_Encoder.reset(Voxtrel::CreateFileV4Encoder());
        if (m_Encoder == nullptr) {
            ReleaseKernelRuntime();
            return VRHI_OUT_OF_HOST_MEMORY;
        }
    } catch (...) {
        ReleaseKernelRuntime();
        throw;
    }
    m_Initialized = true;
    return VRHI_SUCCESS;
}

void TemporalCompressor::ReleaseKernelRuntime()
{
    // The program context was built on callbacks into the backend, so it goes first. Kernels are
    // released before the backend's remaining resources.
    m_ProgramContext.reset();
    if (m_Backend != nullptr) {
        m_Backend->ReleaseKernels();
        m_Backend->ReleaseResources();
        m_Backend.reset();
    }
}

void TemporalCompressor::Release()
{
    if (m_Writing) {
        // Called from the host's stream while FinishSequence still needs the compressor.
        m_ReleaseRequested = true;
        return;
    }
    Destroy();
}

void TemporalCompressor::Destroy()
{
    // The destructor is private, so this is the only path that deletes the compressor. The encoder
    // and GPU runtime go first; delete this then runs the destructor, which detaches the remaining
    // managers. No member may be touched after this returns.
    m_Encoder.reset();
    ReleaseKernelRuntime();
    delete this;
}

ReturnCode TemporalCompressor::StartSequence()
{
    if (!m_Initialized) {
        return VRHI_NOT_INITIALIZED;
    }
    if (m_SequenceOpen || m_Writing) {
        return VRHI_INVALID_ARGUMENT;
    }
    m_Encoder->Initialize(nullptr);
    m_SequenceOpen = true;
    // Managers made in earlier sequences keep their old number and are refused from now on: one
    // created in sequence 1 fails Usable once m_Sequence is 2.
    ++m_Sequence;
    // Frame numbers restart at 0 for each sequence. m_PerSequenceMetadata is not cleared here, so
    // its entries carry into the next sequence.
    m_SequenceFrameCount = 0;
    m_SequenceStart = std::chrono::system_clock::now();
    return VRHI_SUCCESS;
}

ReturnCode TemporalCompressor::AddPerSequenceMetadata(const char* key, const char* value)
{
    // The sequence being written took its metadata already; a value added now would turn up only in
    // the next one.
    if (m_Writing) {
        return VRHI_INVALID_ARGUMENT;
    }
    return AppendMetadata(m_PerSequenceMetadata, key, value);
}

ReturnCode TemporalCompressor::CompressFrame(const CompressFrameDesc* desc, FrameManager** frameManager)
{
    if (frameManager == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    *frameManager = nullptr;
    if (!m_Initialized) {
        return VRHI_NOT_INITIALIZED;
    }
    if (!m_SequenceOpen || m_Writing) {
        return VRHI_INVALID_ARGUMENT;
    }
    FrameFacts facts;
    // Validation comes before any GPU work; facts carries the per-channel extremes into the volume
    // source.
    if (const ReturnCode status = ValidateFrame(desc, &facts); status != VRHI_SUCCESS) {
        return status;
    }
    const SparseFrame& sparseFrame = *desc->sparseFrame;

    FrameData frame;
    try {
        if (sparseFrame.channelBlockCount == 0) {
            // A frame without channel blocks becomes an empty key frame that keeps only the host's
            // original size.
            frame = MakeEmptyFrameData(Voxtrel::FrameType::Key, sparseFrame.originalSize);
        } else {
            const SparseVolumeSource source = MakeSparseVolumeSource(sparseFrame, facts);
            if (const ReturnCode status = CompressNonEmptyFrame(source, frame); status != VRHI_SUCCESS) {
                return status;
            }
        }
    } catch (const std::bad_alloc&) {
        return VRHI_OUT_OF_HOST_MEMORY;
    } catch (const std::exception& error) {
        std::cerr << "Kernix Runtime error: " << error.what() << std::endl;
        return VRHI_FAILED;
    }

    // The manager is registered before ownership passes to the host, which ends it through Finish.
    auto manager = std::make_unique<TemporalFrameManager>(this, m_Sequence, std::move(frame));
    m_FrameManagers.insert(manager.get());
    *frameManager = manager.release();
    return VRHI_SUCCESS;
}

ReturnCode TemporalCompressor::CompressNonEmptyFrame(const SparseVolumeSource& source, FrameData& frame)
{
    // GPU failures arrive as exceptions that CompressFrame catches, so this path returns only
    // success.
    CompressedVolume volume =
        CompressSparseVolume(*m_Backend, *m_ProgramContext, source, m_Settings.defaults, m_Settings.channelSettings);
    volume.originalSize = source.frame->originalSize;
    frame = MakeFrameData(std::move(volume), Voxtrel::FrameType::Key);
    // Lets the runtime reclaim what this frame's GPU work left behind before the next frame
    // starts.
    m_Backend->GarbageCollect();
    return VRHI_SUCCESS;
}

ReturnCode TemporalCompressor::FinishFrame(TemporalFrameManager& manager)
{
    // Refuses a manager from an earlier sequence, and any finish attempted while the sequence is
    // being written.
    if (!m_SequenceOpen || m_Writing || manager.m_Sequence != m_Sequence) {
        return VRHI_INVALID_ARGUMENT;
    }
    // Frames are numbered in Finish order, so once one cannot be fetched no later one can take its place.
    if (!FrameNumberFetchable(m_Settings.frameMapping, m_SequenceFrameCount)) {
        return VRHI_FAILED;
    }
    FrameData& frame = manager.m_Frame;
    // The manager's metadata is appended after whatever the frame header already holds.
    frame.header.metadata.insert(frame.header.metadata.end(), manager.m_Metadata.begin(), manager.m_Metadata.end());
    if (!m_Encoder->EncodeFrame(frame)) {
        return VRHI_FAILED;
    }
    // Counted only after a successful encode, so a failed frame does not use up a frame number.
    ++m_SequenceFrameCount;
    return VRHI_SUCCESS;
}

ReturnCode TemporalCompressor::FinishSequence(Legacy::OStream* output)
{
    if (output == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    if (!m_Initialized) {
        return VRHI_NOT_INITIALIZED;
    }
    if (!m_SequenceOpen || m_Writing) {
        return VRHI_INVALID_ARGUMENT;
    }
    // Held for the whole write: calls that come back in from the host's stream are refused, and a
    // Release made then is deferred.
    m_Writing = true;
    ReturnCode status = VRHI_FAILED;
    std::exception_ptr thrown;
    try {
        status = WriteSequence(*output);
    } catch (...) {
        // Held rather than let through, so that m_Writing is reset and a pending Release still
        // happens before the exception continues.
        thrown = std::current_exception();
    }
    m_Writing = false;
    if (m_ReleaseRequested) {
        Destroy(); // the compressor is gone from here on
    }
    // status and thrown are locals, so they are still usable after Destroy.
    if (thrown) {
        std::rethrow_exception(thrown);
    }
    return status;
}

ReturnCode TemporalCompressor::WriteSequence(Legacy::OStream& output)
{
    Voxtrel::SequenceEncodeInfo encodeInfo;
    encodeInfo.frameMapping = ToFileMapping(m_Settings.frameMapping);
    encodeInfo.metadata = ToList(m_PerSequenceMetadata);
    CountingOStream counted(output);
    // Value-initialised, so the analytics read zeros for anything the encoder did not fill.
    Voxtrel::SequenceHeaderInfo header{};
    bool written = false;
    try {
        written = m_Encoder->Finish(encodeInfo, &counted, &header);
    } catch (...) {
        // Thrown by the host's stream: what the encoder wrote or kept is unknown, so the sequence is lost.
        m_SequenceOpen = false;
        throw;
    }
    if (!written && counted.Written() == 0) {
        // Refused before the first byte: the sequence and its frames wait for another stream.
        return VRHI_FAILED;
    }
    // Once any byte has reached the stream, the sequence is closed and reported, even if the write
    // then failed.
    m_SequenceOpen = false;
    ReportSequenceAnalytics(header);
    return written ? VRHI_SUCCESS : VRHI_FAILED;
}

void TemporalCompressor::ReportSequenceAnalytics(const Voxtrel::SequenceHeaderInfo& header) const
{
    // Wall-clock time from StartSequence to the end of the write, truncated to whole milliseconds.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - m_SequenceStart);
    Voxtrel::SendCompressionEvent(
        MakeSequenceAnalytics(header, m_Settings.defaults, m_Settings.channelSettings, elapsed));
}

TemporalFrameManager::TemporalFrameManager(TemporalCompressor* compressor, uint64_t sequence, FrameData frame)
    : m_Frame(std::move(frame)), m_Compressor(compressor), m_Sequence(sequence)
{
}

TemporalFrameManager::~TemporalFrameManager()
{
    if (m_Compressor != nullptr) {
        // Unregisters itself, so the compressor's set never holds a deleted manager.
        m_Compressor->m_FrameManagers.erase(this);
    }
}

ReturnCode TemporalFrameManager::Usable() const
{
    // The compressor was destroyed before this manager finished.
    if (m_Compressor == nullptr) {
        return VRHI_NOT_INITIALIZED;
    }
    if (!m_Compressor->m_SequenceOpen || m_Compressor->m_Sequence != m_Sequence) {
        return VRHI_INVALID_ARGUMENT;
    }
    return VRHI_SUCCESS;
}

ReturnCode TemporalFrameManager::AddMetadata(const char* key, const char* value)
{
    if (const ReturnCode status = Usable(); status != VRHI_SUCCESS) {
        return status;
    }
    return AppendMetadata(m_Metadata, key, value);
}

ReturnCode TemporalFrameManager::Finish()
{
    // Owns this for the rest of the call, so the manager is deleted on every return, a refused one
    // included, and its destructor unregisters it.
    const std::unique_ptr<TemporalFrameManager> self(this);
    if (const ReturnCode status = Usable(); status != VRHI_SUCCESS) {
        return status;
    }
    return m_Compressor->FinishFrame(*this);
}

} // namespace Velmar::QM::Compression
