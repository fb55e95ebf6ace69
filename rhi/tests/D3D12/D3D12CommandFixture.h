/*
 * A gtest fixture for command tests: a test makes buffers, textures, heaps and framebuffers
 * through the Make helpers, writes views with WriteCBV or WriteFormattedUAV, opens a recording on
 * the runtime, seeds data, records its commands and reads results back. ReadBuffer and
 * ReadTexture2D end the recording and wait for the device, so a test that reads twice must call
 * StartRecording again in between. The fixture owns every wrapper it makes through vectors of
 * unique_ptr and holds one reference to each device object it creates; pipelines compiled through
 * it are kept in lists too. TearDown releases all of them in an order that keeps the GPU from
 * using anything already freed.
 */
#pragma once

// A runtime on the test host core, with buffers, textures, descriptor heaps and framebuffers made
// straight on the device: each handle holds what the runtime's resource operations would put there (a
// runtime-created resource with its state, a CPU heap and its shader-visible twin with the set offsets),
// so that pipelines and commands are tested apart from those operations. Results are read back with
// copies recorded on the runtime's own list.

#include "D3D12Testing/D3D12HostCore.h"
#include "D3D12Testing/D3D12ResourceDescs.h"
#include "D3D12Testing/DxbcKernels.h"

#include "D3D12/D3D12RHI.h"
#include "D3D12/D3D12Resources.h"
#include "D3D12/D3D12RootSignature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace Velmar::RHI::Tests {

class D3D12CommandTest : public D3D12RuntimeTest {
protected:
    using D3D12Buffer = APID3D12::D3D12Buffer;
    using D3D12DescriptorHeap = APID3D12::D3D12DescriptorHeap;
    using D3D12Framebuffer = APID3D12::D3D12Framebuffer;
    using D3D12Texture2D = APID3D12::D3D12Texture2D;

    // Order matters here: the open recording is stopped and the GPU drained before pipelines are
    // released, because they go at once; the runtime is released before the fixture drops its
    // wrappers and device references.
    void TearDown() override
    {
        // Pipelines go at once on release: only once the GPU is done with them.
        if (Rhi().IsRecording()) {
            // A test that failed an assertion can end with its recording still open.
            EXPECT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
        }
        Core().WaitIdle();
        for (ComputePSO* pso : m_ComputePSOs) {
            EXPECT_EQ(Runtime()->ReleaseComputePSO(pso), VRHI_SUCCESS);
        }
        for (GraphicsPSO* pso : m_GraphicsPSOs) {
            EXPECT_EQ(Runtime()->ReleaseGraphicPSO(pso), VRHI_SUCCESS);
        }
        ReleaseRuntime();
        m_Buffers.clear();
        m_Textures.clear();
        m_Heaps.clear();
        m_Framebuffers.clear();
        // Each object was pushed exactly once, by Create or CreateDescriptorHeap, so this drops
        // the reference it got at creation.
        for (IUnknown* object : m_Objects) {
            object->Release();
        }
        m_Objects.clear();
        // The base TearDown runs last, after everything made on its device is gone.
        D3D12RuntimeTest::TearDown();
    }

    // Compiles through the runtime; the pipeline is released in TearDown.
    ComputePSO* CompileCompute(const D3D12Testing::DxbcProgram& program, std::span<const DescriptorSetDesc> sets)
    {
        ComputePSODesc desc{};
        desc.CS = program.bytecode.data();
        desc.CSSize = program.bytecode.size();
        // desc holds only pointers into the span and the program bytecode, so both must stay alive
        // through CompileComputePSO.
        desc.descriptorSetsCount = sets.size();
        desc.descriptorSets = sets.data();
        ComputePSO* pso = nullptr;
        // EXPECT rather than ASSERT, so a failure returns null to the caller, which asserts on it.
        EXPECT_EQ(Runtime()->CompileComputePSO(desc, &pso), VRHI_SUCCESS);
        // Only pipelines that were created are kept, so TearDown never releases a null pipeline.
        if (pso) {
            m_ComputePSOs.push_back(pso);
        }
        return pso;
    }

