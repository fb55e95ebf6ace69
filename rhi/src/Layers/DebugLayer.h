// The validation layer: a runtime that wraps another one, reports every misuse it sees as one line of
// text, and then forwards the call unchanged and returns the inner result. It never refuses a call.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string_view>

#include "Core/RHIRuntime.h"
#include "Layers/DebugMessages.h"
#include "Layers/DebugMetadata.h"

namespace Velmar::RHI::Layers {

class DebugLayer final : public RHIRuntime {
public:
    // Takes over inner: the layer's Release releases it.
    explicit DebugLayer(RHIRuntime* inner);
    ~DebugLayer() override;

    DebugLayer(const DebugLayer&) = delete;
    DebugLayer& operator=(const DebugLayer&) = delete;

    VELMAR_RHI_RUNTIME_OVERRIDES

private:
    enum class RecordingType : uint32_t { None = 0, Draw = 1, Dispatch = 2, Copy = 3 };

    struct ResourceRecord {
        RecordType type;
        std::unique_ptr<DebugMetadata> metadata;
    };

    void Report(const char* context, DebugMessage message, std::initializer_list<DebugMessageArg> args = {});
    void SetRecordingType(RecordingType type, const char* context);

    // The record of a live handle of the expected kind, or null for a handle the layer does not hold.
    template <class TMeta> TMeta* GetMetadata(const void* handle) const;
    // As GetMetadata for a non-null handle, reporting a handle that the layer does not hold.
    template <class TMeta> TMeta* Lookup(const void* handle, std::string_view argument, const char* context);

    // Forwards a creation with a local out-handle and records what the inner runtime produced.
    template <class TMeta, class MakeMetadata, class Forward>
    ReturnCode TrackCreation(typename TMeta::Handle** out, const char* name, MakeMetadata makeMetadata,
                             Forward forward);
    template <class TMeta, class Forward>
    ReturnCode TrackRelease(typename TMeta::Handle* handle, DebugMessage nullMessage, std::string_view argument,
                            const char* context, Forward forward);

    void CheckLocations(uint64_t count, const DescriptorLocation* locations, const char* context);
    template <class TDesc> void CheckBindings(const TDesc& desc, const char* context);
    template <class TDesc> void CheckDraw(const TDesc& desc, const char* context);
    template <class TDesc> void CheckIndirectDrawArguments(const TDesc& desc, const char* context);
    void CheckIndexBuffer(Buffer* indexBuffer, const char* context);
    template <class TMeta, bool IsUAV>
    void CheckTextureView(const void* texture, uint64_t count, const DescriptorLocation* locations, const char* context);
    template <bool IsUAV>
    void CheckBufferView(Buffer* buffer, BufferViewDesc viewDesc, uint64_t count, const DescriptorLocation* locations,
                         const char* context);
    void CheckUpload(Buffer* buffer, const void* data, uint32_t size, uint32_t offset, bool limitSize,
                     const char* context);
    void CheckReadback(Buffer* buffer, void* destination, uint64_t size, uint64_t offset, bool immediately,
                       const char* context);

    RHIRuntime* m_Inner;
    // Only the library's own runtimes hand out *Internal objects; a host table's handles are opaque and
    // must never be written to.
    bool m_HandlesAreInternal;
    bool m_Initialized = false;
    bool m_Recording = false;
    RecordingType m_RecordingType = RecordingType::None;
    bool m_QueryResolved = false;
    int32_t m_DebugRegionDepth = 0;
    bool m_FrameCaptureRunning = false;
    std::array<bool, static_cast<size_t>(Feature::Count)> m_FeatureSupport = {};
    // Keyed by the handle's address; ordered so the leak report comes in address order.
    std::map<const void*, ResourceRecord> m_ResourceDB;
};

template <class TMeta> TMeta* DebugLayer::GetMetadata(const void* handle) const
{
    const auto it = m_ResourceDB.find(handle);
    if (it == m_ResourceDB.end() || it->second.type != TMeta::RECORD_TYPE)
        return nullptr;
    return static_cast<TMeta*>(it->second.metadata.get());
}

template <class TMeta>
TMeta* DebugLayer::Lookup(const void* handle, std::string_view argument, const char* context)
{
    if (handle == nullptr)
        return nullptr;
    TMeta* metadata = GetMetadata<TMeta>(handle);
    if (metadata == nullptr)
        Report(context, DebugMessage::UnknownHandle, {argument, GetRecordKindName(TMeta::RECORD_TYPE)});
    return metadata;
}

} // namespace Velmar::RHI::Layers
