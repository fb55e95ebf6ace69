// The compressor: one sequence at a time, each frame compressed on its own and handed to the encoder
// through the frame manager that CompressFrame returns.
#pragma once

#include "Flow/FrameAssembly.h"
#include "Flow/SparseVolume.h"
#include "Frontend/CompressorSettings.h"
#include "Frontend/FrameValidation.h"

#include "FileEncoder.h"
#include "SequenceFormat.h"
#include "Streams.h"

#include <Velmar/VelmarCompressionTypes.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

namespace Velmar::QM::Compression {

class KernixBackend;
class KXProgramContext;

using MetadataMap = std::map<std::string, std::string>;

class FrameManager {
public:
    virtual ~FrameManager() = default;
    virtual ReturnCode AddMetadata(const char* key, const char* value) = 0;
    // Hands the frame to the encoder; the frame manager is gone afterwards, whatever the result.
    virtual ReturnCode Finish() = 0;
};

class Compressor {
public:
    virtual ~Compressor() = default;
    virtual ReturnCode Initialize() = 0;
    virtual void Release() = 0;
    virtual ReturnCode StartSequence() = 0;
    virtual ReturnCode AddPerSequenceMetadata(const char* key, const char* value) = 0;
    virtual ReturnCode CompressFrame(const CompressFrameDesc* desc, FrameManager** frameManager) = 0;
    virtual ReturnCode FinishSequence(Legacy::OStream* output) = 0;
};

class TemporalFrameManager;

class TemporalCompressor final : public Compressor {
public:
    using SparseVolumeSource = Compression::SparseVolumeSource;
    using CompressionParamsInternal = Compression::CompressionParamsInternal;

    explicit TemporalCompressor(CompressorSettings settings);

    ReturnCode Initialize() override;
    void Release() override;
    ReturnCode StartSequence() override;
    ReturnCode AddPerSequenceMetadata(const char* key, const char* value) override;
    ReturnCode CompressFrame(const CompressFrameDesc* desc, FrameManager** frameManager) override;
    ReturnCode FinishSequence(Legacy::OStream* output) override;

    const QualitySettings& GetDefaultSettings() const { return m_Settings.defaults; }
    const std::vector<ChannelQualitySettings>& GetChannelSettings() const { return m_Settings.channelSettings; }
    const FrameMapping& GetFrameMapping() const { return m_Settings.frameMapping; }
    const MetadataMap& GetPerSequenceMetadata() const { return m_PerSequenceMetadata; }
    bool IsSequenceOpen() const { return m_SequenceOpen; }

private:
    friend class TemporalFrameManager;

    ~TemporalCompressor() override;

    ReturnCode CompressNonEmptyFrame(const SparseVolumeSource& source, Voxtrel::FrameData& frame);
    // Called by a frame manager of this compressor.
    ReturnCode FinishFrame(TemporalFrameManager& manager);
    ReturnCode WriteSequence(Legacy::OStream& output);
    void Destroy();
    void ReleaseKernelRuntime();
    void ReportSequenceAnalytics(const Voxtrel::SequenceHeaderInfo& header) const;

    CompressorSettings m_Settings;
    MetadataMap m_PerSequenceMetadata;
    std::unique_ptr<KernixBackend> m_Backend;
    std::unique_ptr<KXProgramContext> m_ProgramContext;
    std::unique_ptr<Voxtrel::FileEncoder> m_Encoder;
    bool m_Initialized = false;
    bool m_SequenceOpen = false;
    // True while the encoder writes the sequence to the host's stream, whose callbacks may call back
    // in: nothing may change the sequence then, and a Release waits for the write to end.
    bool m_Writing = false;
    bool m_ReleaseRequested = false;
    // Tells the frame managers of a finished sequence from those of the open one.
    uint64_t m_Sequence = 0;
    uint32_t m_SequenceFrameCount = 0;
    std::chrono::system_clock::time_point m_SequenceStart;
    // Frame managers not yet finished; they outlive a released compressor and then refuse to finish.
    std::unordered_set<TemporalFrameManager*> m_FrameManagers;
};

class TemporalFrameManager final : public FrameManager {
public:
    TemporalFrameManager(TemporalCompressor* compressor, uint64_t sequence, Voxtrel::FrameData frame);
    ~TemporalFrameManager() override;

    ReturnCode AddMetadata(const char* key, const char* value) override;
    ReturnCode Finish() override;

private:
    friend class TemporalCompressor;

    ReturnCode Usable() const;

    Voxtrel::FrameData m_Frame;
    MetadataMap m_Metadata;
    TemporalCompressor* m_Compressor;
    uint64_t m_Sequence;
};

// Appends value to the entry of key (a new key starts empty). VRHI_INVALID_ARGUMENT, with the map
// unchanged, for a null text or when the entry or the number of entries would not fit the file.
ReturnCode AppendMetadata(MetadataMap& metadata, const char* key, const char* value);

// Whether frame `frameIndex` of a sequence has a frame number that the decoder can fetch it by: one in
// the signed 32-bit range that a float holds exactly, since the decoder takes frame numbers as floats.
bool FrameNumberFetchable(const FrameMapping& mapping, uint32_t frameIndex);

} // namespace Velmar::QM::Compression