    // A triangle list of `vs` and `ps` over one position element, depth-tested (less) into a D32FloatS8Uint
    // target. The programs, targets and element are pointed at, not copied.
    static GraphicsPSODesc DepthTestedDesc(const D3D12Testing::DxbcProgram& vs, const D3D12Testing::DxbcProgram& ps,
                                           const InputElementDesc* position, const RenderTargetDesc* targets,
                                           uint64_t targetsCount)
    {
        GraphicsPSODesc desc{};
        desc.VS = vs.bytecode.data();
        desc.VSSize = vs.bytecode.size();
        desc.PS = ps.bytecode.data();
        desc.PSSize = ps.bytecode.size();
        desc.depthStencil = {1, 1, ComparisonFunc::Less, TextureFormat::D32FloatS8Uint};
        desc.renderTargetsCount = targetsCount;
        desc.renderTargets = targets;
        desc.inputLayout.inputElementsCount = 1;
        desc.inputLayout.inputElements = position;
        // No culling, so the winding of the covering triangle does not decide whether it is drawn.
        desc.rasterizer = {CullMode::None, 0, 0};
        desc.topology = PrimitiveTopology::TriangleList;
        return desc;
    }

    GraphicsPSO* CompileGraphics(const GraphicsPSODesc& desc)
    {
        GraphicsPSO* pso = nullptr;
        EXPECT_EQ(Runtime()->CompileGraphicPSO(desc, &pso), VRHI_SUCCESS);
        if (pso) {
            m_GraphicsPSOs.push_back(pso);
        }
        return pso;
    }

    // The fixture's runtime is a D3D12RHI, which gives access to its device, recording list and
    // transitions.
    APID3D12::D3D12RHI& Rhi() { return *dynamic_cast<APID3D12::D3D12RHI*>(Runtime()); }
    ID3D12Device* Device() { return Rhi().GetDevice(); }

    // A runtime-created buffer: default heap with unordered access in COMMON, or an upload buffer
    // holding `words`.
    D3D12Buffer* MakeBuffer(uint64_t size, ResourceHeapType heapType = ResourceHeapType::Default,
                            std::span<const uint32_t> words = {})
    {
        D3D12_HEAP_PROPERTIES properties{};
        // Maps the runtime heap type to the native one; anything that is not Upload or Readback
        // becomes a default heap.
        properties.Type = heapType == ResourceHeapType::Upload     ? D3D12_HEAP_TYPE_UPLOAD
                          : heapType == ResourceHeapType::Readback ? D3D12_HEAP_TYPE_READBACK
                                                                   : D3D12_HEAP_TYPE_DEFAULT;
        // Direct3D 12 requires upload-heap resources to start in GENERIC_READ and readback-heap
        // resources in COPY_DEST; default buffers start in COMMON.
        const uint32_t state = heapType == ResourceHeapType::Upload     ? D3D12_RESOURCE_STATE_GENERIC_READ
                               : heapType == ResourceHeapType::Readback ? D3D12_RESOURCE_STATE_COPY_DEST
                                                                        : D3D12_RESOURCE_STATE_COMMON;
        // Only default-heap buffers get unordered access, which is what the kernels write through.
        const D3D12_RESOURCE_DESC desc = D3D12Testing::BufferResourceDesc(
            size, heapType == ResourceHeapType::Default ? D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS
                                                        : D3D12_RESOURCE_FLAG_NONE);
        auto buffer = std::make_unique<D3D12Buffer>();
        buffer->resource = Create(properties, desc, state, nullptr);
        buffer->desc = desc;
        // The runtime's TransitionBuffer issues barriers starting from currentState, so it has to
        // match the state the resource was created in.
        buffer->currentState = state;
        buffer->heapType = heapType;
        // Only an upload buffer that is given words gets filled; words.size_bytes() must not
        // exceed size.
        if (buffer->resource && !words.empty()) {
            void* mapped = nullptr;
            EXPECT_EQ(buffer->resource->Map(0, nullptr, &mapped), S_OK);
            // A null pointer means Map failed, which the EXPECT above has already reported.
            if (mapped) {
                std::memcpy(mapped, words.data(), words.size_bytes());
                buffer->resource->Unmap(0, nullptr);
            }
        }
        m_Buffers.push_back(std::move(buffer));
        // The pointer stays valid until TearDown: vector growth moves the unique_ptrs, not the
        // buffers they own.
        return m_Buffers.back().get();
    }

    // A runtime-created 2-D texture in COMMON, usable as a render target or depth-stencil.
    D3D12Texture2D* MakeTexture2D(uint32_t width, uint32_t height, DXGI_FORMAT format, D3D12_RESOURCE_FLAGS flags)
    {
        const D3D12_HEAP_PROPERTIES properties = D3D12Testing::HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
        const D3D12_RESOURCE_DESC desc = D3D12Testing::Texture2DResourceDesc(width, height, format, flags);
        auto texture = std::make_unique<D3D12Texture2D>();
        texture->resource = Create(properties, desc, D3D12_RESOURCE_STATE_COMMON, nullptr);
        texture->desc = desc;
        m_Textures.push_back(std::move(texture));
        return m_Textures.back().get();
    }

