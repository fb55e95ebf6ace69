/*
 * Runs the compression's compute kernels on an RHI runtime. Initialize takes the runtime and
 * creates a read-back buffer, CreateKernels builds a pipeline and a constant buffer for each
 * kernel table entry, and tensors are then allocated, filled, dispatched on and read back. Each
 * tensor is a heap-allocated KXBuffer record with a serial number, tracked in m_LiveTensors. A
 * TensorScope can therefore free every tensor allocated since it opened when an exception unwinds
 * through it, and the destructor frees the rest. Tensor and dispatch operations throw
 * std::runtime_error, while setup returns codes.
 */
#include "Runtime/KernixBackend.h"

#include "Runtime/KernixResourceAllocator.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Velmar::QM::Compression {

namespace {

// Tensor buffers are bound to kernels and also copied to and from, so every tensor gets all four
// usages.
constexpr RHI::ResourceUsage TENSOR_USAGE = RHI::ResourceUsage::UnorderedAccess | RHI::ResourceUsage::ShaderResource |
                                            RHI::ResourceUsage::CopyDest | RHI::ResourceUsage::CopySource;

[[noreturn]] void Fail(const std::string& text)
{
    throw std::runtime_error(text);
}

// Turns a failed status into an exception whose text ends with the numeric code; callers of the
// tensor operations see errors only as std::runtime_error.
void Check(ReturnCode rc, const char* text)
{
    if (rc != VRHI_SUCCESS) {
        Fail(std::string(text) + " (status " + std::to_string(int(rc)) + ")");
    }
}

// Returns a descriptor heap to its cache on every way out of a dispatch, through the deferred path.
class HeapReturn {
public:
    // Lives from heap allocation to the end of Dispatch, so a Check that throws while views are
    // set up still returns the heap.
    HeapReturn(DescriptorHeapCachedAllocator& cache, RHI::DescriptorHeap* heap) : m_Cache(cache), m_Heap(heap) {}
    HeapReturn(const HeapReturn&) = delete;
    HeapReturn& operator=(const HeapReturn&) = delete;
    ~HeapReturn() { m_Cache.Release(m_Heap); }

private:
    DescriptorHeapCachedAllocator& m_Cache;
    RHI::DescriptorHeap* m_Heap;
};

} // namespace

KernixBackend::TensorScope::TensorScope(KernixBackend& backend)
    : m_Backend(backend), m_FirstSerial(backend.m_NextSerial), m_Exceptions(std::uncaught_exceptions())
{
}

KernixBackend::TensorScope::~TensorScope()
{
    // Only an exception that began after the scope opened frees its tensors; a normal exit keeps
    // them for the caller. Comparing counts rather than testing a flag keeps a scope opened during
    // another unwind from freeing on a normal exit.
    if (std::uncaught_exceptions() > m_Exceptions) {
        m_Backend.FreeTensorsSince(m_FirstSerial);
    }
}

KernixBackend::~KernixBackend()
{
    // Serial 0 covers every tensor still live.
    FreeTensorsSince(0);
}

ReturnCode KernixBackend::Initialize(RHI::RHIRuntime* rhi)
{
    m_RHI = rhi;
    m_GFXAPI = rhi->GetGFXAPI();
    m_BufferAllocator.SetRHI(rhi);
    m_DescriptorHeapAllocator.SetRHI(rhi);
    RHI::Buffer* readback = nullptr;
    const ReturnCode rc = rhi->CreateBuffer(READBACK_BUFFER_SIZE, RHI::ResourceHeapType::Readback,
                                            RHI::ResourceUsage::CopyDest, 0, "KXReadbackBuffer", &readback);
    // The handle is stored only after a successful call. A success that returns no buffer counts
    // as VRHI_FAILED.
    if (rc != VRHI_SUCCESS) {
        return rc;
    }
    m_ReadbackBuffer = readback;
    return readback != nullptr ? VRHI_SUCCESS : VRHI_FAILED;
}

