// The compressor's kernel runtime on an RHIRuntime: 135 compute pipelines with one 128-byte constant
// buffer each, tensors as cached GPU buffers, dispatches recorded into the host's open recording and
// results read back with GetBufferDataImmediately.
//
// Failures of runtime operations are thrown as std::runtime_error (the compressor turns them into
// VRHI_FAILED), except in CreateKernels, which reports a status.
#pragma once

#include "Runtime/KernixCachedAllocators.h"
#include "Runtime/KernixTypes.h"

#include <array>
#include <cstdint>
#include <unordered_set>

namespace Velmar::QM::Compression {

class KernixBackend {
public:
    // Words of a kernel's constant buffer that one dispatch may fill.
    static constexpr uint64_t MAX_UNIFORM_WORDS = 31;
    // Thread groups of one runtime dispatch; larger grids are recorded as several dispatches.
    static constexpr uint64_t MAX_GROUPS_PER_DISPATCH = 65535;
    static constexpr uint64_t CONSTANT_BUFFER_SIZE = 128;
    static constexpr uint64_t READBACK_BUFFER_SIZE = 1048576;

    struct Kernel {
        RHI::ComputePSO* pipeline = nullptr;
        RHI::Buffer* constantBuffer = nullptr;
    };

    // Frees, when the scope is left by an exception, every tensor allocated since it began and not yet
    // freed, so that a failed frame leaves no buffer marked in use.
    class TensorScope {
    public:
        explicit TensorScope(KernixBackend& backend);
        TensorScope(const TensorScope&) = delete;
        TensorScope& operator=(const TensorScope&) = delete;
        ~TensorScope();

    private:
        KernixBackend& m_Backend;
        uint64_t m_FirstSerial;
        int m_Exceptions;
    };

    KernixBackend() = default;
    KernixBackend(const KernixBackend&) = delete;
    KernixBackend& operator=(const KernixBackend&) = delete;
    // Frees the tensors still allocated; the caches then release their resources.
    ~KernixBackend();

    // Keeps the runtime and its API, creates the read-back buffer and hands the runtime to both caches.
    ReturnCode Initialize(RHI::RHIRuntime* rhi);
    // The pipeline and constant buffer of every kernel; on failure releases what it made and returns the
    // runtime's status (VRHI_NOT_SUPPORTED when this build has no bytecode for the runtime's API).
    ReturnCode CreateKernels();

    const void* GetKernelBytecode(KXKernelID id) const;
    uint64_t GetKernelBytecodeSize(KXKernelID id) const;
    std::array<uint32_t, 3> GetThreadGroupSize() const { return {1, 1, 1}; }

    KXTensor AllocateTensor(const uint64_t* shape, uint64_t dimensionCount, KXDataFormat format, const char* name);
    // Allocates, then uploads all KXByteSize bytes of `data`.
    KXTensor AllocateTensorWithData(const uint64_t* shape, uint64_t dimensionCount, KXDataFormat format,
                                    const void* data, const char* name);
    // Returns the buffer to the cache and deletes the record; a handle without buffer is ignored.
    void FreeTensor(KXTensor tensor);

    // Elements [first, first + count) of the tensor; a range outside it is a runtime error.
    void UploadTensor(const KXTensor& tensor, const void* data, uint64_t count, uint64_t first);
    // Submits the recorded work, waits and copies the elements out; returns GarbageCollect's status.
    ReturnCode DownloadTensor(const KXTensor& tensor, void* destination, uint64_t count, uint64_t first);
    void WriteElement(const KXTensor& tensor, uint64_t index, uint32_t value);
    uint32_t ReadElement(const KXTensor& tensor, uint64_t index);

    void Dispatch(const KXDispatchInfo& info);

    ReturnCode GarbageCollect();
    void ReleaseKernels();
    void ReleaseResources();

    RHI::RHIRuntime* GetRHI() const { return m_RHI; }
    RHI::GFXAPI GetGFXAPI() const { return m_GFXAPI; }
    const Kernel& GetKernel(KXKernelID id) const;
    BufferCachedAllocator& GetBufferAllocator() { return m_BufferAllocator; }
    DescriptorHeapCachedAllocator& GetDescriptorHeapAllocator() { return m_DescriptorHeapAllocator; }
    // Tensors allocated and not yet freed.
    uint64_t LiveTensorCount() const { return uint64_t(m_LiveTensors.size()); }

private:
    void FreeTensorsSince(uint64_t firstSerial);
    RHI::Buffer* TensorBuffer(const KXTensor& tensor, const char* operation) const;

    RHI::RHIRuntime* m_RHI = nullptr;
    RHI::GFXAPI m_GFXAPI = RHI::GFXAPI(255);
    std::array<Kernel, size_t(KXKernelID::Count)> m_Kernels{};
    RHI::Buffer* m_ReadbackBuffer = nullptr;
    // Declared before the heap cache, so that the heap cache is destroyed first.
    BufferCachedAllocator m_BufferAllocator;
    DescriptorHeapCachedAllocator m_DescriptorHeapAllocator;
    std::unordered_set<KXBuffer*> m_LiveTensors;
    uint64_t m_NextSerial = 1;
};

} // namespace Velmar::QM::Compression
