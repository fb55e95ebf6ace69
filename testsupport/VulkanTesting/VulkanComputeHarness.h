// A bare Vulkan compute harness for testing GPU programs apart from the RHI: its own instance (with a
// messenger that keeps every validation error and warning), the first device of the loader (lavapipe in
// the tests), host-visible buffers with guard bytes past their end, and any number of kernels, each with
// its own descriptor-set layout. A fault in a program then shows up apart from the plumbing around it.
//
//   VulkanComputeHarness gpu;
//   const auto kernel = gpu.AddKernel(spirv, {.set = 0, .bindings = {Binding::Storage, Binding::Storage}});
//   HarnessBuffer& in = gpu.CreateBuffer(64), & out = gpu.CreateBuffer(64);
//   gpu.Run({{kernel, {&in, &out}, {1, 1, 1}}});
//   ... out.Words() ...
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Velmar::Testing {

// Descriptor type of one binding.
enum class Binding : uint8_t { Storage, Uniform, StorageTexelHalf };

struct KernelLayout {
    uint32_t set = 0;              // the set the program declares its bindings in; lower sets stay empty
    std::vector<Binding> bindings; // binding b of that set
    uint32_t pushConstantBytes = 0;
};

class VulkanComputeHarness;

// A host-visible, coherent buffer, mapped for its life. Bytes past Size() (the guard) start as
// GUARD_VALUE and are never bound: a write that escapes the buffer lands there.
class HarnessBuffer {
public:
    static constexpr uint64_t GUARD_BYTES = 4096;
    static constexpr uint8_t GUARD_VALUE = 0xCD;

    uint64_t Size() const { return m_Size; }
    void* Data() const { return m_Mapped; }
    void Write(const void* data, uint64_t bytes, uint64_t offset = 0) const { std::memcpy(Bytes() + offset, data, bytes); }
    template <typename T>
    void Write(const std::vector<T>& values, uint64_t offset = 0) const
    {
        if (!values.empty())
            Write(values.data(), values.size() * sizeof(T), offset);
    }
    template <typename T = uint32_t>
    std::vector<T> Read(size_t count, uint64_t offset = 0) const
    {
        std::vector<T> out(count);
        if (count > 0)
            std::memcpy(out.data(), Bytes() + offset, count * sizeof(T));
        return out;
    }
    // True while no pass wrote into the guard.
    bool GuardIntact() const;

private:
    friend class VulkanComputeHarness;
    uint8_t* Bytes() const { return static_cast<uint8_t*>(m_Mapped); }

    uint64_t m_Buffer = 0; // VkBuffer
    uint64_t m_Memory = 0; // VkDeviceMemory
    uint64_t m_View = 0;   // VkBufferView (R16_SFLOAT), when made with halfTexels
    void* m_Mapped = nullptr;
    uint64_t m_Size = 0;
};

struct KernelId {
    uint32_t index = 0;
};

struct DispatchStep {
    KernelId kernel;
    std::vector<const HarnessBuffer*> buffers; // one per binding of the kernel's layout
    std::array<uint32_t, 3> groups{1, 1, 1};
    std::vector<uint8_t> pushConstants;         // the kernel's pushConstantBytes
};

class VulkanComputeHarness {
public:
    // Throws std::runtime_error when there is no device with a compute queue and host-visible memory.
    VulkanComputeHarness();
    ~VulkanComputeHarness();
    VulkanComputeHarness(const VulkanComputeHarness&) = delete;
    VulkanComputeHarness& operator=(const VulkanComputeHarness&) = delete;

    KernelId AddKernel(const void* spirv, size_t bytes, const KernelLayout& layout, const char* entryPoint = "main");

    // Contents start as GUARD_VALUE (stale garbage, as far as the programs know). With halfTexels the
    // buffer also has an R16_SFLOAT texel view for StorageTexelHalf bindings. The harness owns it.
    HarnessBuffer& CreateBuffer(uint64_t size, bool halfTexels = false);
    void DestroyBuffer(HarnessBuffer& buffer);

    // Records the steps into one command buffer, with a compute-to-compute barrier between steps (and
    // host-to-compute before, compute-to-host after), submits it and waits. Returns the seconds from
    // submission to completion.
    double Run(const std::vector<DispatchStep>& steps);

    // Validation messages (errors and warnings) seen so far.
    const std::vector<std::string>& Messages() const;

    struct State;

private:
    std::unique_ptr<State> m_State;
};

} // namespace Velmar::Testing
