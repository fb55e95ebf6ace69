/*
 * Sets itself as the recording host's onCall, so each call the host records is first turned into
 * one line by Describe and then passed to the optional after hook. Describe names each new handle
 * through the creating call's out-pointer, which the host has already filled in, and later calls
 * print those names instead of addresses by looking them up in m_Names. Uploads are copied into
 * uploads when the call happens. FailFrom works by changing the host's status array from the after
 * hook, and the host reads that array when it answers the next call.
 */
#pragma once

// Turns the calls that a recording host runtime table receives into readable lines (each starting with
// the operation's name from the operation list), naming every handle after what it is, and keeps the
// bytes of every upload.

#include "RuntimeTables/RecordingRuntimeTable.h"

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace Velmar::RHI::Testing {

// A copy of one UploadBuffer or UploadBufferSlow call: the buffer's trace name, which of the two
// operations it was, the offset, and the bytes read from the caller's pointer during the call.
struct RecordedUpload {
    std::string buffer;
    bool slow = false;
    uint32_t offset = 0;
    std::vector<uint8_t> bytes;

    template <typename T>
    std::vector<T> As() const
    {
        // Reads the bytes as whole values of T and drops trailing bytes that do not fill a T, so
        // 10 bytes read as uint32_t give 2 values.
        std::vector<T> values(bytes.size() / sizeof(T));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }
};

class RuntimeTrace {
public:
    // Names given, in creation order, to the buffers, pipelines and heaps the runtime hands out.
    std::vector<std::string> bufferNames;
    // Each list is used in order, and once it runs out the name is the prefix plus the creation
    // count. With one buffer name given, the second buffer is named buffer1.
    std::vector<std::string> psoNames;

    explicit RuntimeTrace(RecordingRuntimeTable& host) : m_Host(host)
    {
        // This replaces any onCall the host already had. The lambda keeps the this pointer, so the
        // trace must stay alive at the same address for as long as the host receives calls.
        host.onCall = [this](const RecordedCall& call) {
            lines.push_back(Describe(call));
            if (after) {
                after(call);
            }
        };
    }

    // Runs after each call is described; lets a test change the host's answers for the next calls.
    std::function<void(const RecordedCall&)> after;

    // Makes the n-th call (from 1) of `operation` from now on answer `status`, and later ones too.
    void FailFrom(int operation, int n, ReturnCode failure)
    {
        // The host reads status[operation] before onCall runs, so setting it now makes the very
        // next call of that operation fail.
        if (n <= 1) {
            m_Host.status[operation] = failure;
            return;
        }
        // The count is held through a shared pointer so that the lambda, which is not mutable, can
        // still increment it.
        auto seen = std::make_shared<int>(0);
        // This replaces any earlier after hook. The status is set once call n-1 has been recorded,
        // so call n gets the failure. For example, n=3 fails from the third call after this point
        // onward. The status is never restored.
        after = [this, operation, n, failure, seen](const RecordedCall& call) {
            if (call.operation == operation && ++*seen == n - 1) {
                m_Host.status[operation] = failure;
            }
        };
    }

    // A buffer that the host made itself and hands in by pointer.
    void NameHostBuffer(const void* handle, const std::string& name) { m_Names[uintptr_t(handle)] = name; }

    std::vector<std::string> lines;
    std::vector<RecordedUpload> uploads;

    // Returns the lines from index first onward, so a test can keep lines.size() and later read
    // only what followed. first must not exceed lines.size().
    std::vector<std::string> Since(size_t first) const { return {lines.begin() + long(first), lines.end()}; }

private:
    std::string Name(const void* handle) const
    {
        // A non-null handle that was never named prints "?", for example a buffer the host made
        // without a call to NameHostBuffer.
        if (handle == nullptr) {
            return "null";
        }
        auto it = m_Names.find(uintptr_t(handle));
        return it == m_Names.end() ? "?" : it->second;
    }

    std::string NameNew(const RecordedCall& call, std::vector<std::string>& names, size_t& counter, const char* prefix)
    {
        // Every creating operation takes its out-pointer last. Answer has already written the
        // fresh handle through it before onCall runs, so *out holds that handle here.
        void* const* out = call.Argument<void* const*>(call.arguments.size() - 1);
        // The counter advances even when no handle gets mapped, so names stay in step with
        // creation order.
        const std::string name = counter < names.size() ? names[counter] : prefix + std::to_string(counter);
        ++counter;
        // When writeHandles is off or the out-pointer is null, the name is still returned and
        // counted, but no address is mapped to it.
        if (out != nullptr && *out != nullptr) {
            m_Names[uintptr_t(*out)] = name;
        }
        return name;
    }

    // Each location prints as heap:set/offset, separated by commas, for example
    // heap0:1/3,heap0:1/4.
    std::string Locations(uint64_t count, const DescriptorLocation* locations) const
    {
        std::ostringstream s;
        for (uint64_t i = 0; i < count; ++i) {
            s << (i ? "," : "") << Name(locations[i].heap) << ":" << locations[i].descriptorSet << "/" << locations[i].offsetInSet;
        }
        return s.str();
    }

    // Structured views print S and their stride, such as S16. Typed views print F16 for Float16
    // and otherwise F followed by the format's number.
    static std::string View(BufferViewDesc view)
    {
        if (view.type == BufferViewType::Structured) {
            return "S" + std::to_string(view.structuredStride);
        }
        return view.format == BufferViewFormat::Float16 ? "F16" : "F" + std::to_string(uint32_t(view.format));
    }

    template <typename Handle>
    std::string List(uint64_t count, Handle const* items) const
    {
        std::ostringstream s;
        s << "[";
        for (uint64_t i = 0; i < count; ++i) {
            s << (i ? "," : "") << Name(items[i]);
        }
        s << "]";
        return s.str();
    }

    std::string Describe(const RecordedCall& call)
    {
        std::ostringstream s;
        s << OperationName(call.operation);
        // Each case reads arguments by their position in the operation's parameter list.
        // Operations with no case print only their name.
        switch (call.operation) {
        case Op::GetGFXAPI: return s.str();
        case Op::CompileComputePSO: {
            const auto* desc = call.Argument<const ComputePSODesc*>(0);
            s << " " << NameNew(call, psoNames, m_PSOs, "pso") << " size=" << desc->CSSize
              << " entry=" << desc->entryPoint << " group=" << desc->threadGroupSize[0] << desc->threadGroupSize[1]
              << desc->threadGroupSize[2] << " sets=" << desc->descriptorSetsCount << ":" << desc->descriptorSets[0].bindingsCount
              << "," << desc->descriptorSets[1].bindingsCount << " name=" << desc->debugName;
            // The second 32-bit word of the code is read only when CSSize is at least 8.
            if (desc->CSSize >= 8) {
                s << " code=" << static_cast<const uint32_t*>(desc->CS)[1];
            }
            return s.str();
        }
        case Op::ReleaseComputePSO: return s.str() + " " + Name(call.Argument<const void*>(0));
        case Op::CreateBuffer: {
            // For the name argument, the line shows only whether it is set or null, never its
            // text.
            s << " " << NameNew(call, bufferNames, m_Buffers, "buffer") << " size=" << call.Argument<uint64_t>(0)
              << " heap=" << uint32_t(call.Argument<uint8_t>(1)) << " usage=" << call.Argument<uint16_t>(2)
              << " stride=" << call.Argument<uint32_t>(3) << " name=" << (call.Argument<const char*>(4) ? "set" : "null");
            return s.str();
        }
        case Op::ReleaseBuffer: return s.str() + " " + Name(call.Argument<const void*>(0));
        case Op::CreateDescriptorHeap: {
            const auto* desc = call.Argument<const DescriptorHeapDesc*>(1);
            // m_NoNames is never filled, so every heap, clones included, is named heap0, heap1 and
            // so on from the shared m_Heaps count.
            s << " " << NameNew(call, m_NoNames, m_Heaps, "heap") << " type=" << uint32_t(call.Argument<uint8_t>(0))
              << " sets=" << desc->descriptorSetsCount << ":" << desc->descriptorSets[0].bindingsCount << ","
              << desc->descriptorSets[1].bindingsCount << " name=" << call.Argument<const char*>(2);
            return s.str();
        }
        case Op::CloneDescriptorHeap: {
            const std::string source = Name(call.Argument<const void*>(0));
            s << " " << NameNew(call, m_NoNames, m_Heaps, "heap") << " from=" << source
              << " name=" << call.Argument<const char*>(1);
            return s.str();
        }
        case Op::ReleaseDescriptorHeap: return s.str() + " " + Name(call.Argument<const void*>(0));
        case Op::InitializeSRV_B:
        case Op::InitializeUAV_B:
            s << " " << Name(call.Argument<const void*>(0)) << " "
              << View(call.Argument<BufferViewDesc>(1)) << " at "
              << Locations(call.Argument<uint64_t>(2), call.Argument<const DescriptorLocation*>(3));
            return s.str();
        case Op::InitializeCBV:
            s << " " << Name(call.Argument<const void*>(0)) << " at "
              << Locations(call.Argument<uint64_t>(1), call.Argument<const DescriptorLocation*>(2));
            return s.str();
        case Op::UploadBuffer:
        case Op::UploadBufferSlow: {
            RecordedUpload upload;
            upload.buffer = Name(call.Argument<const void*>(0));
            upload.slow = call.operation == Op::UploadBufferSlow;
            const auto* data = call.Argument<const uint8_t*>(1);
            const uint32_t size = call.Argument<uint32_t>(2);
            upload.offset = call.Argument<uint32_t>(3);
            // The bytes are copied now, so later changes to the caller's memory do not show in
            // uploads.
            upload.bytes.assign(data, data + size);
            uploads.push_back(upload);
            s << " " << upload.buffer << " size=" << size << " offset=" << upload.offset;
            return s.str();
        }
        case Op::Dispatch: {
            const auto* desc = call.Argument<const DispatchDesc*>(0);
            s << " " << Name(desc->pso) << " groups=" << desc->dimensions.groupCountX << "," << desc->dimensions.groupCountY
              << "," << desc->dimensions.groupCountZ << " heap=" << Name(desc->heap) << " cbv=" << List(desc->CBVsCount, desc->CBVs)
              << " srv=" << List(desc->SRVsCount, desc->SRVs) << " uav=" << List(desc->UAVsCount, desc->UAVs)
              << " samplers=" << List(desc->samplersCount, desc->samplers);
            return s.str();
        }
        default: return s.str();
        }
    }

    RecordingRuntimeTable& m_Host;
    // Maps a handle's address to its trace name. NameNew and NameHostBuffer fill it, and a reused
    // address takes the newest name.
    std::map<uintptr_t, std::string> m_Names;
    std::vector<std::string> m_NoNames;
    // These per-kind creation counts pick the next name from bufferNames, psoNames or the prefix.
    size_t m_Buffers = 0;
    size_t m_PSOs = 0;
    size_t m_Heaps = 0;
};

} // namespace Velmar::RHI::Testing