ReturnCode KernixBackend::CreateKernels()
{
    // One pipeline and one constant buffer per kernel table entry, in id order. The first failure
    // releases every kernel made so far and returns its code.
    for (uint64_t id = 0; id < uint64_t(KXKernelID::Count); ++id) {
        const KXKernelID kernel = KXKernelID(id);
        const void* bytecode = GetKernelBytecode(kernel);
        const uint64_t size = GetKernelBytecodeSize(kernel);
        // No bytecode for the runtime's graphics API means the whole set is refused with
        // VRHI_NOT_SUPPORTED.
        if (bytecode == nullptr || size == 0) {
            ReleaseKernels();
            return VRHI_NOT_SUPPORTED;
        }

        // The layout comes from the table's storage buffer count, the same count that Dispatch
        // later requires of tensor_count.
        const KXDescriptorLayout layout(KXKernelTable[id].storageBufferCount);
        // Debug names derive from the id: kernel 3 gets KXKernel_3.PSO and KXKernel_3.CBV.
        const std::string name = "KXKernel_" + std::to_string(id);
        const std::string psoName = name + ".PSO";
        RHI::ComputePSODesc desc{};
        desc.CS = bytecode;
        desc.CSSize = size;
        desc.entryPoint = "main";
        const std::array<uint32_t, 3> groupSize = GetThreadGroupSize();
        std::copy(groupSize.begin(), groupSize.end(), desc.threadGroupSize);
        desc.descriptorSetsCount = KXDescriptorLayout::SET_COUNT;
        desc.descriptorSets = layout.Sets();
        desc.debugName = psoName.c_str();

        // A handle is kept only from a call that succeeded.
        Kernel& entry = m_Kernels[id];
        RHI::ComputePSO* pipeline = nullptr;
        ReturnCode rc = m_RHI->CompileComputePSO(desc, &pipeline);
        if (rc == VRHI_SUCCESS) {
            entry.pipeline = pipeline;
            rc = pipeline != nullptr ? VRHI_SUCCESS : VRHI_FAILED;
        }
        if (rc == VRHI_SUCCESS) {
            const std::string cbvName = name + ".CBV";
            RHI::Buffer* constantBuffer = nullptr;
            rc = m_RHI->CreateBuffer(CONSTANT_BUFFER_SIZE, RHI::ResourceHeapType::Default,
                                     RHI::ResourceUsage::ConstantBuffer | RHI::ResourceUsage::CopyDest, 0,
                                     cbvName.c_str(), &constantBuffer);
            if (rc == VRHI_SUCCESS) {
                entry.constantBuffer = constantBuffer;
                rc = constantBuffer != nullptr ? VRHI_SUCCESS : VRHI_FAILED;
            }
        }
        if (rc != VRHI_SUCCESS) {
            ReleaseKernels();
            return rc;
        }
    }
    return VRHI_SUCCESS;
}

const void* KernixBackend::GetKernelBytecode(KXKernelID id) const
{
    // The assert catches a bad id in debug builds; the check below returns null for it in any
    // build.
    assert(uint64_t(id) < uint64_t(KXKernelID::Count));
    // This build carries SPIR-V only.
    if (m_GFXAPI != RHI::GFXAPI::Vulkan || uint64_t(id) >= uint64_t(KXKernelID::Count)) {
        return nullptr;
    }
    return KXKernelTable[uint64_t(id)].spirv;
}

uint64_t KernixBackend::GetKernelBytecodeSize(KXKernelID id) const
{
    assert(uint64_t(id) < uint64_t(KXKernelID::Count));
    if (m_GFXAPI != RHI::GFXAPI::Vulkan || uint64_t(id) >= uint64_t(KXKernelID::Count)) {
        return 0;
    }
    return KXKernelTable[uint64_t(id)].spirvSize;
}

const KernixBackend::Kernel& KernixBackend::GetKernel(KXKernelID id) const
{
    // at() throws for an id outside the table instead of reading past it.
    return m_Kernels.at(uint64_t(id));
}

KXTensor KernixBackend::AllocateTensor(const uint64_t* shape, uint64_t dimensionCount, KXDataFormat format,
                                       const char* name)
{
    // A shape with more dimensions than KXMaxDimensions is refused before anything is computed or
    // allocated.
    if (dimensionCount > KXMaxDimensions) {
        Fail("Failed GPU Buffer allocation.");
    }
    const uint64_t elementCount = KXElementCount(shape, dimensionCount);
    const uint64_t byteSize = KXByteSize(shape, dimensionCount, format);
    // An empty tensor, or a size that saturated, is no size any buffer could have.
    if (byteSize == 0 || byteSize == UINT64_MAX) {
        Fail("Failed GPU Buffer allocation.");
    }
    // The record stays with unique_ptr until the buffer exists, so a failed or throwing buffer
    // allocation leaves nothing behind. A serial is handed out only after success, so failures use
    // none.
    auto record = std::make_unique<KXBuffer>(KXBuffer{elementCount, nullptr, 0});
    record->buffer = KernixResourceAllocator::AllocateBuffer(m_BufferAllocator, byteSize, RHI::ResourceHeapType::Default,
                                                             TENSOR_USAGE, uint32_t(KXSizeofDataType(format)), name);
    if (record->buffer == nullptr) {
        Fail("Failed GPU Buffer allocation.");
    }
    record->serial = m_NextSerial++;
    // Tracked before ownership passes to the tensor, so TensorScope and the destructor can find
    // it. Copies of the returned KXTensor share this one record, so freeing any copy frees it for
    // all of them.
    m_LiveTensors.insert(record.get());

    KXTensor tensor;
    tensor.buffer = record.release();
    tensor.format = format;
    tensor.dimensionCount = dimensionCount;
    std::copy(shape, shape + dimensionCount, tensor.shape);
    return tensor;
}

