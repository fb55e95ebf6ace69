/*
 * Computes tensor element counts and byte sizes with saturating multiplication, so an oversized
 * shape gives UINT64_MAX instead of a small wrapped value.
 */
#include "Runtime/KernixTypes.h"

#include <limits>

namespace Velmar::QM::Compression {

const std::map<KXType, std::string> KXTypeNames = {
    {KXType::Float, "Float"}, {KXType::Uint, "Uint"}, {KXType::Int, "Int"},
    {KXType::Bool, "Bool"},   {KXType::None, "None"},
};

namespace {

uint64_t SaturatingMultiply(uint64_t a, uint64_t b)
{
    uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<uint64_t>::max() : product;
}

} // namespace

uint64_t KXElementCount(const uint64_t* shape, uint64_t dimensionCount)
{
    uint64_t count = 1;
    for (uint64_t d = 0; d < dimensionCount; ++d) {
        // A zero extent still gives 0 after an earlier saturation, since UINT64_MAX × 0 does not
        // overflow.
        count = SaturatingMultiply(count, shape[d]);
    }
    return count;
}

uint64_t KXByteSize(const uint64_t* shape, uint64_t dimensionCount, KXDataFormat format)
{
    return SaturatingMultiply(KXElementCount(shape, dimensionCount), KXSizeofDataType(format));
}

} // namespace Velmar::QM::Compression
