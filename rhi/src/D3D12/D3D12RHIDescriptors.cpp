// Descriptor heaps, root signatures and pipelines.
#include "D3D12/D3D12RHI.h"
#include "D3D12/D3D12Loader.h"
#include "D3D12/D3D12RHIStatic.h"
#include "D3D12/D3D12Resources.h"
#include "D3D12/D3D12RootSignature.h"
#include "D3D12/D3DRHIShared.h"

#include <algorithm>
#include <new>
#include <vector>

namespace Velmar::RHI::APID3D12 {

namespace {

bool HasShaderVisibleTwin(uint32_t heapType)
{
    return heapType == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV || heapType == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER;
}

// The most descriptors a heap of the type holds on every device: larger heaps are refused before the
// driver sets memory aside for them.
uint64_t MaxDescriptors(uint32_t heapType)
{
    constexpr uint64_t MAX_SAMPLERS = 2048;
    constexpr uint64_t MAX_VIEWS = 1000000;
    return heapType == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER ? MAX_SAMPLERS : MAX_VIEWS;
}

// Makes the native heaps and start handles of a heap whose type, count and set offsets are set. On
// failure nothing native is left in it.
ReturnCode CreateNativeHeaps(ID3D12Device* device, D3D12DescriptorHeap& heap)
{
    const auto type = static_cast<D3D12_DESCRIPTOR_HEAP_TYPE>(heap.heapType);
    // A description with no sets still gets a one-slot native heap, so both start handles are
    // always valid. The cast to 32 bits holds because CreateDescriptorHeap caps the count at
    // MaxDescriptors, which is at most one million.
    const auto nativeCount = static_cast<uint32_t>(std::max<uint64_t>(heap.descriptorCount, 1));
    // The CPU-only heap comes first, since every heap type has one. Its handle is the source for
    // the copies in CloneDescriptorHeap.
    if (const ReturnCode status = CreateNativeDescriptorHeap(device, type, nativeCount, false, &heap.CPUHeap);
        status != VRHI_SUCCESS) {
        return status;
    }
    if (HasShaderVisibleTwin(heap.heapType)) {
        if (const ReturnCode status = CreateNativeDescriptorHeap(device, type, nativeCount, true, &heap.GPUHeap);
            status != VRHI_SUCCESS) {
            // Drops the CPU heap so a failed call leaves nothing native behind. The caller can
            // then simply delete the struct.
            ReleaseCOM(heap.CPUHeap);
            return status;
        }
        // Both start handles of the shader-visible heap are cached: the CPU one to write or copy
        // descriptors into it, the GPU one to bind tables from it.
        heap.GPUHeapCPUStartHandle = GetCPUStart(heap.GPUHeap);
        heap.GPUHeapGPUStartHandle = GetGPUStart(heap.GPUHeap);
    }
    // The stride between descriptors of this type is queried from the device. Offsetting from the
    // start handles by a descriptor index needs this value.
    heap.increment = device->GetDescriptorHandleIncrementSize(type);
    heap.CPUHeapCPUStartHandle = GetCPUStart(heap.CPUHeap);
    return VRHI_SUCCESS;
}

} // namespace

// Validates the description, then lays the sets out back to back in one heap, then makes the
// native heaps. Each set takes largest binding number plus one slots, so sparse bindings leave
// gaps. Example: sets with bindings {0,3} and {2} get offsets 0 and 4, and a total count of 7.
ReturnCode D3D12RHI::CreateDescriptorHeap(DescriptorHeapType heapType, const DescriptorHeapDesc& desc,
                                          const char* /*name*/, DescriptorHeap** out)
{
    if (!m_Device) {
        return VRHI_NOT_INITIALIZED;
    }
    // Any type value past Sampler is refused before ToD3D12DescriptorHeapType sees it.
    if (out == nullptr || static_cast<uint8_t>(heapType) > static_cast<uint8_t>(DescriptorHeapType::Sampler) ||
        (desc.descriptorSetsCount != 0 && desc.descriptorSets == nullptr)) {
        return VRHI_INVALID_ARGUMENT;
    }
    const uint32_t nativeType = ToD3D12DescriptorHeapType(heapType);
    std::vector<uint64_t> setOffsets;
    uint64_t count = 0;
    // The try covers the reserve and push_back allocations; a failed allocation there becomes
    // VRHI_OUT_OF_HOST_MEMORY.
    try {
        setOffsets.reserve(desc.descriptorSetsCount);
        for (uint64_t s = 0; s < desc.descriptorSetsCount; ++s) {
            const DescriptorSetDesc& set = desc.descriptorSets[s];
            if (set.bindingsCount != 0 && set.bindings == nullptr) {
                return VRHI_INVALID_ARGUMENT;
            }
            // The size comes from the highest binding number, not from bindingsCount. This is the
            // same rule ComputeSetOffsets uses, so heap offsets match the table offsets baked into
            // root signatures. An empty set still takes one slot.
            uint64_t largest = 0;
            for (uint64_t b = 0; b < set.bindingsCount; ++b) {
                largest = std::max<uint64_t>(largest, set.bindings[b].binding);
            }
            setOffsets.push_back(count);
            count += largest + 1;
            // Checked after each set, so the running total never passes the cap. A later addition
            // of one binding number cannot overflow.
            if (count > MaxDescriptors(nativeType)) {
                return VRHI_INVALID_ARGUMENT;
            }
        }
    } catch (const std::bad_alloc&) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }

    auto* heap = new (std::nothrow) D3D12DescriptorHeap();
    if (heap == nullptr) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    // The native type is stored rather than the RHI enum. CreateNativeHeaps and the clone path
    // cast it straight back to D3D12_DESCRIPTOR_HEAP_TYPE.
    heap->heapType = nativeType;
    heap->descriptorCount = count;
    heap->setOffsets = std::move(setOffsets);
    if (const ReturnCode status = CreateNativeHeaps(m_Device, *heap); status != VRHI_SUCCESS) {
        // CreateNativeHeaps has already released anything it made, so only the host object is left
        // to free.
        delete heap;
        return status;
    }
    *out = heap;
    return VRHI_SUCCESS;
}

// Builds a new heap with the source's type, count and set offsets, then copies the descriptors.
// Only the source's CPU heap is read. The new GPU twin is filled from the new CPU heap, because
// the source of a D3D12 descriptor copy must be a non-shader-visible heap.
ReturnCode D3D12RHI::CloneDescriptorHeap(const DescriptorHeap* source, const char* /*name*/, DescriptorHeap** out)
{
    if (!m_Device) {
        return VRHI_NOT_INITIALIZED;
    }
    const auto* from = dynamic_cast<const D3D12DescriptorHeap*>(source);
    // A null CPU heap means the source never got its native heaps, so it has nothing to copy from.
    if (from == nullptr || out == nullptr || from->CPUHeap == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    auto* heap = new (std::nothrow) D3D12DescriptorHeap();
    if (heap == nullptr) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    try {
        // Copying the offsets vector is the only step here that can throw.
        heap->setOffsets = from->setOffsets;
    } catch (const std::bad_alloc&) {
        delete heap;
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    heap->heapType = from->heapType;
    heap->descriptorCount = from->descriptorCount;
    if (const ReturnCode status = CreateNativeHeaps(m_Device, *heap); status != VRHI_SUCCESS) {
        delete heap;
        return status;
    }
    const auto count = static_cast<uint32_t>(heap->descriptorCount);
    const auto type = static_cast<D3D12_DESCRIPTOR_HEAP_TYPE>(heap->heapType);
    // With a zero count nothing is copied. The one native slot made by CreateNativeHeaps stays
    // unwritten.
    if (count != 0) {
        m_Device->CopyDescriptorsSimple(count, heap->GetCPUHeapHandle(0), from->GetCPUHeapHandle(0), type);
        if (heap->GPUHeap) {
            m_Device->CopyDescriptorsSimple(count, heap->GetGPUHeapCPUHandle(0), heap->GetCPUHeapHandle(0), type);
        }
    }
    *out = heap;
    return VRHI_SUCCESS;
}

// Null is a no-op. A handle of another backend fails the dynamic_cast and is refused.
ReturnCode D3D12RHI::ReleaseDescriptorHeap(DescriptorHeap* handle)
{
    if (handle == nullptr) {
        return VRHI_SUCCESS;
    }
    auto* heap = dynamic_cast<D3D12DescriptorHeap*>(handle);
    if (heap == nullptr) {
        return VRHI_INVALID_ARGUMENT;
    }
    // The handle goes either way; an object that finds no place in the queue is kept rather than freed
    // under the GPU.
    const uint64_t fenceValue = m_GFXCore->GetCurrentFenceValue();
    const ReturnCode cpu = EnqueueRelease(heap->CPUHeap, fenceValue);
    const ReturnCode gpu = EnqueueRelease(heap->GPUHeap, fenceValue);
    delete heap;
    // If both enqueues fail, the CPU heap's status is the one returned.
    return cpu != VRHI_SUCCESS ? cpu : gpu;
}

namespace {

// Creation results as statuses: a description the device refuses is the caller's argument.
ReturnCode PipelineCreationStatus(HRESULT result)
{
    // Any other failure goes through ToReturnCode, with VRHI_FAILED as its fallback.
    return result == E_INVALIDARG ? VRHI_INVALID_ARGUMENT : ToReturnCode(result, VRHI_FAILED);
}

// Takes the root signature and the pipeline state: a new handle owns both, or on failure they are released.
template <typename Handle>
ReturnCode AdoptPipeline(HRESULT created, ID3D12RootSignature* rootSignature, ID3D12PipelineState* state,
                         Handle** out)
{
    // Ownership of the root signature passes in here, so every path either stores it in the handle
    // or releases it. Callers never release it themselves after this call.
    if (FAILED(created) || !state) {
        rootSignature->Release();
        return PipelineCreationStatus(created);
    }
    auto* handle = new (std::nothrow) Handle();
    if (!handle) {
        state->Release();
        rootSignature->Release();
        return VRHI_OUT_OF_HOST_MEMORY;
    }
    handle->rootSignature = rootSignature;
    handle->pipelineState = state;
    *out = handle;
    return VRHI_SUCCESS;
}

// The handle is cast without a type check. Only pipelines made by the matching Compile method may
// be passed. The pipeline state is released before the root signature it was built on.
template <typename Handle, typename Base>
ReturnCode ReleasePipeline(Base* pso)
{
    if (!pso) {
        return VRHI_SUCCESS;
    }
    auto* d3dPSO = static_cast<Handle*>(pso);
    ReleaseCOM(d3dPSO->pipelineState);
    ReleaseCOM(d3dPSO->rootSignature);
    delete d3dPSO;
    return VRHI_SUCCESS;
}

// Checks only the pointer shape of the sets. Binding numbers and types are not range-checked here.
bool ValidSets(uint64_t setsCount, const DescriptorSetDesc* sets)
{
    if (setsCount != 0 && sets == nullptr) {
        return false;
    }
    for (uint64_t k = 0; k < setsCount; ++k) {
        if (sets[k].bindingsCount != 0 && sets[k].bindings == nullptr) {
            return false;
        }
    }
    return true;
}

} // namespace

// Gives each set's first slot in the descriptor table, sized like CreateDescriptorHeap: max(1,
// largest binding + 1). Example: sets {0,3}, {}, {2} yield offsets 0, 4, 5.
std::vector<uint64_t> ComputeSetOffsets(uint64_t setsCount, const DescriptorSetDesc* sets)
{
    std::vector<uint64_t> offsets;
    offsets.reserve(setsCount);
    uint64_t next = 0;
    for (uint64_t k = 0; k < setsCount; ++k) {
        offsets.push_back(next);
        uint64_t size = 1;
        for (uint64_t i = 0; i < sets[k].bindingsCount; ++i) {
            size = std::max<uint64_t>(size, uint64_t(sets[k].bindings[i].binding) + 1);
        }
        next += size;
    }
    return offsets;
}

// Each non-sampler binding becomes a one-descriptor range. Its register is the binding number, its
// space is the set index, and its table offset is the set offset plus the binding number. Example:
// binding 2 of set 1, with the set at offset 4, reads slot 6 as register 2 in space 1.
std::vector<D3D12_DESCRIPTOR_RANGE> BuildDescriptorRanges(uint64_t setsCount, const DescriptorSetDesc* sets)
{
    const std::vector<uint64_t> offsets = ComputeSetOffsets(setsCount, sets);
    std::vector<D3D12_DESCRIPTOR_RANGE> ranges;
    for (uint64_t k = 0; k < setsCount; ++k) {
        for (uint64_t i = 0; i < sets[k].bindingsCount; ++i) {
            const DescriptorBinding& binding = sets[k].bindings[i];
            // Sampling goes through the static sampler; a sampler range could not share the table anyway.
            if (binding.type == DescriptorType::Sampler) {
                continue;
            }
            D3D12_DESCRIPTOR_RANGE range{};
            range.RangeType = ToD3D12DescriptorRangeType(binding.type);
            range.NumDescriptors = 1;
            range.BaseShaderRegister = binding.binding;
            range.RegisterSpace = static_cast<UINT>(k);
            range.OffsetInDescriptorsFromTableStart = static_cast<UINT>(offsets[k] + binding.binding);
            ranges.push_back(range);
        }
    }
    return ranges;
}

ReturnCode CreateRootSignature(ID3D12Device* device, uint64_t setsCount, const DescriptorSetDesc* sets,
                               ID3D12RootSignature** rootSignature)
{
    *rootSignature = nullptr;
    // The serializer is looked up at run time; without it no root signature can be made.
    const D3D12SerializeRootSignatureProc serialize = GetD3D12SerializeRootSignature();
    if (!serialize) {
        return VRHI_NOT_SUPPORTED;
    }
    std::vector<D3D12_DESCRIPTOR_RANGE> ranges;
    try {
        ranges = BuildDescriptorRanges(setsCount, sets);
    } catch (const std::bad_alloc&) {
        return VRHI_OUT_OF_HOST_MEMORY;
    }

    // One descriptor table holds every range and is visible to all stages. A pipeline therefore
    // binds a single table, starting where a heap built from the same sets starts.
    D3D12_ROOT_PARAMETER table{};
    table.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    table.DescriptorTable.NumDescriptorRanges = static_cast<UINT>(ranges.size());
    // With no ranges the table is declared with zero ranges and a null pointer.
    table.DescriptorTable.pDescriptorRanges = ranges.empty() ? nullptr : ranges.data();
    table.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;

    // The one static sampler sits at register 0, space 0, with linear filtering and clamped
    // addressing. It is the only sampling shaders get, since Sampler bindings are skipped in
    // BuildDescriptorRanges.
    D3D12_STATIC_SAMPLER_DESC sampler{};
    sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_LINEAR;
    sampler.AddressU = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    sampler.AddressV = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    sampler.MipLODBias = 0.0f;
    sampler.MaxAnisotropy = 0;
    sampler.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
    sampler.BorderColor = D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK;
    sampler.MinLOD = 0.0f;
    sampler.MaxLOD = D3D12_FLOAT32_MAX;
    sampler.ShaderRegister = 0;
    sampler.RegisterSpace = 0;
    sampler.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;

    D3D12_ROOT_SIGNATURE_DESC desc{};
    desc.NumParameters = 1;
    desc.pParameters = &table;
    desc.NumStaticSamplers = 1;
    desc.pStaticSamplers = &sampler;
    // The input assembler is allowed so graphics pipelines can use vertex layouts. Hull, domain
    // and geometry stages are denied root access.
    desc.Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT |
                 D3D12_ROOT_SIGNATURE_FLAG_DENY_HULL_SHADER_ROOT_ACCESS |
                 D3D12_ROOT_SIGNATURE_FLAG_DENY_DOMAIN_SHADER_ROOT_ACCESS |
                 D3D12_ROOT_SIGNATURE_FLAG_DENY_GEOMETRY_SHADER_ROOT_ACCESS;

    ID3DBlob* blob = nullptr;
    // Version 1.0 serialization; no error blob is requested.
    const HRESULT serialized = serialize(&desc, D3D_ROOT_SIGNATURE_VERSION_1, &blob, nullptr);
    if (FAILED(serialized) || !blob) {
        ReleaseCOM(blob);
        // Apart from out-of-memory, a serialization failure is taken as a bad set description.
        return serialized == E_OUTOFMEMORY ? VRHI_OUT_OF_HOST_MEMORY : VRHI_INVALID_ARGUMENT;
    }
    const HRESULT created = device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                                        IID_PPV_ARGS(rootSignature));
    blob->Release();
    // The out pointer is cleared again, so callers see null on every failure path.
    if (FAILED(created) || !*rootSignature) {
        *rootSignature = nullptr;
        return PipelineCreationStatus(created);
    }
    return VRHI_SUCCESS;
}

ReturnCode D3D12RHI::CompileComputePSO(const ComputePSODesc& desc, ComputePSO** pso)
{
    if (!m_Device) {
        return VRHI_NOT_INITIALIZED;
    }
    // No bytecode (as for a kernel this build has none of) is a status, never an empty pipeline.
    if (!pso || !desc.CS || desc.CSSize == 0 || !ValidSets(desc.descriptorSetsCount, desc.descriptorSets)) {
        return VRHI_INVALID_ARGUMENT;
    }
    // Validation runs before this, so a refused description never creates a native object.
    ID3D12RootSignature* rootSignature = nullptr;
    if (const ReturnCode status =
            CreateRootSignature(m_Device, desc.descriptorSetsCount, desc.descriptorSets, &rootSignature);
        status != VRHI_SUCCESS) {
        return status;
    }
    D3D12_COMPUTE_PIPELINE_STATE_DESC stateDesc{};
    stateDesc.pRootSignature = rootSignature;
    stateDesc.CS.pShaderBytecode = desc.CS;
    stateDesc.CS.BytecodeLength = static_cast<SIZE_T>(desc.CSSize);
    stateDesc.NodeMask = 0;
    stateDesc.Flags = D3D12_PIPELINE_STATE_FLAG_NONE;
    ID3D12PipelineState* state = nullptr;
    const HRESULT created = m_Device->CreateComputePipelineState(&stateDesc, IID_PPV_ARGS(&state));
    D3D12ComputePSO* handle = nullptr;
    // AdoptPipeline owns both objects from here on; on failure it has already released them.
    if (const ReturnCode status = AdoptPipeline(created, rootSignature, state, &handle); status != VRHI_SUCCESS) {
        return status;
    }
    *pso = handle;
    return VRHI_SUCCESS;
}

namespace {

// Fills a full graphics pipeline description. The input elements go into the caller's vector, and
// the returned struct points into that vector's storage. The vector must therefore stay alive and
// unchanged until CreateGraphicsPipelineState returns. The push_back can throw bad_alloc to the
// caller.
D3D12_GRAPHICS_PIPELINE_STATE_DESC DescribeGraphicsPipeline(const GraphicsPSODesc& desc,
                                                            ID3D12RootSignature* rootSignature,
                                                            std::vector<D3D12_INPUT_ELEMENT_DESC>& elements)
{
    D3D12_GRAPHICS_PIPELINE_STATE_DESC state{};
    state.pRootSignature = rootSignature;
    state.VS.pShaderBytecode = desc.VS;
    state.VS.BytecodeLength = static_cast<SIZE_T>(desc.VSSize);
    state.PS.pShaderBytecode = desc.PS;
    state.PS.BytecodeLength = static_cast<SIZE_T>(desc.PSSize);

    state.BlendState.AlphaToCoverageEnable = FALSE;
    // Each target uses its own blend entry. Entries past renderTargetsCount stay zero-initialised.
    state.BlendState.IndependentBlendEnable = TRUE;
    // ValidGraphicsDesc caps renderTargetsCount at D3D12_SIMULTANEOUS_RENDER_TARGET_COUNT, which
    // keeps the index inside RenderTarget and RTVFormats.
    for (uint64_t i = 0; i < desc.renderTargetsCount; ++i) {
        const RenderTargetDesc& target = desc.renderTargets[i];
        D3D12_RENDER_TARGET_BLEND_DESC& blend = state.BlendState.RenderTarget[i];
        blend.BlendEnable = target.blendEnable ? TRUE : FALSE;
        blend.LogicOpEnable = FALSE;
        blend.SrcBlend = ToD3D12Blend(target.srcColorBlend);
        blend.DestBlend = ToD3D12Blend(target.dstColorBlend);
        blend.BlendOp = ToD3D12BlendOp(target.colorBlendOp);
        blend.SrcBlendAlpha = ToD3D12Blend(target.srcAlphaBlend);
        blend.DestBlendAlpha = ToD3D12Blend(target.dstAlphaBlend);
        blend.BlendOpAlpha = ToD3D12BlendOp(target.alphaBlendOp);
        blend.LogicOp = D3D12_LOGIC_OP_NOOP;
        blend.RenderTargetWriteMask = ToD3D12ColorWriteMask(target.writeMask);
        state.RTVFormats[i] = ToDXGIFormat(target.format);
    }
    // Every sample is written, which fits the single-sample setup below.
    state.SampleMask = 0xFFFFFFFFu;

    state.RasterizerState.FillMode = desc.rasterizer.wireframe ? D3D12_FILL_MODE_WIREFRAME : D3D12_FILL_MODE_SOLID;
    state.RasterizerState.CullMode = ToD3D12CullMode(desc.rasterizer.cullMode);
    state.RasterizerState.FrontCounterClockwise = desc.rasterizer.frontCounterClockwise ? TRUE : FALSE;
    state.RasterizerState.DepthBias = 0;
    state.RasterizerState.DepthBiasClamp = 0.0f;
    state.RasterizerState.SlopeScaledDepthBias = 0.0f;
    state.RasterizerState.DepthClipEnable = TRUE;
    state.RasterizerState.MultisampleEnable = FALSE;
    state.RasterizerState.AntialiasedLineEnable = FALSE;
    state.RasterizerState.ForcedSampleCount = 0;
    state.RasterizerState.ConservativeRaster = D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF;

    // With the depth test off, DSVFormat is left unknown so the pipeline expects no depth target.
    // Stencil is always off; the keep/always ops below only fill the fields.
    const bool depthTest = desc.depthStencil.depthTestEnable != 0;
    state.DepthStencilState.DepthEnable = depthTest ? TRUE : FALSE;
    state.DepthStencilState.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL;
    state.DepthStencilState.DepthFunc = ToD3D12ComparisonFunc(desc.depthStencil.depthComparison);
    state.DepthStencilState.StencilEnable = FALSE;
    state.DepthStencilState.StencilReadMask = 0xFF;
    state.DepthStencilState.StencilWriteMask = 0xFF;
    const D3D12_DEPTH_STENCILOP_DESC keep{D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP,
                                         D3D12_COMPARISON_FUNC_ALWAYS};
    state.DepthStencilState.FrontFace = keep;
    state.DepthStencilState.BackFace = keep;
    state.DSVFormat = depthTest ? ToDXGIFormat(desc.depthStencil.depthStencilFormat) : DXGI_FORMAT_UNKNOWN;

    for (uint32_t i = 0; i < desc.inputLayout.inputElementsCount; ++i) {
        const InputElementDesc& input = desc.inputLayout.inputElements[i];
        D3D12_INPUT_ELEMENT_DESC element{};
        element.SemanticName = input.d3dSemanticName;
        element.SemanticIndex = 0;
        // The DXGI format comes from the component type and count together; ValidGraphicsDesc has
        // already refused pairs that have no format.
        element.Format = ToDXGIFormat(input.format, input.elementCount);
        // Every element reads slot 0 per vertex, so all attributes must be interleaved in one
        // vertex buffer.
        element.InputSlot = 0;
        // Each element at its own offset: all at 0 would read the first attribute for every element.
        element.AlignedByteOffset = input.offset;
        element.InputSlotClass = D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA;
        element.InstanceDataStepRate = 0;
        elements.push_back(element);
    }
    state.InputLayout.NumElements = static_cast<UINT>(elements.size());
    state.InputLayout.pInputElementDescs = elements.empty() ? nullptr : elements.data();

    // Only the topology class goes into the pipeline. CompileGraphicPSO stores the exact topology
    // on the handle for draw time.
    state.PrimitiveTopologyType = ToD3D12PrimitiveTopologyType(desc.topology);
    state.NumRenderTargets = static_cast<UINT>(desc.renderTargetsCount);
    state.SampleDesc.Count = 1;
    state.SampleDesc.Quality = 0;
    state.NodeMask = 0;
    state.Flags = D3D12_PIPELINE_STATE_FLAG_NONE;
    return state;
}

// A pixel shader is optional: PSSize 0 passes, which allows depth-only pipelines. A vertex shader
// with nonzero size is required.
bool ValidGraphicsDesc(const GraphicsPSODesc& desc)
{
    if (!desc.VS || desc.VSSize == 0 || (desc.PSSize != 0 && !desc.PS) ||
        desc.renderTargetsCount > D3D12_SIMULTANEOUS_RENDER_TARGET_COUNT ||
        (desc.renderTargetsCount != 0 && !desc.renderTargets) ||
        (desc.inputLayout.inputElementsCount != 0 && !desc.inputLayout.inputElements) ||
        desc.topology >= PrimitiveTopology::Count || !ValidSets(desc.descriptorSetsCount, desc.descriptorSets)) {
        return false;
    }
    for (uint32_t i = 0; i < desc.inputLayout.inputElementsCount; ++i) {
        const InputElementDesc& input = desc.inputLayout.inputElements[i];
        // Element counts run from 1 to 4. Three-component 16-bit layouts are refused because DXGI
        // has no three-channel 16-bit formats.
        if (!input.d3dSemanticName || input.elementCount < 1 || input.elementCount > 4 ||
            input.format >= InputElementFormat::Count ||
            (input.elementCount == 3 &&
             (input.format == InputElementFormat::Float16 || input.format == InputElementFormat::Uint16))) {
            return false;
        }
    }
    return true;
}

} // namespace

ReturnCode D3D12RHI::CompileGraphicPSO(const GraphicsPSODesc& desc, GraphicsPSO** pso)
{
    if (!m_Device) {
        return VRHI_NOT_INITIALIZED;
    }
    if (!pso || !ValidGraphicsDesc(desc)) {
        return VRHI_INVALID_ARGUMENT;
    }
    ID3D12RootSignature* rootSignature = nullptr;
    if (const ReturnCode status =
            CreateRootSignature(m_Device, desc.descriptorSetsCount, desc.descriptorSets, &rootSignature);
        status != VRHI_SUCCESS) {
        return status;
    }
    ID3D12PipelineState* state = nullptr;
    // Preset so that a bad_alloc thrown before the device call still reaches AdoptPipeline as a
    // failure. AdoptPipeline then releases the root signature.
    HRESULT created = E_OUTOFMEMORY;
    try {
        // Declared inside the try so the vector outlives the CreateGraphicsPipelineState call that
        // reads its data.
        std::vector<D3D12_INPUT_ELEMENT_DESC> elements;
        const D3D12_GRAPHICS_PIPELINE_STATE_DESC stateDesc = DescribeGraphicsPipeline(desc, rootSignature, elements);
        created = m_Device->CreateGraphicsPipelineState(&stateDesc, IID_PPV_ARGS(&state));
    } catch (const std::bad_alloc&) {
        created = E_OUTOFMEMORY;
    }
    D3D12GraphicsPSO* handle = nullptr;
    if (const ReturnCode status = AdoptPipeline(created, rootSignature, state, &handle); status != VRHI_SUCCESS) {
        return status;
    }
    // Set only after AdoptPipeline succeeded, since before that no handle exists.
    handle->primitiveTopology = ToD3D12PrimitiveTopology(desc.topology);
    *pso = handle;
    return VRHI_SUCCESS;
}

// Released at once: the caller keeps a pipeline until the recordings that use it have completed.
ReturnCode D3D12RHI::ReleaseComputePSO(ComputePSO* pso)
{
    return ReleasePipeline<D3D12ComputePSO>(pso);
}

ReturnCode D3D12RHI::ReleaseGraphicPSO(GraphicsPSO* pso)
{
    // Same immediate release as ReleaseComputePSO. A null pipeline returns success.
    return ReleasePipeline<D3D12GraphicsPSO>(pso);
}

} // namespace Velmar::RHI::APID3D12