    // A descriptor heap laid out for `sets`, as the runtime lays one out.
    D3D12DescriptorHeap* MakeHeap(std::span<const DescriptorSetDesc> sets)
    {
        auto heap = std::make_unique<D3D12DescriptorHeap>();
        // Flat offsets of the sets, which GetDescriptorIndex uses to turn (set, offset) into a
        // heap index.
        heap->setOffsets = APID3D12::ComputeSetOffsets(sets.size(), sets.data());
        uint64_t count = 0;
        // Each set takes its highest binding plus one slots, and at least one. For FILL_SETS, two
        // sets each with binding 0, that gives 1 + 1 = 2 descriptors.
        for (size_t k = 0; k < sets.size(); ++k) {
            uint64_t size = 1;
            for (uint64_t i = 0; i < sets[k].bindingsCount; ++i) {
                size = std::max<uint64_t>(size, sets[k].bindings[i].binding + 1);
            }
            count += size;
        }
        heap->descriptorCount = count;
        heap->heapType = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
        // Views are written into the non-shader-visible CPU heap and copied into the
        // shader-visible twin, because Direct3D 12 copies descriptors only from non-shader-visible
        // heaps.
        heap->CPUHeap = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, UINT(count), false);
        heap->GPUHeap = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, UINT(count), true);
        heap->increment = Device()->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
        // The start handles are filled only when both heaps exist; otherwise they keep their
        // default values.
        if (heap->CPUHeap && heap->GPUHeap) {
            heap->CPUHeapCPUStartHandle = CPUStart(heap->CPUHeap);
            heap->GPUHeapCPUStartHandle = CPUStart(heap->GPUHeap);
            heap->GPUHeapGPUStartHandle = APID3D12::CallReturningRecord(
                heap->GPUHeap, &ID3D12DescriptorHeap::GetGPUDescriptorHandleForHeapStart);
        }
        m_Heaps.push_back(std::move(heap));
        return m_Heaps.back().get();
    }

    // A formatted buffer UAV over the whole buffer at (set, offset), in both native heaps.
    void WriteFormattedUAV(D3D12DescriptorHeap* heap, uint32_t set, uint32_t offset, D3D12Buffer* buffer,
                           DXGI_FORMAT format = DXGI_FORMAT_R32_UINT)
    {
        // Only R16_FLOAT is treated as 2 bytes; every other format counts as 4. A 256-byte buffer
        // as R32_UINT gives 64 elements, and any remainder bytes fall outside the view.
        const uint32_t elementSize = format == DXGI_FORMAT_R16_FLOAT ? 2 : 4;
        D3D12_UNORDERED_ACCESS_VIEW_DESC uav{};
        uav.Format = format;
        uav.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
        uav.Buffer.NumElements = UINT(buffer->desc.Width / elementSize);
        // (set, offset) is turned into a flat index through the heap's setOffsets, as the runtime
        // does.
        const uint32_t index = APID3D12::GetDescriptorIndex(*heap, DescriptorLocation{set, offset, heap});
        Device()->CreateUnorderedAccessView(buffer->resource, nullptr, &uav, heap->GetCPUHeapHandle(index));
        Publish(*heap, index);
        buffer->clearFormat = format;
    }

    void WriteCBV(D3D12DescriptorHeap* heap, uint32_t set, uint32_t offset, D3D12Buffer* buffer)
    {
        // The view spans the whole buffer; Direct3D 12 requires a CBV's size to be a multiple of
        // 256, which the 256-byte constant buffers here meet.
        const D3D12_CONSTANT_BUFFER_VIEW_DESC cbv{buffer->resource->GetGPUVirtualAddress(), UINT(buffer->desc.Width)};
        const uint32_t index = APID3D12::GetDescriptorIndex(*heap, DescriptorLocation{set, offset, heap});
        Device()->CreateConstantBufferView(&cbv, heap->GetCPUHeapHandle(index));
        Publish(*heap, index);
    }

    // Render-target views of `targets` and a depth-stencil view of `depth` (may be null).
    D3D12Framebuffer* MakeFramebuffer(std::span<D3D12Texture2D* const> targets, D3D12Texture2D* depth)
    {
        auto framebuffer = std::make_unique<D3D12Framebuffer>();
        // One RTV slot for each target; the DSV heap always gets one slot, even when depth is
        // null.
        framebuffer->RTVHeap = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, UINT(targets.size()), false);
        framebuffer->DSVHeap = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1, false);
        framebuffer->RTVIncrement = Device()->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
        framebuffer->RTVHeapCPUStartHandle = CPUStart(framebuffer->RTVHeap);
        framebuffer->DSVHeapCPUStartHandle = CPUStart(framebuffer->DSVHeap);
        for (size_t i = 0; i < targets.size(); ++i) {
            framebuffer->renderTargets.push_back(targets[i]);
            // A null view desc takes the format and dimension from the resource itself.
            Device()->CreateRenderTargetView(targets[i]->resource, nullptr, framebuffer->GetRTVHandle(uint32_t(i)));
        }
        if (depth) {
            framebuffer->depthStencil = depth;
            Device()->CreateDepthStencilView(depth->resource, nullptr, framebuffer->DSVHeapCPUStartHandle);
        }
        m_Framebuffers.push_back(std::move(framebuffer));
        return m_Framebuffers.back().get();
    }

    // Records a copy of `bytes` of the buffer into `data` on the open recording (left in place).
    void SeedBuffer(D3D12Buffer* buffer, std::span<const uint32_t> data)
    {
        // The upload buffer is kept until TearDown because the copy runs only when the list
        // executes, after this function has returned.
        D3D12Buffer* upload = MakeBuffer(data.size_bytes(), ResourceHeapType::Upload, data);
        ID3D12GraphicsCommandList* list = Rhi().GetRecordingCommandList();
        // In a void function ASSERT only returns from it; the caller carries on.
        ASSERT_NE(list, nullptr);
        APID3D12::D3D12BarrierBatch batch;
        // The barrier is flushed before the copy, so on the list the transition to COPY_DEST comes
        // first.
        Rhi().TransitionBuffer(batch, buffer, D3D12_RESOURCE_STATE_COPY_DEST);
        APID3D12::FlushBarriers(batch, list);
        list->CopyBufferRegion(buffer->resource, 0, upload->resource, 0, data.size_bytes());
    }

    // Copies the first `words` words of the buffer out after the work recorded so far, stops the
    // recording, waits for the GPU, and returns them.
    std::vector<uint32_t> ReadBuffer(D3D12Buffer* buffer, size_t words)
    {
        D3D12Buffer* readback = MakeBuffer(words * 4, ResourceHeapType::Readback);
        ID3D12GraphicsCommandList* list = Rhi().GetRecordingCommandList();
        EXPECT_NE(list, nullptr);
        // An empty result makes the caller's comparison fail instead of recording copies with no
        // list.
        if (!list) {
            return {};
        }
        APID3D12::D3D12BarrierBatch batch;
        Rhi().TransitionBuffer(batch, buffer, D3D12_RESOURCE_STATE_COPY_SOURCE);
        APID3D12::FlushBarriers(batch, list);
        list->CopyBufferRegion(readback->resource, 0, buffer->resource, 0, words * 4);
        // A buffer is read as one row whose pitch equals its length, so Finish removes no padding.
        return Finish(readback, words * 4, words * 4, 1);
    }

    // The texels of a 2-D texture of `texelBytes` per texel, row after row, as ReadBuffer does.
    std::vector<uint32_t> ReadTexture2D(D3D12Texture2D* texture, uint32_t texelBytes)
    {
        const auto width = uint32_t(texture->desc.Width);
        const uint32_t height = texture->desc.Height;
        const uint32_t rowBytes = width * texelBytes;
        // Rounds the row up to D3D12_TEXTURE_DATA_PITCH_ALIGNMENT. A 4x4 RGBA32Float texture has
        // 64-byte rows, which become a 256-byte pitch and a 1024-byte readback buffer.
        const uint32_t pitch =
            (rowBytes + D3D12_TEXTURE_DATA_PITCH_ALIGNMENT - 1) & ~(D3D12_TEXTURE_DATA_PITCH_ALIGNMENT - 1);
        D3D12Buffer* readback = MakeBuffer(uint64_t(pitch) * height, ResourceHeapType::Readback);
        ID3D12GraphicsCommandList* list = Rhi().GetRecordingCommandList();
        EXPECT_NE(list, nullptr);
        if (!list) {
            return {};
        }
        APID3D12::D3D12BarrierBatch batch;
        Rhi().TransitionTexture2D(batch, texture, D3D12_RESOURCE_STATE_COPY_SOURCE);
        APID3D12::FlushBarriers(batch, list);
        D3D12_TEXTURE_COPY_LOCATION destination{};
        destination.pResource = readback->resource;
        destination.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        // Offset 0, the texture's format, width, height, depth 1 and the padded pitch.
        destination.PlacedFootprint = {0, {texture->desc.Format, width, height, 1, pitch}};
        D3D12_TEXTURE_COPY_LOCATION source{};
        source.pResource = texture->resource;
        source.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        source.SubresourceIndex = 0;
        list->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
        // Finish drops each row's padding, leaving rowBytes per row.
        return Finish(readback, rowBytes, pitch, height);
    }

