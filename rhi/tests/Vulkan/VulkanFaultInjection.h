// Fault injection through the runtime's process-wide entry-point table: a test swaps single entries
// for shims that fail on demand, count the Vulkan objects the runtime creates and destroys, or watch
// the commands it records. Entries are restored when the scope ends.
#pragma once

#include "Vulkan/VulkanAPI.h"

#include <type_traits>

namespace Velmar::RHI::Tests {

// Objects created through the shims and not yet destroyed through them.
inline int g_LiveVulkanObjects = 0;

template <auto* Slot, typename Fn = std::remove_pointer_t<std::remove_reference_t<decltype(*Slot)>>>
struct EntryShim;

// Calls that return a VkResult: pass the first `passes` calls on, then return `failWith`. With
// `counts`, every successful call creates one object.
template <auto* Slot, typename... Args>
struct EntryShim<Slot, VkResult VKAPI_CALL(Args...)> {
    static inline decltype(+*Slot) real = nullptr;
    static inline VkResult failWith = VK_SUCCESS;
    static inline int passes = 0;
    static inline bool counts = false;
    static inline int calls = 0;

    static VKAPI_ATTR VkResult VKAPI_CALL Call(Args... args)
    {
        ++calls;
        if (failWith != VK_SUCCESS) {
            if (passes == 0) {
                return failWith;
            }
            --passes;
        }
        const VkResult result = real(args...);
        if (counts && result == VK_SUCCESS) {
            ++g_LiveVulkanObjects;
        }
        return result;
    }
};

// Calls without a result: destructions (device, handle, allocator) count one object less per non-null
// handle; commands (command buffer first) only pass through and are counted.
template <auto* Slot, typename First, typename Second, typename... Rest>
struct EntryShim<Slot, void VKAPI_CALL(First, Second, Rest...)> {
    static inline decltype(+*Slot) real = nullptr;
    static inline bool counts = false;
    static inline int calls = 0;

    static VKAPI_ATTR void VKAPI_CALL Call(First first, Second second, Rest... rest)
    {
        ++calls;
        if constexpr (std::is_pointer_v<Second> || std::is_integral_v<Second>) {
            if (counts && second != Second{}) {
                --g_LiveVulkanObjects;
            }
        }
        real(first, second, rest...);
    }
};

// Installs a shim for its lifetime; the shim's settings are reset on both ends.
template <auto* Slot>
class ScopedShim {
public:
    using Shim = EntryShim<Slot>;

    explicit ScopedShim(bool counts = false)
    {
        Reset();
        Shim::real = *Slot;
        Shim::counts = counts;
        *Slot = &Shim::Call;
    }
    ~ScopedShim()
    {
        *Slot = Shim::real;
        Reset();
    }
    ScopedShim(const ScopedShim&) = delete;
    ScopedShim& operator=(const ScopedShim&) = delete;

private:
    static void Reset()
    {
        if constexpr (requires { Shim::failWith; }) {
            Shim::failWith = VK_SUCCESS;
            Shim::passes = 0;
        }
        Shim::counts = false;
        Shim::calls = 0;
    }
};

// Failure `result` of the call at Slot after `passes` successful calls, until the scope ends.
template <auto* Slot>
void FailAfter(VkResult result, int passes = 0)
{
    EntryShim<Slot>::failWith = result;
    EntryShim<Slot>::passes = passes;
}

// Counts every creation and destruction of the objects the runtime makes (memory included).
struct ObjectCounter {
    ObjectCounter() { g_LiveVulkanObjects = 0; }
    ScopedShim<&APIVulkan::vkAllocateMemory> allocate{true};
    ScopedShim<&APIVulkan::vkFreeMemory> free{true};
    ScopedShim<&APIVulkan::vkCreateBuffer> createBuffer{true};
    ScopedShim<&APIVulkan::vkDestroyBuffer> destroyBuffer{true};
    ScopedShim<&APIVulkan::vkCreateImage> createImage{true};
    ScopedShim<&APIVulkan::vkDestroyImage> destroyImage{true};
    ScopedShim<&APIVulkan::vkCreateImageView> createView{true};
    ScopedShim<&APIVulkan::vkDestroyImageView> destroyView{true};
    ScopedShim<&APIVulkan::vkCreateShaderModule> createModule{true};
    ScopedShim<&APIVulkan::vkDestroyShaderModule> destroyModule{true};
    ScopedShim<&APIVulkan::vkCreateDescriptorSetLayout> createSetLayout{true};
    ScopedShim<&APIVulkan::vkDestroyDescriptorSetLayout> destroySetLayout{true};
    ScopedShim<&APIVulkan::vkCreatePipelineLayout> createLayout{true};
    ScopedShim<&APIVulkan::vkDestroyPipelineLayout> destroyLayout{true};
    ScopedShim<&APIVulkan::vkCreateRenderPass> createRenderPass{true};
    ScopedShim<&APIVulkan::vkDestroyRenderPass> destroyRenderPass{true};
    ScopedShim<&APIVulkan::vkCreateFramebuffer> createFramebuffer{true};
    ScopedShim<&APIVulkan::vkDestroyFramebuffer> destroyFramebuffer{true};
    ScopedShim<&APIVulkan::vkCreateDescriptorPool> createPool{true};
    ScopedShim<&APIVulkan::vkDestroyDescriptorPool> destroyPool{true};
    ScopedShim<&APIVulkan::vkCreateComputePipelines> createCompute{true};
    ScopedShim<&APIVulkan::vkCreateGraphicsPipelines> createGraphics{true};
    ScopedShim<&APIVulkan::vkDestroyPipeline> destroyPipeline{true};
};

} // namespace Velmar::RHI::Tests
