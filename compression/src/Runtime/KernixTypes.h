// The values that the kernel runtime and the generated programs exchange: element formats, tensor handles
// and dispatch records.
#pragma once

#include "KXKernelTable.h" // generated from KernelList.txt: KXKernelID and the bytecode table

#include <cstdint>
#include <map>
#include <string>

namespace Velmar::RHI {
class Buffer;
}

namespace Velmar::QM::Compression {

enum class KXType : uint32_t {
    Float = 0,
    Uint = 1,
    Int = 2,
    Bool = 3,
    None = 4,
};

// Names of the element types, for the texts of KXCheckTensor.
extern const std::map<KXType, std::string> KXTypeNames;

struct KXDataFormat {
    KXType type = KXType::None;
    uint64_t size = 0; // element size in bits

    friend bool operator==(const KXDataFormat&, const KXDataFormat&) = default;
};

inline constexpr KXDataFormat KXFloat32{KXType::Float, 32};
inline constexpr KXDataFormat KXUint32{KXType::Uint, 32};
inline constexpr KXDataFormat KXInt32{KXType::Int, 32};

// Element size in bytes.
constexpr uint64_t KXSizeofDataType(KXDataFormat format)
{
    return format.size / 8;
}

// The record behind a tensor; every handle on it (views included) shares it.
struct KXBuffer {
    uint64_t elementCount = 0;
    RHI::Buffer* buffer = nullptr;
    // Allocation order, so that a failed frame can return what it allocated (KernixBackend::TensorScope).
    uint64_t serial = 0;
};

// The most dimensions a tensor has; the programs use at most five.
inline constexpr uint64_t KXMaxDimensions = 8;

// A tensor handle, copied by value; copies and views share the KXBuffer. The shape is held in the
// handle itself, so a view needs no storage of its own and nothing is left to free when it is dropped.
struct KXTensor {
    KXBuffer* buffer = nullptr;
    KXDataFormat format{};
    uint64_t dimensionCount = 0;
    uint64_t shape[KXMaxDimensions] = {}; // outermost first
};

// One dispatch as a program hands it to the backend.
struct KXDispatchInfo {
    uint64_t kernel_id = 0;
    uint64_t tensor_count = 0;
    const KXTensor* tensors = nullptr; // binding order
    uint64_t reserved0 = 0;
    uint64_t reserved1 = 0;
    uint64_t uniform_count = 0;
    const uint32_t* uniforms = nullptr; // the last word is the group offset
    uint64_t work_group_count = 0;
};

// Product of the extents; 1 for no dimensions. Saturates at UINT64_MAX instead of wrapping.
uint64_t KXElementCount(const uint64_t* shape, uint64_t dimensionCount);
// KXElementCount x element size in bytes, saturating as well.
uint64_t KXByteSize(const uint64_t* shape, uint64_t dimensionCount, KXDataFormat format);

constexpr int32_t KXMin(int32_t a, int32_t b)
{
    return a < b ? a : b;
}

constexpr int32_t KXMax(int32_t a, int32_t b)
{
    return a > b ? a : b;
}

constexpr int32_t KXClamp(int32_t x, int32_t lo, int32_t hi)
{
    return KXMin(KXMax(x, lo), hi);
}

} // namespace Velmar::QM::Compression