KXTensor KernixBackend::AllocateTensorWithData(const uint64_t* shape, uint64_t dimensionCount, KXDataFormat format,
                                               const void* data, const char* name)
{
    // Fills the whole tensor from element 0, so data must hold elementCount elements of the
    // format. A failed upload frees the tensor before rethrowing, so the caller never receives it.
    KXTensor tensor = AllocateTensor(shape, dimensionCount, format, name);
    try {
        UploadTensor(tensor, data, tensor.buffer->elementCount, 0);
    } catch (...) {
        FreeTensor(tensor);
        throw;
    }
    return tensor;
}

void KernixBackend::FreeTensor(KXTensor tensor)
{
    // A tensor whose record is null is ignored.
    if (tensor.buffer == nullptr) {
        return;
    }
    // Contents need not survive: work recorded later on a reused buffer is ordered after earlier uses.
    m_BufferAllocator.Release(tensor.buffer->buffer);
    m_LiveTensors.erase(tensor.buffer);
    delete tensor.buffer;
}

void KernixBackend::FreeTensorsSince(uint64_t firstSerial)
{
    std::vector<KXBuffer*> stale;
    // Collected first because FreeTensor erases from m_LiveTensors, which must not change while it
    // is being iterated.
    for (KXBuffer* record : m_LiveTensors) {
        if (record->serial >= firstSerial) {
            stale.push_back(record);
        }
    }
    for (KXBuffer* record : stale) {
        KXTensor tensor;
        tensor.buffer = record;
        FreeTensor(tensor);
    }
}

RHI::Buffer* KernixBackend::TensorBuffer(const KXTensor& tensor, const char* operation) const
{
    if (tensor.buffer == nullptr || tensor.buffer->buffer == nullptr) {
        Fail(std::string(operation) + " of a tensor without buffer");
    }
    return tensor.buffer->buffer;
}

namespace {

// Byte offset and size of elements [first, first + count) of a tensor, as the 32-bit values the uploads
// take; a range outside the tensor or beyond 32 bits is refused rather than truncated.
struct ByteRange {
    uint64_t offset;
    uint64_t size;
};

ByteRange ElementRange(const KXTensor& tensor, uint64_t count, uint64_t first, uint64_t limit, const char* operation)
{
    const uint64_t elementSize = KXSizeofDataType(tensor.format);
    const uint64_t elements = tensor.buffer->elementCount;
    // first is tested on its own first, so elements - first cannot wrap. With 100 elements, first
    // 90 and count 20, the 20 exceeds the 10 left and the call throws.
    if (first > elements || count > elements - first) {
        Fail(std::string(operation) + ": elements " + std::to_string(first) + " + " + std::to_string(count) +
             " outside a tensor of " + std::to_string(elements));
    }
    const ByteRange range{first * elementSize, count * elementSize};
    // limit is UINT32_MAX for uploads and single writes, which take 32-bit sizes and offsets, and
    // UINT64_MAX for reads. For 4-byte elements, element 2^30 sits at offset 2^32 and cannot be
    // uploaded.
    if (range.offset > limit || range.size > limit) {
        Fail(std::string(operation) + ": " + std::to_string(range.size) + " bytes at " +
             std::to_string(range.offset) + " exceed one transfer");
    }
    return range;
}

} // namespace

void KernixBackend::UploadTensor(const KXTensor& tensor, const void* data, uint64_t count, uint64_t first)
{
    RHI::Buffer* buffer = TensorBuffer(tensor, "Upload");
    const ByteRange range = ElementRange(tensor, count, first, UINT32_MAX, "Upload");
    // An empty range returns without calling the runtime.
    if (range.size == 0) {
        return;
    }
    Check(m_RHI->UploadBufferSlow(buffer, data, uint32_t(range.size), uint32_t(range.offset)), "Failed GPU upload.");
}

