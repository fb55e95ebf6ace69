// A validation layer over the fake runtime, with a few valid objects made through the layer, for the
// report tests. Output of the set-up is the caller's to capture.
#pragma once

#include <initializer_list>
#include <vector>

#include "FakeRuntime.h"
#include "Layers/DebugLayer.h"

namespace Velmar::RHI::Testing {

// Start builds the layer over a fake, and the Make helpers create objects through the layer so it
// knows them. The destructor releases the layer if Finish has not already done so.
struct LayerSession {
    FakeLog log;
    // The fake holds a reference to log. log is declared first, and Finish runs in the destructor
    // body before any member is destroyed, so the log outlives every call the release makes.
    FakeRuntime* inner = nullptr;
    Layers::DebugLayer* layer = nullptr;

    // Valid objects: a heap with set 0 = bindings {0, 5} (size 6) and set 1 without bindings (size 1),
    // a compute and a graphics pipeline, a framebuffer with one render target and no depth-stencil.
    DescriptorHeap* heap = nullptr;
    ComputePSO* computePSO = nullptr;
    GraphicsPSO* graphicsPSO = nullptr;
    Framebuffer* framebuffer = nullptr;
    Texture2D* target = nullptr;
    // The location stays default until Start has made the heap. After that it points into that
    // heap.
    DescriptorLocation location{};

    // Copying is deleted because a copy's fake would still write to the original log, and both
    // destructors would release the same layer.
    LayerSession() = default;
    LayerSession(const LayerSession&) = delete;
    LayerSession& operator=(const LayerSession&) = delete;
    ~LayerSession() { Finish(); }

    // With initialize false, the layer exists but Initialize is never called and every default
    // object stays null.
    void Start(bool initialize = true)
    {
        inner = new FakeRuntime(log);
        layer = new Layers::DebugLayer(inner);
        if (!initialize)
            return;
        // The result is ignored. With the log's default status, the fake answers success.
        layer->Initialize();
        // The heap is made before the location that points at it.
        heap = MakeHeap({{0, 5}, {}});
        location = DescriptorLocation{0, 0, heap};
        ComputePSODesc compute{};
        // The storage is static so the pointer stored in the desc stays valid after Start returns.
        static const unsigned char bytecode[4] = {};
        compute.CS = bytecode;
        compute.CSSize = sizeof(bytecode);
        compute.debugName = "compute";
        layer->CompileComputePSO(compute, &computePSO);
        GraphicsPSODesc graphics = ValidGraphicsPSODesc();
        layer->CompileGraphicPSO(graphics, &graphicsPSO);
        // The target is made before the framebuffer because CreateFramebuffer takes it as its
        // one-element render-target array.
        target = MakeTexture2D("target");
        layer->CreateFramebuffer(1, &target, nullptr, "framebuffer", &framebuffer);
    }

    // Releases the valid objects of Start, so a leak report holds only what a test made.
    void ReleaseDefaults()
    {
        // The framebuffer is released before the texture it was made with.
        layer->ReleaseDescriptorHeap(heap);
        layer->ReleaseComputePSO(computePSO);
        layer->ReleaseGraphicPSO(graphicsPSO);
        layer->ReleaseFramebuffer(framebuffer);
        layer->ReleaseTexture2D(target);
    }

    // Releases the current layer (reporting whatever it reports) and starts a new one.
    void Restart(bool initialize)
    {
        // The log is not cleared, so calls from the earlier layer stay in log.calls.
        Finish();
        Start(initialize);
    }

    void Finish()
    {
        // Setting layer to null makes a second Finish, such as the one in the destructor, do
        // nothing.
        if (layer != nullptr)
            layer->Release();
        layer = nullptr;
    }

