// What the generated programs see of the kernel runtime: a table of callbacks into the backend with a few
// operations on top, and the free functions that check and reshape tensors.
//
// Every failure is thrown as std::runtime_error with the runtime's text; the compressor catches it.
#pragma once

#include "Runtime/KernixTypes.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Velmar::QM::Compression {

class KernixBackend;

struct KXRuntimeCallbacks {
    KXTensor (*allocate)(const char* name, const uint64_t* shape, uint64_t dimensionCount, KXDataFormat format,
                         void* userData) = nullptr;
    void (*free)(KXTensor tensor, void* userData) = nullptr;
    uint32_t (*read_element)(KXTensor tensor, uint64_t index, void* userData) = nullptr;
    void (*write_element)(KXTensor tensor, uint64_t index, uint32_t value, void* userData) = nullptr;
    void (*dispatch)(KXDispatchInfo info, void* userData) = nullptr;
    void (*region)(const char* name, bool begin, void* userData) = nullptr;
    void* user_data = nullptr;
};

// The six entries bound to `backend`.
KXRuntimeCallbacks MakeKernixCallbacks(KernixBackend* backend);

// Number of thread groups of a dispatch over `shape` (outermost first) in groups of `groupShape`
// (innermost first): the leading extents of the shape times, for each group-shape entry k,
// ceil(shape[last - k] / groupShape[k]). A group shape longer than the shape, or with a zero entry, is a
// runtime error; so is a count that does not fit 64 bits.
uint64_t KXGroupCount(const std::vector<uint64_t>& shape, const std::vector<uint64_t>& groupShape);

// The group shape of a kernel's dispatches: its local size from the kernel list, innermost first, less
// the trailing extents of 1 (a group extent of 1 counts the same as a leading extent of the shape).
// An id outside the table is a runtime error.
std::vector<uint64_t> KXGroupShape(KXKernelID kernel);

class KXProgramContext {
public:
    explicit KXProgramContext(const KXRuntimeCallbacks& callbacks) : m_Callbacks(callbacks) {}

    // Every extent must be non-zero; then the allocate entry.
    KXTensor Allocate(const char* name, const std::vector<uint64_t>& shape, KXDataFormat format);
    void Free(KXTensor tensor);
    uint32_t ReadElement(KXTensor tensor, uint64_t index);
    // Binds `outputs` (what the kernel writes, whether or not it reads them too) then `inputs` (what it
    // only reads) at set 1, bindings 0, 1, ...; passes `uniforms` followed by the group offset 0; the group
    // count is KXGroupCount of `shape` in the kernel's group shape (KXGroupShape).
    void Dispatch(KXKernelID kernel, const std::vector<KXTensor>& outputs, const std::vector<KXTensor>& inputs,
                  const std::vector<uint32_t>& uniforms, const std::vector<uint64_t>& shape);

    // The same with the kernel's uniform words by the names the kernel list gives them.
    template <KXKernelID Kernel>
    void Dispatch(const std::vector<KXTensor>& outputs, const std::vector<KXTensor>& inputs,
                  const KXUniforms<Kernel>& uniforms, const std::vector<uint64_t>& shape)
    {
        std::vector<uint32_t> words(KXUniforms<Kernel>::WORD_COUNT);
        if constexpr (KXUniforms<Kernel>::WORD_COUNT > 0) {
            static_assert(sizeof(uniforms) == KXUniforms<Kernel>::WORD_COUNT * sizeof(uint32_t));
            std::memcpy(words.data(), &uniforms, sizeof(uniforms));
        }
        Dispatch(Kernel, outputs, inputs, words, shape);
    }
    void BeginRegion(const char* name);
    void EndRegion(const char* name);

    const KXRuntimeCallbacks& Callbacks() const { return m_Callbacks; }

private:
    KXRuntimeCallbacks m_Callbacks;
};

// Checks a program input: format, then dimension count, then each extent from the first. An expected
// extent of 0 never passes.
void KXCheckTensor(const KXTensor& tensor, const char* name, const std::vector<uint64_t>& expectedShape,
                   KXDataFormat expectedFormat);

// A new handle on the same buffer with another shape and format; the element counts must agree.
KXTensor KXReshape(const KXTensor& source, const char* name, const std::vector<uint64_t>& newShape,
                   KXDataFormat format);

} // namespace Velmar::QM::Compression