ReturnCode KernixBackend::DownloadTensor(const KXTensor& tensor, void* destination, uint64_t count, uint64_t first)
{
    RHI::Buffer* buffer = TensorBuffer(tensor, "Download");
    // Read-back takes 64-bit sizes and offsets, so no transfer limit applies here.
    const ByteRange range = ElementRange(tensor, count, first, UINT64_MAX, "Download");
    if (range.size != 0) {
        Check(m_RHI->GetBufferDataImmediately(buffer, destination, range.size, range.offset), "Failed GPU read-back.");
    }
    // Everything recorded before the read-back has completed: the deferred heaps are free again.
    m_DescriptorHeapAllocator.ReleasePending();
    // Pending heaps are released and garbage is collected even for an empty range; the result is
    // the collection's status.
    return m_RHI->GarbageCollect();
}

void KernixBackend::WriteElement(const KXTensor& tensor, uint64_t index, uint32_t value)
{
    RHI::Buffer* buffer = TensorBuffer(tensor, "WriteElement");
    const ByteRange range = ElementRange(tensor, 1, index, UINT32_MAX, "WriteElement");
    // Writes exactly 4 bytes at the element's byte offset.
    Check(m_RHI->UploadBuffer(buffer, &value, sizeof(value), uint32_t(range.offset)), "Failed GPU upload.");
}

uint32_t KernixBackend::ReadElement(const KXTensor& tensor, uint64_t index)
{
    uint32_t result = 0;
    assert(sizeof(result) == KXSizeofDataType(tensor.format) && "sizeof(result) == KXSizeofDataType(tensor.format)");
    // Exactly 4 bytes are read, so any other element size is refused in every build, not only by
    // the assert.
    if (KXSizeofDataType(tensor.format) != sizeof(result)) {
        Fail("ReadElement of a tensor whose elements are not 4 bytes");
    }
    RHI::Buffer* buffer = TensorBuffer(tensor, "ReadElement");
    const ByteRange range = ElementRange(tensor, 1, index, UINT64_MAX, "ReadElement");
    Check(m_RHI->GetBufferDataImmediately(buffer, &result, sizeof(result), range.offset), "Failed GPU read-back.");
    m_DescriptorHeapAllocator.ReleasePending();
    // Unlike in DownloadTensor, the collection's status is dropped here.
    m_RHI->GarbageCollect();
    return result;
}

