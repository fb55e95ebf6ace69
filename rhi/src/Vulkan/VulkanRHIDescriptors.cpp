// Descriptor heaps, compute and graphics pipelines, render passes and framebuffers.
#include "Vulkan/VulkanRHI.h"

#include "Vulkan/VulkanAPI.h"
#include "Vulkan/VulkanRHIInternal.h"
#include "Vulkan/VulkanRHIStatic.h"
#include "Vulkan/VulkanResources.h"
#include "Vulkan/VulkanResult.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace Velmar::RHI::APIVulkan {

namespace {

// A format converted by ToVkTextureFormat that equals this value makes CompileGraphicPSO refuse
// the call as an invalid argument.
constexpr uint32_t INVALID_VK_VALUE = 0x7FFFFFFF;

// Builds pool, layouts and sets of a heap from its bindings (one list per set).
ReturnCode BuildHeap(VkDevice device, std::vector<std::vector<DescriptorBinding>> bindings, VulkanDescriptorHeap** out)
{
    // bindings is taken by value: CreateDescriptorHeap moves its own copy in, while
    // CloneDescriptorHeap passes the source heap's lists and so copies them. Each
    // DescriptorSetDesc built here points into bindings[s], so these views are used only before
    // bindings is moved into the heap below.
    std::vector<DescriptorSetDesc> sets(bindings.size());
    for (size_t s = 0; s < bindings.size(); ++s) {
        sets[s].bindingsCount = bindings[s].size();
        sets[s].bindings = bindings[s].data();
    }
    DescriptorHeapDesc desc{};
    desc.descriptorSetsCount = sets.size();
    desc.descriptorSets = sets.data();

    // Pool sizes come from GetDescriptorPoolSizes over the same desc, converted pair by pair to
    // Vulkan descriptor types.
    std::vector<VkDescriptorPoolSize> poolSizes;
    for (const auto& [type, count] : GetDescriptorPoolSizes(desc)) {
        poolSizes.push_back(VkDescriptorPoolSize{static_cast<VkDescriptorType>(type), count});
    }
    if (poolSizes.empty()) {
        // A pool needs one size even when its sets are all empty.
        poolSizes.push_back(VkDescriptorPoolSize{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1});
    }
    VkDescriptorPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // FREE_DESCRIPTOR_SET_BIT lets sets from this pool be freed one by one with
    // vkFreeDescriptorSets, not only by resetting or destroying the pool.
    poolInfo.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    // One set per binding list; a heap with no sets still asks for one, so maxSets is never zero,
    // which Vulkan requires.
    poolInfo.maxSets = std::max<uint32_t>(1, static_cast<uint32_t>(sets.size()));
    poolInfo.poolSizeCount = static_cast<uint32_t>(poolSizes.size());
    poolInfo.pPoolSizes = poolSizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    const VkResult poolResult = vkCreateDescriptorPool(device, &poolInfo, nullptr, &pool);
    if (poolResult != VK_SUCCESS) {
        // Any failure other than host-memory exhaustion is reported as device-memory exhaustion.
        return poolResult == VK_ERROR_OUT_OF_HOST_MEMORY ? VRHI_OUT_OF_HOST_MEMORY : VRHI_OUT_OF_DEVICE_MEMORY;
    }

    // No heap object exists yet, so a failed allocation destroys the pool directly.
    auto* heap = new (std::nothrow) VulkanDescriptorHeap();
    if (heap == nullptr) {
        vkDestroyDescriptorPool(device, pool, nullptr);
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    // From here the heap holds the pool, so each later failure hands cleanup to Release and then
    // deletes the heap.
    heap->device = device;
    heap->pool = pool;
    if (const ReturnCode built = BuildDescriptorSetLayouts(device, sets.size(), sets.data(), heap->setLayouts);
        built != VRHI_SUCCESS) {
        heap->Release();
        delete heap;
        return built;
    }
    // Moved only after the layouts were built, since sets still pointed into these lists; the heap
    // keeps them so descriptor writes and clones can check and repeat its bindings.
    heap->bindings = std::move(bindings);
    // With zero sets no allocation is made and heap->sets stays empty.
    if (!heap->setLayouts.empty()) {
        VkDescriptorSetAllocateInfo allocInfo{};
        allocInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        allocInfo.descriptorPool = pool;
        allocInfo.descriptorSetCount = static_cast<uint32_t>(heap->setLayouts.size());
        allocInfo.pSetLayouts = heap->setLayouts.data();
        // sets is sized first because vkAllocateDescriptorSets writes one handle per layout into
        // it; it is cleared on failure so no partly filled handles remain in the heap when Release
        // runs.
        heap->sets.resize(heap->setLayouts.size());
        if (vkAllocateDescriptorSets(device, &allocInfo, heap->sets.data()) != VK_SUCCESS) {
            heap->sets.clear();
            heap->Release();
            delete heap;
            return VRHI_OUT_OF_DEVICE_MEMORY;
        }
    }
    *out = heap;
    return VRHI_SUCCESS;
}

// Builds a one-subpass render pass in which attachment 0 is the depth-stencil image when
// depthFormat is not VK_FORMAT_UNDEFINED, and the colour attachments follow in the order of
// colorFormats. Example: a depth format plus two colour formats gives attachments depth, c0, c1
// and colour references 1 and 2; with no depth the colour references are 0 and 1.
ReturnCode CreateRenderPass(VkDevice device, const std::vector<VkFormat>& colorFormats, VkFormat depthFormat,
                            VkRenderPass& renderPass)
{
    const bool hasDepth = depthFormat != VK_FORMAT_UNDEFINED;
    std::vector<VkAttachmentDescription> attachments;
    std::vector<VkAttachmentReference> colorReferences;
    VkAttachmentReference depthReference{0, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    if (hasDepth) {
        VkAttachmentDescription depth{};
        depth.format = depthFormat;
        depth.samples = VK_SAMPLE_COUNT_1_BIT;
        // Load and store with equal initial and final layouts: the pass neither clears nor
        // transitions the image, so it must already be in DEPTH_STENCIL_ATTACHMENT_OPTIMAL when
        // the pass begins, and it is left there.
        depth.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        depth.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        depth.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
        depth.initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        depth.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        attachments.push_back(depth);
    }
    for (VkFormat format : colorFormats) {
        VkAttachmentDescription color{};
        color.format = format;
        color.samples = VK_SAMPLE_COUNT_1_BIT;
        // Same for colour: contents are kept, and the image must already be in
        // COLOR_ATTACHMENT_OPTIMAL.
        color.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        color.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        color.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
        color.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        color.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        // The reference index is read before the push, so it is the position this attachment is
        // about to take.
        colorReferences.push_back({static_cast<uint32_t>(attachments.size()), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        attachments.push_back(color);
    }
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = static_cast<uint32_t>(colorReferences.size());
    subpass.pColorAttachments = colorReferences.data();
    // depthReference always names attachment 0, which holds because the depth description, when
    // present, is pushed first.
    subpass.pDepthStencilAttachment = hasDepth ? &depthReference : nullptr;

    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = static_cast<uint32_t>(attachments.size());
    info.pAttachments = attachments.data();
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    renderPass = VK_NULL_HANDLE;
    const VkResult result = vkCreateRenderPass(device, &info, nullptr, &renderPass);
    // A null handle counts as failure even with VK_SUCCESS, and the out handle is reset to null on
    // each failure so callers can pass it to a destroy call without checking.
    if (result != VK_SUCCESS || renderPass == VK_NULL_HANDLE) {
        renderPass = VK_NULL_HANDLE;
        return ToFailureCode(result);
    }
    return VRHI_SUCCESS;
}

// A setsCount of zero yields a pipeline layout with no descriptor sets.
ReturnCode CreatePipelineLayout(VkDevice device, uint64_t setsCount, const DescriptorSetDesc* sets,
                                VkPipelineLayout& layout)
{
    layout = VK_NULL_HANDLE;
    std::vector<VkDescriptorSetLayout> setLayouts;
    if (const ReturnCode built = BuildDescriptorSetLayouts(device, setsCount, sets, setLayouts);
        built != VRHI_SUCCESS) {
        return built;
    }
    VkPipelineLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = static_cast<uint32_t>(setLayouts.size());
    info.pSetLayouts = setLayouts.data();
    const VkResult result = vkCreatePipelineLayout(device, &info, nullptr, &layout);
    // The set layouts are destroyed whether or not creation succeeded; Vulkan allows this once the
    // pipeline layout exists, and heaps build their own identically defined set layouts through
    // BuildDescriptorSetLayouts.
    for (VkDescriptorSetLayout setLayout : setLayouts) {
        vkDestroyDescriptorSetLayout(device, setLayout, nullptr);
    }
    if (result != VK_SUCCESS || layout == VK_NULL_HANDLE) {
        layout = VK_NULL_HANDLE;
        return ToFailureCode(result);
    }
    return VRHI_SUCCESS;
}

// The code has passed IsSpirv: a failure here is the device's, not the caller's.
ReturnCode CreateShaderModule(VkDevice device, const void* code, uint64_t size, VkShaderModule& module)
{
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // codeSize is in bytes while pCode is read as 32-bit words; IsSpirv has already checked that
    // the size is a multiple of four.
    info.codeSize = size;
    info.pCode = static_cast<const uint32_t*>(code);
    module = VK_NULL_HANDLE;
    const VkResult result = vkCreateShaderModule(device, &info, nullptr, &module);
    if (result != VK_SUCCESS || module == VK_NULL_HANDLE) {
        module = VK_NULL_HANDLE;
        return ToFailureCode(result);
    }
    return VRHI_SUCCESS;
}

// Compared against the first 32-bit word, read in host byte order.
constexpr uint32_t SPIRV_MAGIC = 0x07230203;

// Whole words, at least the five-word header, starting with the magic number.
bool IsSpirv(const void* code, uint64_t size)
{
    // 20 bytes is the five 4-byte header words; a null pointer, a shorter buffer or a length that
    // is not a whole number of words is rejected before any read.
    if (code == nullptr || size < 20 || size % 4 != 0) {
        return false;
    }
    uint32_t magic = 0;
    std::memcpy(&magic, code, sizeof(magic)); // the caller's code need not be aligned
    return magic == SPIRV_MAGIC;
}

} // namespace

// heapType and name are ignored; the caller's binding arrays are copied so they need not outlive
// the call.
ReturnCode VulkanRHI::CreateDescriptorHeap(DescriptorHeapType /*heapType*/, const DescriptorHeapDesc& desc,
                                           const char* /*name*/, DescriptorHeap** out)
{
    // A non-zero set count needs a non-null array; zero sets with a null array is accepted and
    // makes a heap with no sets.
    if (out == nullptr || (desc.descriptorSetsCount != 0 && desc.descriptorSets == nullptr)) {
        return VRHI_INVALID_ARGUMENT;
    }
    std::vector<std::vector<DescriptorBinding>> bindings(desc.descriptorSetsCount);
    for (uint64_t s = 0; s < desc.descriptorSetsCount; ++s) {
        const DescriptorSetDesc& set = desc.descriptorSets[s];
        // The same rule per set: an empty set may pass a null bindings pointer.
        if (set.bindingsCount != 0 && set.bindings == nullptr) {
            return VRHI_INVALID_ARGUMENT;
        }
        bindings[s].assign(set.bindings, set.bindings + set.bindingsCount);
    }
    VulkanDescriptorHeap* heap = nullptr;
    const ReturnCode status = BuildHeap(m_GFXCore->GetDevice(), std::move(bindings), &heap);
    // *out is written only on success, so on failure the caller's pointer is left as it was.
    if (status == VRHI_SUCCESS) {
        *out = heap;
    }
    return status;
}

// Builds a new heap with the same binding lists as source, then copies each declared descriptor
// from the source sets into the new ones; source is taken to be a VulkanDescriptorHeap.
ReturnCode VulkanRHI::CloneDescriptorHeap(const DescriptorHeap* source, const char* /*name*/, DescriptorHeap** out)
{
    if (source == nullptr || out == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    const auto* from = static_cast<const VulkanDescriptorHeap*>(source);
    VulkanDescriptorHeap* heap = nullptr;
    const ReturnCode status = BuildHeap(m_GFXCore->GetDevice(), from->bindings, &heap);
    if (status != VRHI_SUCCESS) {
        return status;
    }
    std::vector<VkCopyDescriptorSet> copies;
    // Bounded by both the source's binding lists and its sets; each binding copies one descriptor,
    // element 0, to the same binding number. Example: sets with three and one bindings give four
    // copies.
    for (size_t s = 0; s < from->bindings.size() && s < from->sets.size(); ++s) {
        for (const DescriptorBinding& binding : from->bindings[s]) {
            VkCopyDescriptorSet copy{};
            copy.sType = VK_STRUCTURE_TYPE_COPY_DESCRIPTOR_SET;
            copy.srcSet = from->sets[s];
            copy.srcBinding = binding.binding;
            copy.dstSet = heap->sets[s];
            copy.dstBinding = binding.binding;
            copy.descriptorCount = 1;
            copies.push_back(copy);
        }
    }
    // All copies go in one call with no writes; with no bindings the copy count is zero.
    vkUpdateDescriptorSets(heap->device, 0, nullptr, static_cast<uint32_t>(copies.size()), copies.data());
    *out = heap;
    return VRHI_SUCCESS;
}

// Validation comes first: out must be non-null, CS must pass IsSpirv, and a non-zero set count
// needs an array.
ReturnCode VulkanRHI::CompileComputePSO(const ComputePSODesc& desc, ComputePSO** out)
{
    if (out == nullptr || !IsSpirv(desc.CS, desc.CSSize) ||
        (desc.descriptorSetsCount != 0 && desc.descriptorSets == nullptr)) {
        return VRHI_INVALID_ARGUMENT;
    }
    const VkDevice device = m_GFXCore->GetDevice();
    VkShaderModule module = VK_NULL_HANDLE;
    // Each later failure destroys what earlier steps made, newest first.
    if (const ReturnCode status = CreateShaderModule(device, desc.CS, desc.CSSize, module); status != VRHI_SUCCESS) {
        return status;
    }
    VkPipelineLayout layout = VK_NULL_HANDLE;
    if (const ReturnCode status = CreatePipelineLayout(device, desc.descriptorSetsCount, desc.descriptorSets, layout);
        status != VRHI_SUCCESS) {
        vkDestroyShaderModule(device, module, nullptr);
        return status;
    }

    // The thread-group size comes from the shader itself.
    VkComputePipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = module;
    // A null entry point falls back to "main".
    info.stage.pName = desc.entryPoint != nullptr ? desc.entryPoint : "main";
    info.layout = layout;
    // -1 with no base handle: the pipeline is not created as a derivative; no pipeline cache is
    // passed either.
    info.basePipelineIndex = -1;
    VkPipeline pipeline = VK_NULL_HANDLE;
    const VkResult result = vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
    // The module is only needed while the pipeline is created, so it is destroyed on success and
    // failure alike.
    vkDestroyShaderModule(device, module, nullptr);
    if (result != VK_SUCCESS || pipeline == VK_NULL_HANDLE) {
        vkDestroyPipelineLayout(device, layout, nullptr);
        return ToFailureCode(result);
    }
    // On success the PSO holds the pipeline and layout; if the PSO object cannot be allocated,
    // both are destroyed here.
    auto* pso = new (std::nothrow) VulkanComputePSO();
    if (pso == nullptr) {
        vkDestroyPipeline(device, pipeline, nullptr);
        vkDestroyPipelineLayout(device, layout, nullptr);
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    pso->device = device;
    pso->pipeline = pipeline;
    pso->layout = layout;
    *out = pso;
    return VRHI_SUCCESS;
}

ReturnCode VulkanRHI::ReleaseComputePSO(ComputePSO* pso)
{
    // Queued: a recording or submitted work may still use the pipeline.
    return DeferReleaseHandle<VulkanComputePSO>(pso);
}

// Both shader stages must pass IsSpirv and each count/array pair must be consistent before the
// device is touched.
ReturnCode VulkanRHI::CompileGraphicPSO(const GraphicsPSODesc& desc, GraphicsPSO** out)
{
    if (out == nullptr || !IsSpirv(desc.VS, desc.VSSize) || !IsSpirv(desc.PS, desc.PSSize) ||
        (desc.renderTargetsCount != 0 && desc.renderTargets == nullptr) ||
        (desc.inputLayout.inputElementsCount != 0 && desc.inputLayout.inputElements == nullptr) ||
        (desc.descriptorSetsCount != 0 && desc.descriptorSets == nullptr)) {
        return VRHI_INVALID_ARGUMENT;
    }
    const VkDevice device = m_GFXCore->GetDevice();

    std::vector<VkFormat> colorFormats;
    for (uint64_t i = 0; i < desc.renderTargetsCount; ++i) {
        colorFormats.push_back(static_cast<VkFormat>(ToVkTextureFormat(desc.renderTargets[i].format)));
    }
    // A depth attachment exists only when depth testing is on; with depthTestEnable false the
    // render pass gets no depth attachment and depthStencilFormat is not converted.
    const VkFormat depthFormat = desc.depthStencil.depthTestEnable
                                     ? static_cast<VkFormat>(ToVkTextureFormat(desc.depthStencil.depthStencilFormat))
                                     : VK_FORMAT_UNDEFINED;
    // A colour or depth format that converted to INVALID_VK_VALUE rejects the call before any
    // Vulkan object is made.
    if (std::any_of(colorFormats.begin(), colorFormats.end(),
                    [](VkFormat f) { return static_cast<uint32_t>(f) == INVALID_VK_VALUE; }) ||
        static_cast<uint32_t>(depthFormat) == INVALID_VK_VALUE) {
        return VRHI_INVALID_ARGUMENT;
    }

    // All four handles start null so the single cleanup below can destroy whichever were made,
    // since destroying VK_NULL_HANDLE does nothing in Vulkan. The layout is left out of that
    // cleanup because it is the last step and CreatePipelineLayout leaves it null when it fails.
    VkShaderModule vs = VK_NULL_HANDLE;
    VkShaderModule ps = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    ReturnCode status = CreateShaderModule(device, desc.VS, desc.VSSize, vs);
    if (status == VRHI_SUCCESS) {
        status = CreateShaderModule(device, desc.PS, desc.PSSize, ps);
    }
    if (status == VRHI_SUCCESS) {
        status = CreateRenderPass(device, colorFormats, depthFormat, renderPass);
    }
    if (status == VRHI_SUCCESS) {
        status = CreatePipelineLayout(device, desc.descriptorSetsCount, desc.descriptorSets, layout);
    }
    if (status != VRHI_SUCCESS) {
        vkDestroyRenderPass(device, renderPass, nullptr);
        vkDestroyShaderModule(device, vs, nullptr);
        vkDestroyShaderModule(device, ps, nullptr);
        return status;
    }

    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vs;
    stages[0].pName = desc.vsEntryPoint != nullptr ? desc.vsEntryPoint : "main";
    stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = ps;
    stages[1].pName = desc.psEntryPoint != nullptr ? desc.psEntryPoint : "main";

    // All attributes read from one vertex buffer at binding 0, advanced per vertex by
    // vertexStride.
    VkVertexInputBindingDescription vertexBinding{0, desc.vertexStride, VK_VERTEX_INPUT_RATE_VERTEX};
    std::vector<VkVertexInputAttributeDescription> attributes;
    for (uint32_t i = 0; i < desc.inputLayout.inputElementsCount; ++i) {
        const InputElementDesc& element = desc.inputLayout.inputElements[i];
        // location is the shader input location and offset the byte offset within a vertex; the
        // Vulkan format comes from the element type and its component count.
        attributes.push_back({element.location, 0,
                              static_cast<VkFormat>(ToVkVertexFormat(element.format, element.elementCount)),
                              element.offset});
    }
    VkPipelineVertexInputStateCreateInfo vertexInput{};
    vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertexInput.vertexBindingDescriptionCount = 1;
    vertexInput.pVertexBindingDescriptions = &vertexBinding;
    vertexInput.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.data();

    VkPipelineInputAssemblyStateCreateInfo inputAssembly{};
    inputAssembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    inputAssembly.topology = static_cast<VkPrimitiveTopology>(ToVkPrimitiveTopology(desc.topology));

    VkPipelineViewportStateCreateInfo viewportState{};
    viewportState.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Counts of one with no viewport or scissor data: both are dynamic states below and must be
    // set while recording.
    viewportState.viewportCount = 1;
    viewportState.scissorCount = 1;

    VkPipelineRasterizationStateCreateInfo rasterization{};
    rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    rasterization.polygonMode = desc.rasterizer.wireframe ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
    rasterization.cullMode = static_cast<VkCullModeFlags>(ToVkCullMode(desc.rasterizer.cullMode));
    rasterization.frontFace =
        desc.rasterizer.frontCounterClockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
    // Vulkan requires a line width of 1.0 unless the wide-lines feature is enabled.
    rasterization.lineWidth = 1.0f;

    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

    VkPipelineDepthStencilStateCreateInfo depthStencil{};
    depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depthStencil.depthTestEnable = desc.depthStencil.depthTestEnable ? VK_TRUE : VK_FALSE;
    depthStencil.depthWriteEnable = desc.depthStencil.depthWriteEnable ? VK_TRUE : VK_FALSE;
    depthStencil.depthCompareOp = static_cast<VkCompareOp>(ToVkCompareOp(desc.depthStencil.depthComparison));

    std::vector<VkPipelineColorBlendAttachmentState> blends;
    // One blend state per render target, in the order of colorFormats, so attachmentCount equals
    // the subpass's colour attachment count.
    for (uint64_t i = 0; i < desc.renderTargetsCount; ++i) {
        const RenderTargetDesc& rt = desc.renderTargets[i];
        VkPipelineColorBlendAttachmentState blend{};
        blend.blendEnable = rt.blendEnable ? VK_TRUE : VK_FALSE;
        blend.srcColorBlendFactor = static_cast<VkBlendFactor>(ToVkBlendFactor(rt.srcColorBlend));
        blend.dstColorBlendFactor = static_cast<VkBlendFactor>(ToVkBlendFactor(rt.dstColorBlend));
        blend.colorBlendOp = static_cast<VkBlendOp>(ToVkBlendOp(rt.colorBlendOp));
        blend.srcAlphaBlendFactor = static_cast<VkBlendFactor>(ToVkBlendFactor(rt.srcAlphaBlend));
        blend.dstAlphaBlendFactor = static_cast<VkBlendFactor>(ToVkBlendFactor(rt.dstAlphaBlend));
        blend.alphaBlendOp = static_cast<VkBlendOp>(ToVkBlendOp(rt.alphaBlendOp));
        blend.colorWriteMask = static_cast<VkColorComponentFlags>(ToVkColorWriteMask(rt.writeMask));
        blends.push_back(blend);
    }
    VkPipelineColorBlendStateCreateInfo colorBlend{};
    colorBlend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    colorBlend.attachmentCount = static_cast<uint32_t>(blends.size());
    colorBlend.pAttachments = blends.data();

    // Viewport and scissor are the only dynamic states; every other state is fixed in the
    // pipeline.
    const VkDynamicState dynamicStates[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamicStates;

    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &inputAssembly;
    info.pViewportState = &viewportState;
    info.pRasterizationState = &rasterization;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depthStencil;
    info.pColorBlendState = &colorBlend;
    info.pDynamicState = &dynamic;
    info.layout = layout;
    // The pipeline is built against this pass at subpass 0, and the PSO keeps the pass with it.
    info.renderPass = renderPass;
    info.subpass = 0;
    info.basePipelineIndex = -1;
    VkPipeline pipeline = VK_NULL_HANDLE;
    const VkResult result = vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
    // The modules are released once creation has run, whatever its result.
    vkDestroyShaderModule(device, vs, nullptr);
    vkDestroyShaderModule(device, ps, nullptr);
    if (result != VK_SUCCESS || pipeline == VK_NULL_HANDLE) {
        vkDestroyRenderPass(device, renderPass, nullptr);
        vkDestroyPipelineLayout(device, layout, nullptr);
        return ToFailureCode(result);
    }
    // If the PSO object cannot be allocated, the pipeline, layout and render pass made above are
    // destroyed here.
    auto* pso = new (std::nothrow) VulkanGraphicsPSO();
    if (pso == nullptr) {
        vkDestroyPipeline(device, pipeline, nullptr);
        vkDestroyPipelineLayout(device, layout, nullptr);
        vkDestroyRenderPass(device, renderPass, nullptr);
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    pso->device = device;
    pso->renderPass = renderPass;
    pso->pipeline = pipeline;
    pso->layout = layout;
    *out = pso;
    return VRHI_SUCCESS;
}

// Deferred in the same way as ReleaseComputePSO.
ReturnCode VulkanRHI::ReleaseGraphicPSO(GraphicsPSO* pso)
{
    return DeferReleaseHandle<VulkanGraphicsPSO>(pso);
}

// Makes a view for each colour target and for the optional depth-stencil texture, a render pass
// from their formats and the Vulkan framebuffer, then links the framebuffer to its textures.
ReturnCode VulkanRHI::CreateFramebuffer(uint64_t renderTargetsCount, Texture2D** renderTargets,
                                        Texture2D* depthStencil, const char* /*name*/, Framebuffer** out)
{
    if (out == nullptr || (renderTargetsCount != 0 && renderTargets == nullptr)) {
        return VRHI_INVALID_ARGUMENT;
    }
    const VkDevice device = m_GFXCore->GetDevice();
    auto* framebuffer = new (std::nothrow) VulkanFramebuffer();
    if (framebuffer == nullptr) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    framebuffer->device = device;

    // Any view that cannot be made fails the framebuffer, with everything made so far destroyed.
    auto makeView = [device](const VulkanTextureData& texture, VkImageAspectFlags aspect, VkImageView& view) {
        VkImageViewCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        info.image = texture.image;
        info.viewType = VK_IMAGE_VIEW_TYPE_2D;
        info.format = static_cast<VkFormat>(texture.format);
        info.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                           VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
        info.subresourceRange = {aspect, 0, 1, 0, 1};
        view = VK_NULL_HANDLE;
        const VkResult result = vkCreateImageView(device, &info, nullptr, &view);
        if (result != VK_SUCCESS || view == VK_NULL_HANDLE) {
            view = VK_NULL_HANDLE;
            return ToFailureCode(result);
        }
        return VRHI_SUCCESS;
    };
    // fail hands cleanup of whatever the framebuffer already holds to Release, then deletes it.
    auto fail = [framebuffer](ReturnCode status) {
        framebuffer->Release();
        delete framebuffer;
        return status;
    };

    std::vector<VkFormat> colorFormats;
    for (uint64_t i = 0; i < renderTargetsCount; ++i) {
        // The framebuffer links itself to its attachments: another runtime's texture is refused.
        auto* texture = dynamic_cast<VulkanTexture2D*>(renderTargets[i]);
        if (texture == nullptr) {
            return fail(VRHI_INVALID_ARGUMENT);
        }
        // The view is stored only after makeView succeeds; a failed makeView leaves it null and
        // nothing is stored.
        VkImageView view = VK_NULL_HANDLE;
        if (const ReturnCode status = makeView(*texture, VK_IMAGE_ASPECT_COLOR_BIT, view); status != VRHI_SUCCESS) {
            return fail(status);
        }
        framebuffer->colorViews.push_back(view);
        framebuffer->colorTextures.push_back(texture);
        // The render pass uses the textures' own formats, in the order given.
        colorFormats.push_back(static_cast<VkFormat>(texture->format));
    }
    VkFormat depthFormat = VK_FORMAT_UNDEFINED;
    if (depthStencil != nullptr) {
        auto* texture = dynamic_cast<VulkanTexture2D*>(depthStencil);
        if (texture == nullptr) {
            return fail(VRHI_INVALID_ARGUMENT);
        }
        // The depth view uses the texture's aspectMask, so a depth-only or depth-stencil image
        // gets the matching aspects.
        if (const ReturnCode status = makeView(*texture, texture->aspectMask, framebuffer->depthStencilView);
            status != VRHI_SUCCESS) {
            return fail(status);
        }
        framebuffer->depthStencilTexture = texture;
        depthFormat = static_cast<VkFormat>(texture->format);
    }
    // The size comes from the first colour target, or from the depth texture when there are no
    // colour targets; other attachments are not compared with it.
    if (!framebuffer->colorTextures.empty()) {
        framebuffer->width = framebuffer->colorTextures[0]->width;
        framebuffer->height = framebuffer->colorTextures[0]->height;
    } else if (framebuffer->depthStencilTexture != nullptr) {
        framebuffer->width = framebuffer->depthStencilTexture->width;
        framebuffer->height = framebuffer->depthStencilTexture->height;
    }

    // Depth first, then colours: the order CreateRenderPass gives the attachments, so each view
    // lines up with its description.
    std::vector<VkImageView> attachments;
    if (framebuffer->depthStencilView != VK_NULL_HANDLE) {
        attachments.push_back(framebuffer->depthStencilView);
    }
    attachments.insert(attachments.end(), framebuffer->colorViews.begin(), framebuffer->colorViews.end());

    VkRenderPass renderPass = VK_NULL_HANDLE;
    if (const ReturnCode status = CreateRenderPass(device, colorFormats, depthFormat, renderPass);
        status != VRHI_SUCCESS) {
        return fail(status);
    }
    VkFramebufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    info.renderPass = renderPass;
    info.attachmentCount = static_cast<uint32_t>(attachments.size());
    info.pAttachments = attachments.data();
    // A zero size is raised to 1 only for vkCreateFramebuffer; the framebuffer's width and height
    // fields keep their own values.
    info.width = std::max(framebuffer->width, 1u);
    info.height = std::max(framebuffer->height, 1u);
    info.layers = 1;
    const VkResult result = vkCreateFramebuffer(device, &info, nullptr, &framebuffer->framebuffer);
    // The pass is needed only to create the framebuffer; Vulkan lets it be destroyed at once, and
    // passes later used with this framebuffer need only be compatible.
    vkDestroyRenderPass(device, renderPass, nullptr);
    if (result != VK_SUCCESS || framebuffer->framebuffer == VK_NULL_HANDLE) {
        return fail(ToFailureCode(result));
    }
    // AttachToTextures may throw std::bad_alloc partway; the links already made are undone before
    // the framebuffer is freed.
    try {
        framebuffer->AttachToTextures();
    } catch (const std::bad_alloc&) {
        framebuffer->DetachFromTextures();
        return fail(VRHI_OUT_OF_HOST_MEMORY);
    }
    *out = framebuffer;
    return VRHI_SUCCESS;
}

ReturnCode VulkanRHI::ReleaseFramebuffer(Framebuffer* framebuffer)
{
    // A null framebuffer is a no-op that reports success.
    if (framebuffer == nullptr) {
        return VRHI_SUCCESS;
    }
    // Another runtime's handle is refused rather than queued.
    auto* item = dynamic_cast<VulkanFramebuffer*>(framebuffer);
    if (item == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    // Textures are detached only once the release is queued, so a failed DeferRelease leaves the
    // framebuffer and its links as they were.
    const ReturnCode status = DeferRelease(item);
    if (status == VRHI_SUCCESS) {
        item->DetachFromTextures();
    }
    return status;
}

} // namespace Velmar::RHI::APIVulkan
