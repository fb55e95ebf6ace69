/*
 * Adapts a FileDecoder to the FormatMapper interface. A float frame number is mapped to a stored
 * frame index through the header's frame mapping, then the whole frame or just its header is read.
 * Anything but a key frame with at most MAX_CHANNEL_COUNT channels is rejected. Each container
 * FetchFrame hands out is recorded in m_ManagedObjects and unregisters itself on Release.
 * Releasing the mapper first releases every container still recorded, then deletes the mapper.
 * Returned strings point into storage of the header, a container or m_FrameInfoNames, and stay
 * valid only while that owner lives.
 */
#include "Pipeline/FormatMapper.h"

#include "Pipeline/FrameMapping.h"

#include "ChannelVector.h"

#include <cassert>
#include <cstring>
#include <new>

namespace Velmar::QM::Decompression {

namespace {

FrameMappingParams MappingOf(const SequenceHeaderInfo& header)
{
    FrameMappingParams params;
    params.sequenceStartIndex = header.frameMapping.sequenceStartIndex;
    // The cast reads the header's increment as signed, so a stored 0xFFFFFFFF counts backwards by
    // one.
    params.sequenceIndexIncrement = int32_t(header.frameMapping.sequenceIndexIncrement);
    params.frameCount = header.frameCount;
    params.hasDeltaFrames = header.hasDeltaFrames;
    return params;
}

// Only key frames of at most eight channels can be described or decoded.
ReturnCode CheckFrameHeader(const Voxtrel::FrameHeaderInfo& header)
{
    // A delta frame is rejected whatever its channel count; both failures report an invalid file.
    if (header.frameType != Voxtrel::FrameType::Key || header.channels.size() > Voxtrel::MAX_CHANNEL_COUNT) {
        return VRHI_INVALID_FILE;
    }
    return VRHI_SUCCESS;
}

// nameOf decides where the returned name pointers live. The container passes its own strings, and
// FetchFrameInfo interns copies in the mapper.
template <typename NameOf>
FrameInfo DescribeFrame(const Voxtrel::FrameHeaderInfo& header, NameOf&& nameOf)
{
    FrameInfo info{};
    // channelsCount is the full size even though the loop stops at MAX_CHANNEL_COUNT; after
    // CheckFrameHeader the two agree.
    info.channelsCount = header.channels.size();
    for (size_t i = 0; i < header.channels.size() && i < Voxtrel::MAX_CHANNEL_COUNT; ++i) {
        const Voxtrel::ChannelHeaderInfo& channel = header.channels[i];
        ChannelInfo& out = info.channels[i];
        out.name = nameOf(channel.name);
        out.maxValue = channel.parameters[Voxtrel::VEL_LARGEST_VALUE_PARAMETER];
        // Signed channels get a symmetric range (a largest value of 3.5 gives -3.5 to 3.5);
        // unsigned channels start at 0.
        out.minValue = channel.isSigned ? -out.maxValue : 0.0f;
        // Copies exactly sizeof(out.gridTransform) bytes, so the source transform must hold at
        // least that many.
        std::memcpy(out.gridTransform, channel.gridTransform.data(), sizeof(out.gridTransform));
    }
    info.spatialBlockCount = header.spatialBlockCount;
    info.channelBlockCount = header.channelBlockCount;
    if (!header.channels.empty()) {
        // The grid size comes from the first channel only; a frame without channels leaves it
        // zero.
        for (size_t axis = 0; axis < 3; ++axis) {
            info.blockGridSize[axis] = header.channels[0].blockGridSize[axis];
        }
    }
    return info;
}

ReturnCode ReadStatusToReturnCode(Voxtrel::FrameReadStatus status)
{
    switch (status) {
    case Voxtrel::FrameReadStatus::Ok: return VRHI_SUCCESS;
    case Voxtrel::FrameReadStatus::ReadError: return VRHI_FILE_READ_FAILED;
    case Voxtrel::FrameReadStatus::InvalidFrame: return VRHI_INVALID_FILE;
    // Any status not listed here becomes the generic failure.
    default: return VRHI_FAILED;
    }
}

const char* FindMetadata(const Voxtrel::MetadataList& metadata, const char* key)
{
    if (key == nullptr) {
        return nullptr;
    }
    // A linear scan in which the first matching key wins when keys repeat; no match yields null.
    for (const auto& [k, v] : metadata) {
        if (k == key) {
            return v.c_str();
        }
    }
    return nullptr;
}

ReturnCode MetadataAt(const Voxtrel::MetadataList& metadata, uint64_t index, MetadataEntry* entry)
{
    if (entry == nullptr || index >= metadata.size()) {
        return VRHI_INVALID_PARAMETERS;
    }
    // The pointers stay valid only while the list's strings are unchanged.
    entry->key = metadata[index].first.c_str();
    entry->value = metadata[index].second.c_str();
    return VRHI_SUCCESS;
}

} // namespace

TemporalCompressedFrameContainer::TemporalCompressedFrameContainer(TemporalFormatMapper* mapper, FrameData&& frame)
    : m_Mapper(mapper), m_Frame(std::move(frame))
{}

FrameInfo TemporalCompressedFrameContainer::GetInfo()
{
    // Names point into m_Frame and stay valid until this container is released.
    return DescribeFrame(m_Frame.header, [](const std::string& name) { return name.c_str(); });
}

const char* TemporalCompressedFrameContainer::GetMetadataByKey(const char* key)
{
    return FindMetadata(m_Frame.header.metadata, key);
}

uint64_t TemporalCompressedFrameContainer::GetMetadataCount()
{
    return m_Frame.header.metadata.size();
}

ReturnCode TemporalCompressedFrameContainer::GetMetadataByIndex(uint64_t index, MetadataEntry* entry)
{
    return MetadataAt(m_Frame.header.metadata, index, entry);
}

void TemporalCompressedFrameContainer::Release()
{
    // Unregistering before deletion keeps the mapper's Release loop from seeing this container
    // again.
    m_Mapper->ForgetContainer(this);
    delete this;
}

// Keeps its own SequenceHeaderInfo taken at construction. Release does not free the decoder.
TemporalFormatMapper::TemporalFormatMapper(FileDecoder* decoder) : m_Header(decoder->GetHeader()), m_Decoder(decoder) {}

ReturnCode TemporalFormatMapper::MapFrame(float frameNumber, uint32_t& index) const
{
    const std::optional<uint32_t> mapped = MapFrameNumber(frameNumber, MappingOf(m_Header));
    if (!mapped) {
        return VRHI_INVALID_PARAMETERS;
    }
    // index is written only on success.
    index = *mapped;
    return VRHI_SUCCESS;
}

ReturnCode TemporalFormatMapper::FetchFrame(float frameNumber, CompressedFrameContainer** frame)
{
    uint32_t index = 0;
    // A null output and an unmappable number both give INVALID_PARAMETERS.
    if (frame == nullptr || MapFrame(frameNumber, index) != VRHI_SUCCESS) {
        return VRHI_INVALID_PARAMETERS;
    }
    FrameData data;
    ReturnCode rc = ReadStatusToReturnCode(m_Decoder->ReadFrame(index, data));
    if (rc == VRHI_SUCCESS) {
        // The header is checked only after a successful read, so a read error keeps its own code.
        rc = CheckFrameHeader(data.header);
    }
    if (rc != VRHI_SUCCESS) {
        return rc;
    }
    // If inserting into the set throws, the container is freed and the exception is rethrown, so
    // nothing leaks and nothing is left unrecorded.
    auto* container = new TemporalCompressedFrameContainer(this, std::move(data));
    try {
        m_ManagedObjects.insert(container);
    } catch (...) {
        delete container;
        throw;
    }
    *frame = container;
    return VRHI_SUCCESS;
}

ReturnCode TemporalFormatMapper::FetchFrameInfo(float frameNumber, FrameInfo* info)
{
    uint32_t index = 0;
    if (info == nullptr || MapFrame(frameNumber, index) != VRHI_SUCCESS) {
        return VRHI_INVALID_PARAMETERS;
    }
    Voxtrel::FrameHeaderInfo header;
    ReturnCode rc = ReadStatusToReturnCode(m_Decoder->ReadFrameHeader(index, header));
    if (rc == VRHI_SUCCESS) {
        rc = CheckFrameHeader(header);
    }
    if (rc != VRHI_SUCCESS) {
        return rc;
    }
    *info = DescribeFrame(header, [this](const std::string& name) { return m_FrameInfoNames.insert(name).first->c_str(); });
    return VRHI_SUCCESS;
}

FrameRange TemporalFormatMapper::GetFrameRange()
{
    return ComputeFrameRange(MappingOf(m_Header));
}

SequenceInfo TemporalFormatMapper::GetSequenceInfo()
{
    SequenceInfo info{};
    info.sequenceUUID[0] = m_Header.sequenceUUID[0];
    info.sequenceUUID[1] = m_Header.sequenceUUID[1];
    for (size_t axis = 0; axis < 3; ++axis) {
        info.maxBlockGridSize[axis] = m_Header.maxBlockGridSize[axis];
    }
    info.originalSize = m_Header.originalSize;
    info.channelsCount = m_Header.channelNames.size();
    // At most MAX_CHANNEL_COUNT pointers are filled, but channelsCount reports every name; the
    // pointers point into m_Header.
    for (size_t i = 0; i < m_Header.channelNames.size() && i < Voxtrel::MAX_CHANNEL_COUNT; ++i) {
        info.channelNames[i] = m_Header.channelNames[i].c_str();
    }
    return info;
}

PlaybackInfo TemporalFormatMapper::GetPlaybackInfo()
{
    PlaybackInfo info{};
    info.frameCount = m_Header.frameCount;
    info.framerateNumerator = m_Header.frameMapping.framerateNumerator;
    info.framerateDenominator = m_Header.frameMapping.framerateDenominator;
    info.sequenceStartIndex = m_Header.frameMapping.sequenceStartIndex;
    info.sequenceIndexIncrement = m_Header.frameMapping.sequenceIndexIncrement;
    return info;
}

const char* TemporalFormatMapper::GetMetadataByKey(const char* key)
{
    return FindMetadata(m_Header.metadata, key);
}

uint64_t TemporalFormatMapper::GetMetadataCount()
{
    return m_Header.metadata.size();
}

ReturnCode TemporalFormatMapper::GetMetadataByIndex(uint64_t index, MetadataEntry* entry)
{
    return MetadataAt(m_Header.metadata, index, entry);
}

void TemporalFormatMapper::ForgetContainer(TemporalCompressedFrameContainer* frame)
{
    // Only a debug build checks membership; erase of an absent pointer does nothing.
    assert(m_ManagedObjects.find(frame) != m_ManagedObjects.end() && "m_ManagedObjects.find(frame) != m_ManagedObjects.end()");
    m_ManagedObjects.erase(frame);
}

void TemporalFormatMapper::Release()
{
    // Each Release erases its container through ForgetContainer, so the set shrinks on every pass
    // and the loop ends. Taking begin() anew each time avoids using an iterator the erase
    // invalidated.
    while (!m_ManagedObjects.empty()) {
        (*m_ManagedObjects.begin())->Release();
    }
    delete this;
}

} // namespace Velmar::QM::Decompression
