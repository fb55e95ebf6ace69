// Tensors filled from and read back into host vectors, for the kernel and program tests.
#pragma once

#include "kernix/KernixBackend.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Velmar::QM::Compression::Tests {

template <class T>
KXTensor UploadTensor(KernixBackend& backend, const std::vector<uint64_t>& shape, KXDataFormat format,
                      const std::vector<T>& values)
{
    static_assert(sizeof(T) == 4);
    return backend.AllocateTensorWithData(shape.data(), shape.size(), format, values.data(), "test");
}

template <class T>
std::vector<T> DownloadTensor(KernixBackend& backend, const KXTensor& tensor)
{
    static_assert(sizeof(T) == 4);
    std::vector<T> values(KXElementCount(tensor.shape, tensor.dimensionCount));
    backend.DownloadTensor(tensor, values.data(), values.size(), 0);
    return values;
}

} // namespace Velmar::QM::Compression::Tests
