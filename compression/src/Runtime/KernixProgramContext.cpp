/*
 * Links the program side to KernixBackend and checks tensors. MakeKernixCallbacks wraps backend
 * methods in callbacks that carry the backend as user data, and KXProgramContext forwards
 * allocation, freeing, element reads and dispatches through them. A dispatch lists outputs before
 * inputs, appends one uniform word, and takes its thread-group count from the dispatch shape and
 * the kernel's local size through KXGroupShape and KXGroupCount. Bad shapes, kernel ids,
 * overflowing counts and mismatched tensors throw std::runtime_error. KXReshape returns a view
 * over the same buffer.
 */
#include "Runtime/KernixProgramContext.h"

#include "Runtime/KernixBackend.h"

#include <stdexcept>
#include <string>

namespace Velmar::QM::Compression {

namespace {

KernixBackend& Backend(void* userData)
{
    // Valid only while user_data is the KernixBackend stored by MakeKernixCallbacks.
    return *static_cast<KernixBackend*>(userData);
}

std::string TypeName(KXType type)
{
    const auto found = KXTypeNames.find(type);
    return found != KXTypeNames.end() ? found->second : std::to_string(uint32_t(type));
}

} // namespace

KXRuntimeCallbacks MakeKernixCallbacks(KernixBackend* backend)
{
    KXRuntimeCallbacks callbacks;
    // The lambdas capture nothing; the backend reaches them only through user_data, so it must
    // outlive the callbacks.
    callbacks.allocate = [](const char* name, const uint64_t* shape, uint64_t dimensionCount, KXDataFormat format,
                            void* userData) {
        return Backend(userData).AllocateTensor(shape, dimensionCount, format, name);
    };
    callbacks.free = [](KXTensor tensor, void* userData) { Backend(userData).FreeTensor(tensor); };
    callbacks.read_element = [](KXTensor tensor, uint64_t index, void* userData) {
        return Backend(userData).ReadElement(tensor, index);
    };
    callbacks.write_element = [](KXTensor tensor, uint64_t index, uint32_t value, void* userData) {
        Backend(userData).WriteElement(tensor, index, value);
    };
    callbacks.dispatch = [](KXDispatchInfo info, void* userData) { Backend(userData).Dispatch(info); };
    // Regions are ignored, so BeginRegion and EndRegion have no effect with these callbacks.
    callbacks.region = [](const char*, bool, void*) {};
    callbacks.user_data = backend;
    return callbacks;
}

uint64_t KXGroupCount(const std::vector<uint64_t>& shape, const std::vector<uint64_t>& groupShape)
{
    if (groupShape.size() > shape.size()) {
        throw std::runtime_error("Invalid group shape: " + std::to_string(groupShape.size()) +
                                 " entries for a shape of " + std::to_string(shape.size()) + " dimensions");
    }
    uint64_t groups = 1;
    const auto multiply = [&groups](uint64_t factor) {
        // A product that wraps past 64 bits throws instead of yielding a wrong, smaller count.
        if (__builtin_mul_overflow(groups, factor, &groups)) {
            throw std::runtime_error("Invalid dispatch: the group count does not fit 64 bits");
        }
    };
    // groupShape[k] tiles the k-th dimension from the end; earlier dimensions count one group per
    // index.
    const size_t leading = shape.size() - groupShape.size();
    for (size_t d = 0; d < leading; ++d) {
        multiply(shape[d]);
    }
    for (size_t k = 0; k < groupShape.size(); ++k) {
        if (groupShape[k] == 0) {
            throw std::runtime_error("Invalid group shape: entry " + std::to_string(k) + " is 0");
        }
        const uint64_t extent = shape[shape.size() - 1 - k];
        // Ceiling division. For example, shape {2, 100, 70} with group shape {64, 8} gives 2 for
        // the leading dimension, ceil(70/64) = 2 and ceil(100/8) = 13, so 52 groups; a 0 extent
        // gives 0.
        multiply(extent / groupShape[k] + (extent % groupShape[k] != 0 ? 1 : 0));
    }
    return groups;
}

std::vector<uint64_t> KXGroupShape(KXKernelID kernel)
{
    if (uint64_t(kernel) >= uint64_t(KXKernelID::Count)) {
        throw std::runtime_error("Invalid kernel id " + std::to_string(uint64_t(kernel)));
    }
    const uint32_t* localSize = KXKernelTable[uint64_t(kernel)].localSize;
    std::vector<uint64_t> groupShape(localSize, localSize + 3);
    // Trailing 1s are dropped but one entry stays: local size {64, 1, 1} gives {64} and {1, 1, 1}
    // gives {1}. Since KXGroupCount pairs the first entry with the last dimension, x tiles the
    // innermost one.
    while (groupShape.size() > 1 && groupShape.back() == 1) {
        groupShape.pop_back();
    }
    return groupShape;
}

KXTensor KXProgramContext::Allocate(const char* name, const std::vector<uint64_t>& shape, KXDataFormat format)
{
    // Only zero extents are rejected; an empty shape reaches the backend with dimensionCount 0.
    for (size_t d = 0; d < shape.size(); ++d) {
        if (shape[d] == 0) {
            throw std::runtime_error("Invalid shape on dimension " + std::to_string(d) + " for " + name +
                                     ". Expected positive integer, got " + std::to_string(shape[d]));
        }
    }
    return m_Callbacks.allocate(name, shape.data(), uint64_t(shape.size()), format, m_Callbacks.user_data);
}

void KXProgramContext::Free(KXTensor tensor)
{
    m_Callbacks.free(tensor, m_Callbacks.user_data);
}

uint32_t KXProgramContext::ReadElement(KXTensor tensor, uint64_t index)
{
    return m_Callbacks.read_element(tensor, index, m_Callbacks.user_data);
}

void KXProgramContext::Dispatch(KXKernelID kernel, const std::vector<KXTensor>& outputs,
                                const std::vector<KXTensor>& inputs, const std::vector<uint32_t>& uniforms,
                                const std::vector<uint64_t>& shape)
{
    std::vector<KXTensor> tensors;
    tensors.reserve(outputs.size() + inputs.size());
    tensors.insert(tensors.end(), outputs.begin(), outputs.end());
    tensors.insert(tensors.end(), inputs.begin(), inputs.end());
    std::vector<uint32_t> words = uniforms;
    words.push_back(0); // the group offset

    KXDispatchInfo info;
    info.kernel_id = uint64_t(kernel);
    info.tensor_count = tensors.size();
    // These point into local vectors, which are valid only until the dispatch callback returns.
    info.tensors = tensors.data();
    info.uniform_count = words.size();
    info.uniforms = words.data();
    // KXGroupShape throws on an unknown kernel id before the callback runs.
    info.work_group_count = KXGroupCount(shape, KXGroupShape(kernel));
    m_Callbacks.dispatch(info, m_Callbacks.user_data);
}

void KXProgramContext::BeginRegion(const char* name)
{
    if (m_Callbacks.region != nullptr) {
        m_Callbacks.region(name, true, m_Callbacks.user_data);
    }
}

void KXProgramContext::EndRegion(const char* name)
{
    if (m_Callbacks.region != nullptr) {
        m_Callbacks.region(name, false, m_Callbacks.user_data);
    }
}

void KXCheckTensor(const KXTensor& tensor, const char* name, const std::vector<uint64_t>& expectedShape,
                   KXDataFormat expectedFormat)
{
    if (tensor.format != expectedFormat) {
        throw std::runtime_error(std::string("Invalid type for ") + name + ". Expected " +
                                 TypeName(expectedFormat.type) + ", got " + TypeName(tensor.format.type));
    }
    if (tensor.dimensionCount != expectedShape.size()) {
        throw std::runtime_error(std::string("Invalid number of dimensions for ") + name + ". Expected " +
                                 std::to_string(expectedShape.size()) + ", got " +
                                 std::to_string(tensor.dimensionCount));
    }
    for (size_t d = 0; d < expectedShape.size(); ++d) {
        // An expected extent of 0 is rejected even when the tensor's extent is 0 too.
        if (expectedShape[d] < 1 || tensor.shape[d] != expectedShape[d]) {
            throw std::runtime_error("Invalid shape for dimension " + std::to_string(d) + " in " + name +
                                     ". Expected " + std::to_string(expectedShape[d]) + ", got " +
                                     std::to_string(tensor.shape[d]));
        }
    }
}

KXTensor KXReshape(const KXTensor& source, const char* name, const std::vector<uint64_t>& newShape,
                   KXDataFormat format)
{
    // Only element counts are compared, so the new format is taken as given: {4, 6} becomes {24}
    // since 24 = 24, while {5, 5} throws.
    const uint64_t newCount = KXElementCount(newShape.data(), newShape.size());
    const uint64_t oldCount = KXElementCount(source.shape, source.dimensionCount);
    if (newCount != oldCount) {
        throw std::runtime_error(std::string("Cannot reshape ") + name + ", expected " + std::to_string(newCount) +
                                 " elements, while input has " + std::to_string(oldCount));
    }
    // Shapes with more dimensions than KXMaxDimensions are refused before being copied into the
    // view.
    if (newShape.size() > KXMaxDimensions) {
        throw std::runtime_error(std::string("Cannot reshape ") + name + " to " + std::to_string(newShape.size()) +
                                 " dimensions");
    }
    KXTensor view;
    // The view shares the source's buffer; nothing is copied or allocated.
    view.buffer = source.buffer;
    view.format = format;
    view.dimensionCount = newShape.size();
    for (size_t d = 0; d < newShape.size(); ++d) {
        view.shape[d] = newShape[d];
    }
    return view;
}

} // namespace Velmar::QM::Compression