private:
    // A committed resource; every one created is recorded in m_Objects so TearDown can release it.
    ID3D12Resource* Create(const D3D12_HEAP_PROPERTIES& properties, const D3D12_RESOURCE_DESC& desc, uint32_t state,
                           const D3D12_CLEAR_VALUE* clear)
    {
        ID3D12Resource* resource = nullptr;
        EXPECT_EQ(Device()->CreateCommittedResource(&properties, D3D12_HEAP_FLAG_NONE, &desc,
                                                    static_cast<D3D12_RESOURCE_STATES>(state), clear,
                                                    IID_PPV_ARGS(&resource)),
                  S_OK);
        if (resource) {
            m_Objects.push_back(resource);
        }
        return resource;
    }

    ID3D12DescriptorHeap* CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE type, UINT count, bool shaderVisible)
    {
        // Node mask 0 addresses the single adapter node.
        D3D12_DESCRIPTOR_HEAP_DESC desc{type, count,
                                        shaderVisible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE
                                                      : D3D12_DESCRIPTOR_HEAP_FLAG_NONE,
                                        0};
        ID3D12DescriptorHeap* heap = nullptr;
        EXPECT_EQ(Device()->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&heap)), S_OK);
        if (heap) {
            m_Objects.push_back(heap);
        }
        return heap;
    }

    static D3D12_CPU_DESCRIPTOR_HANDLE CPUStart(ID3D12DescriptorHeap* heap)
    {
        return APID3D12::CallReturningRecord(heap, &ID3D12DescriptorHeap::GetCPUDescriptorHandleForHeapStart);
    }

    // Copies the descriptor at index from the CPU heap to the same index in the shader-visible
    // heap, where shaders read it.
    void Publish(const D3D12DescriptorHeap& heap, uint32_t index)
    {
        Device()->CopyDescriptorsSimple(1, heap.GetGPUHeapCPUHandle(index), heap.GetCPUHeapHandle(index),
                                        D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    }

    std::vector<uint32_t> Finish(D3D12Buffer* readback, size_t rowBytes, size_t pitch, size_t rows)
    {
        // The recording ends here; any further commands need another StartRecording.
        EXPECT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
        // Waits for the device, so the copies are complete before the readback buffer is mapped.
        Core().WaitIdle();
        // Sized for the unpadded data: 64-byte rows over 4 rows give 64 words.
        std::vector<uint32_t> words(rowBytes / 4 * rows);
        void* mapped = nullptr;
        EXPECT_EQ(readback->resource->Map(0, nullptr, &mapped), S_OK);
        if (!mapped) {
            return words;
        }
        for (size_t row = 0; row < rows; ++row) {
            // Row r goes to word r * rowBytes / 4 of the result and comes from byte r * pitch of
            // the mapping.
            std::memcpy(words.data() + row * rowBytes / 4, static_cast<const uint8_t*>(mapped) + row * pitch,
                        rowBytes);
        }
        readback->resource->Unmap(0, nullptr);
        return words;
    }

    std::vector<std::unique_ptr<D3D12Buffer>> m_Buffers;
    std::vector<std::unique_ptr<D3D12Texture2D>> m_Textures;
    std::vector<std::unique_ptr<D3D12DescriptorHeap>> m_Heaps;
    std::vector<std::unique_ptr<D3D12Framebuffer>> m_Framebuffers;
    // One reference for each committed resource and descriptor heap created, released once in
    // TearDown.
    std::vector<IUnknown*> m_Objects;
    std::vector<ComputePSO*> m_ComputePSOs;
    std::vector<GraphicsPSO*> m_GraphicsPSOs;
};

} // namespace Velmar::RHI::Tests
