/*
 * Declares the frame-source interfaces FormatMapper and CompressedFrameContainer, and their
 * implementation over a Voxtrel FileDecoder. Both implementations have private destructors, so
 * they can only be destroyed through Release. TemporalFormatMapper records every container it
 * hands out, and it befriends TemporalCompressedFrameContainer so that a container can call the
 * mapper's private ForgetContainer when it is released.
 */
#pragma once

#include <Velmar/VelmarDecompressionTypes.h>

#include "FileDecoder.h"

#include <set>
#include <string>
#include <unordered_set>

namespace Velmar::QM::Decompression {

using Voxtrel::FileDecoder;
using Voxtrel::FrameData;
using Voxtrel::SequenceHeaderInfo;

// One fetched frame; Release ends its life, and the pointers it returned become invalid.
class CompressedFrameContainer {
public:
    virtual ~CompressedFrameContainer() = default;
    virtual FrameInfo GetInfo() = 0;
    virtual const char* GetMetadataByKey(const char* key) = 0;
    virtual uint64_t GetMetadataCount() = 0;
    virtual ReturnCode GetMetadataByIndex(uint64_t index, MetadataEntry* entry) = 0;
    virtual void Release() = 0;
};

class FormatMapper {
public:
    virtual ~FormatMapper() = default;
    // On success *frame receives a container that the caller must later Release.
    virtual ReturnCode FetchFrame(float frameNumber, CompressedFrameContainer** frame) = 0;
    virtual ReturnCode FetchFrameInfo(float frameNumber, FrameInfo* info) = 0;
    virtual FrameRange GetFrameRange() = 0;
    virtual SequenceInfo GetSequenceInfo() = 0;
    virtual PlaybackInfo GetPlaybackInfo() = 0;
    virtual const char* GetMetadataByKey(const char* key) = 0;
    virtual uint64_t GetMetadataCount() = 0;
    virtual ReturnCode GetMetadataByIndex(uint64_t index, MetadataEntry* entry) = 0;
    // Also releases every container from FetchFrame that the caller has not released.
    virtual void Release() = 0;
};

class TemporalFormatMapper;

class TemporalCompressedFrameContainer final : public CompressedFrameContainer {
public:
    TemporalCompressedFrameContainer(TemporalFormatMapper* mapper, FrameData&& frame);

    FrameInfo GetInfo() override;
    const char* GetMetadataByKey(const char* key) override;
    uint64_t GetMetadataCount() override;
    ReturnCode GetMetadataByIndex(uint64_t index, MetadataEntry* entry) override;
    void Release() override;

    // The reference is valid until Release.
    const FrameData& GetFrameData() const { return m_Frame; }

private:
    friend class TemporalFormatMapper;
    ~TemporalCompressedFrameContainer() override = default;

    // Not owned. The mapper's Release releases its containers first, so this pointer does not
    // outlive the mapper.
    TemporalFormatMapper* m_Mapper;
    FrameData m_Frame;
};

class TemporalFormatMapper final : public FormatMapper {
public:
    explicit TemporalFormatMapper(FileDecoder* decoder);

    ReturnCode FetchFrame(float frameNumber, CompressedFrameContainer** frame) override;
    ReturnCode FetchFrameInfo(float frameNumber, FrameInfo* info) override;
    FrameRange GetFrameRange() override;
    SequenceInfo GetSequenceInfo() override;
    PlaybackInfo GetPlaybackInfo() override;
    const char* GetMetadataByKey(const char* key) override;
    uint64_t GetMetadataCount() override;
    ReturnCode GetMetadataByIndex(uint64_t index, MetadataEntry* entry) override;
    void Release() override;

private:
    friend class TemporalCompressedFrameContainer;
    ~TemporalFormatMapper() override = default;

    ReturnCode MapFrame(float frameNumber, uint32_t& index) const;
    void ForgetContainer(TemporalCompressedFrameContainer* frame);

    SequenceHeaderInfo m_Header;
    // Not freed by Release.
    FileDecoder* m_Decoder;
    // Every container from FetchFrame that has not been released yet.
    std::unordered_set<TemporalCompressedFrameContainer*> m_ManagedObjects;
    // Names handed out by FetchFrameInfo; node-based, so the texts stay put until Release.
    std::set<std::string> m_FrameInfoNames;
};

} // namespace Velmar::QM::Decompression