void KernixBackend::Dispatch(const KXDispatchInfo& info)
{
    // Every check comes before the zero-group return, so an invalid dispatch throws even when it
    // has no work.
    assert(info.kernel_id < uint64_t(KXKernelID::Count) && "info.kernel_id < static_cast<int>(KXKernelID::Count)");
    if (info.kernel_id >= uint64_t(KXKernelID::Count)) {
        Fail("Invalid kernel id " + std::to_string(info.kernel_id));
    }
    const Kernel& kernel = m_Kernels[info.kernel_id];
    if (kernel.pipeline == nullptr || kernel.constantBuffer == nullptr) {
        Fail("Dispatch of kernel " + std::to_string(info.kernel_id) + ", which was not created");
    }
    // All uniform words must fit the kernel's constant buffer; the last of them also carries the
    // group offset when the grid is split.
    if (info.uniform_count > MAX_UNIFORM_WORDS) {
        Fail("Dispatch of kernel " + std::to_string(info.kernel_id) + " with " + std::to_string(info.uniform_count) +
             " uniform words; at most " + std::to_string(MAX_UNIFORM_WORDS) + " fit its constant buffer");
    }
    if (info.work_group_count > UINT32_MAX ||
        (info.work_group_count > MAX_GROUPS_PER_DISPATCH && info.uniform_count == 0)) {
        // Without a group-offset word the grid cannot be split.
        Fail("Dispatch of kernel " + std::to_string(info.kernel_id) + " with " +
             std::to_string(info.work_group_count) + " thread groups");
    }
    // The heap's layout must be the pipeline's.
    if (info.tensor_count != KXKernelTable[info.kernel_id].storageBufferCount) {
        Fail("Dispatch of kernel " + std::to_string(info.kernel_id) + " with " + std::to_string(info.tensor_count) +
             " tensors; it binds " + std::to_string(KXKernelTable[info.kernel_id].storageBufferCount));
    }
    if (info.work_group_count == 0) {
        return;
    }
    // A tensor without a buffer throws here, before a heap is taken. Each buffer is also kept as a
    // resource for the dispatch's view list.
    std::vector<RHI::Buffer*> buffers(info.tensor_count);
    std::vector<RHI::Resource*> views(info.tensor_count);
    for (uint64_t i = 0; i < info.tensor_count; ++i) {
        buffers[i] = TensorBuffer(info.tensors[i], "Dispatch");
        views[i] = buffers[i];
    }

    RHI::DescriptorHeap* heap = KernixResourceAllocator::AllocateDescriptorHeap(m_DescriptorHeapAllocator,
                                                                                info.tensor_count);
    if (heap == nullptr) {
        Fail("Failed descriptor heap allocation.");
    }
    const HeapReturn heapReturn(m_DescriptorHeapAllocator, heap);

    // The constant buffer takes location 0, 0 and tensor i takes 1, i, the layout the pipeline was
    // compiled with.
    const RHI::DescriptorLocation constantLocation{0, 0, heap};
    Check(m_RHI->InitializeCBV(kernel.constantBuffer, 1, &constantLocation), "Failed GPU view initialisation.");
    RHI::BufferViewDesc viewDesc{};
    viewDesc.type = RHI::BufferViewType::Structured;
    // Every tensor is viewed as 4-byte structured elements, whatever its format.
    viewDesc.structuredStride = 4;
    for (uint64_t i = 0; i < info.tensor_count; ++i) {
        const RHI::DescriptorLocation location{1, uint32_t(i), heap};
        Check(m_RHI->InitializeUAV(buffers[i], viewDesc, 1, &location),
              "Failed GPU view initialisation.");
    }

    RHI::Buffer* constantBuffers[] = {kernel.constantBuffer};
    RHI::DispatchDesc desc{};
    desc.heap = heap;
    desc.CBVsCount = 1;
    desc.CBVs = constantBuffers;
    desc.UAVsCount = info.tensor_count;
    desc.UAVs = views.data();
    desc.pso = kernel.pipeline;

    // One runtime dispatch per 65535 groups; each part's group offset goes into the last uniform word,
    // uploaded ahead of its own dispatch.
    std::vector<uint32_t> words(info.uniforms, info.uniforms + info.uniform_count);
    // The caller's last word is the base offset, and each part adds the groups already dispatched.
    // With 150000 groups and base 0, the parts are 65535, 65535 and 18930 groups, at offsets 0,
    // 65535 and 131070.
    const uint32_t baseOffset = words.empty() ? 0 : words.back();
    uint64_t done = 0;
    // A do-while loop is enough, since a zero group count has already returned.
    do {
        const uint64_t groups = std::min(info.work_group_count - done, MAX_GROUPS_PER_DISPATCH);
        // The whole uniform block is uploaded again before each part. With no uniforms, the
        // earlier check keeps the grid to one dispatch and nothing is uploaded.
        if (!words.empty()) {
            // done stays below work_group_count, which was checked against UINT32_MAX, so it fits
            // 32 bits.
            words.back() = baseOffset + uint32_t(done);
            Check(m_RHI->UploadBuffer(kernel.constantBuffer, words.data(), uint32_t(words.size() * 4), 0),
                  "Failed GPU upload.");
        }
        desc.dimensions.groupCountX = uint32_t(groups);
        desc.dimensions.groupCountY = 1;
        desc.dimensions.groupCountZ = 1;
        Check(m_RHI->Dispatch(desc), "Failed GPU dispatch.");
        done += groups;
    } while (done < info.work_group_count);
}

ReturnCode KernixBackend::GarbageCollect()
{
    return m_RHI->GarbageCollect();
}

void KernixBackend::ReleaseKernels()
{
    // Only handles that exist are released, and each entry is reset. ReleaseKernels therefore
    // copes with a partial CreateKernels or a second call, and a later Dispatch refuses the
    // released kernels.
    for (Kernel& kernel : m_Kernels) {
        if (kernel.pipeline != nullptr) {
            m_RHI->ReleaseComputePSO(kernel.pipeline);
        }
        if (kernel.constantBuffer != nullptr) {
            m_RHI->ReleaseBuffer(kernel.constantBuffer);
        }
        kernel = Kernel{};
    }
}

void KernixBackend::ReleaseResources()
{
    // Tears down everything except the kernels: the read-back buffer, then deferred heaps, then
    // the buffer cache and the heap cache.
    if (m_ReadbackBuffer != nullptr) {
        m_RHI->ReleaseBuffer(m_ReadbackBuffer);
        m_ReadbackBuffer = nullptr;
    }
    m_DescriptorHeapAllocator.ReleasePending();
    m_BufferAllocator.ReleaseAll();
    m_DescriptorHeapAllocator.ReleaseAll();
}

} // namespace Velmar::QM::Compression