    // The element and the bytecode are static, so the returned desc's pointers stay valid after it
    // returns. The topology keeps its zero value.
    static GraphicsPSODesc ValidGraphicsPSODesc()
    {
        static const unsigned char bytecode[4] = {};
        static const InputElementDesc element = {"POSITION", 0, InputElementFormat::Float32, {}, 3, 0};
        GraphicsPSODesc desc{};
        desc.VS = bytecode;
        desc.VSSize = sizeof(bytecode);
        desc.PS = bytecode;
        desc.PSSize = sizeof(bytecode);
        desc.inputLayout.inputElementsCount = 1;
        desc.inputLayout.inputElements = &element;
        desc.PSODebugName = "graphics";
        desc.VSDebugName = "vs";
        desc.PSDebugName = "ps";
        return desc;
    }

    Buffer* MakeBuffer(uint64_t size, ResourceUsage usage, ResourceHeapType heapType = ResourceHeapType::Default,
                       uint32_t stride = 0, const char* name = "buffer")
    {
        // The pointer starts null, so a call that writes no handle back, for example when
        // log.produceHandles is false, returns nullptr.
        Buffer* buffer = nullptr;
        layer->CreateBuffer(size, heapType, usage, stride, name, &buffer);
        return buffer;
    }

    Texture2D* MakeTexture2D(const char* name = "texture")
    {
        Texture2D* texture = nullptr;
        layer->CreateTexture2D(4, 4, 1, TextureFormat::RGBA8Unorm, ResourceUsage::ShaderResource, name, &texture);
        return texture;
    }

    Texture3D* MakeTexture3D(const char* name = "volume")
    {
        Texture3D* texture = nullptr;
        layer->CreateTexture3D(4, 4, 4, 1, TextureFormat::R32Float, ResourceUsage::ShaderResource, name, &texture);
        return texture;
    }

    DescriptorHeap* MakeHeap(std::initializer_list<std::vector<uint32_t>> sets, const char* name = "heap")
    {
        std::vector<std::vector<DescriptorBinding>> bindings;
        for (const std::vector<uint32_t>& set : sets) {
            // All bindings are pushed before any data() pointer is taken, because each push_back
            // can move a set's storage.
            bindings.emplace_back();
            for (uint32_t binding : set)
                bindings.back().push_back(DescriptorBinding{binding, DescriptorType::BufferUAV, {}});
        }
        std::vector<DescriptorSetDesc> setDescs;
        for (const auto& set : bindings)
            setDescs.push_back(DescriptorSetDesc{set.size(), set.empty() ? nullptr : set.data()});
        // The desc points into the local vectors, so those pointers are valid only until MakeHeap
        // returns.
        DescriptorHeapDesc desc{setDescs.size(), setDescs.data()};
        DescriptorHeap* created = nullptr;
        layer->CreateDescriptorHeap(DescriptorHeapType::CBVSRVUAV, desc, name, &created);
        return created;
    }

    QueryHeap* MakeQueryHeap(uint64_t count, const char* name = "queries")
    {
        QueryHeap* created = nullptr;
        layer->CreateQueryHeap(QueryHeapType::Timestamp, count, name, &created);
        return created;
    }

    DispatchDesc ValidDispatch() const
    {
        DispatchDesc desc{};
        desc.heap = heap;
        desc.pso = computePSO;
        // Group counts of zero draw reports, as the Dispatch routing row shows, so each count is
        // set to 1.
        desc.dimensions = {1, 1, 1};
        return desc;
    }

    // This works for any draw desc type that has these fields. Index and indirect-argument buffers
    // stay null, and a null one draws a report, so callers set them for the indexed and indirect
    // variants.
    template <class TDraw> TDraw ValidDraw() const
    {
        static const RenderTargetClearValue clear{};
        TDraw desc{};
        desc.heap = heap;
        desc.pso = graphicsPSO;
        desc.framebuffer = framebuffer;
        // A single clear value matches the framebuffer's single render target. It is static, so
        // the pointer outlives the call.
        desc.rtClearValuesCount = 1;
        desc.rtClearValues = &clear;
        return desc;
    }
};

} // namespace Velmar::RHI::Testing
