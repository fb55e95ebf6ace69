// Pipelines of the Direct3D 12 runtime on libvkd3d: what CompileComputePSO and CompileGraphicPSO accept
// and refuse.
#include "D3D12CommandFixture.h"

#include "D3D12/D3D12Loader.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace Velmar::RHI::Tests {
namespace {

using D3D12Testing::DxbcBufferView;
using D3D12Testing::DxbcProgram;

// Adds nothing to D3D12CommandTest; the separate name groups these cases under their own suite.
class D3D12Pipelines : public D3D12CommandTest {};

// The fill kernel with its constants in set 0 and its output in set 1 (register space 1).
const DescriptorBinding FILL_CONSTANTS[] = {{0, DescriptorType::CBV, {}}};
// Set 1 holds a single formatted-buffer UAV at binding 0, which the kernel writes.
const DescriptorBinding FILL_OUTPUT[] = {{0, DescriptorType::FormattedBufferUAV, {}}};
// Each DescriptorSetDesc gives its binding count first, then the bindings: two sets of one binding
// each, constants first.
const DescriptorSetDesc FILL_SETS[] = {{1, FILL_CONSTANTS}, {1, FILL_OUTPUT}};

DxbcProgram SpacedFillKernel()
{
    // The two slot arguments place the constants and the output as FILL_SETS does, with the output
    // in register space 1 to match set 1.
    return D3D12Testing::FillKernel(DxbcBufferView::FormattedUInt, {0, 0}, {0, 1});
}

TEST_F(D3D12Pipelines, ComputePipelineOwnsItsRootSignatureAndState)
{
    const DxbcProgram kernel = SpacedFillKernel();
    // CompileCompute is the fixture's helper; the assertion stops the test before the downcast if
    // it yields no pipeline.
    ComputePSO* pso = CompileCompute(kernel, FILL_SETS);
    ASSERT_NE(pso, nullptr);
    // The downcast exposes the native objects the pipeline holds, and a usable pipeline needs both
    // of them.
    const auto* d3dPSO = static_cast<const APID3D12::D3D12ComputePSO*>(pso);
    EXPECT_NE(d3dPSO->rootSignature, nullptr);
    EXPECT_NE(d3dPSO->pipelineState, nullptr);
}

TEST_F(D3D12Pipelines, ComputeRefusalsLeaveTheOutputUntouched)
{
    const DxbcProgram kernel = SpacedFillKernel();
    // Sixty-four bytes that form no program: four bytes set, the rest zero.
    const uint8_t garbage[64] = {1, 2, 3, 4};
    struct Refusal {
        const char* name;
        const void* code;
        uint64_t size;
        uint64_t setsCount;
        const DescriptorSetDesc* sets;
    };
    // Each row breaks one input and keeps the rest valid, so the refusal is tied to that input:
    // null code, zero size, a set count of two with no set array, and bytes that are no program.
    const Refusal refusals[] = {
        // A build without bytecode for this API hands over nothing: a status, never an empty pipeline.
        {"NoBytecode", nullptr, 0, 2, FILL_SETS},
        {"EmptyBytecode", kernel.bytecode.data(), 0, 2, FILL_SETS},
        {"SetsMissing", kernel.bytecode.data(), kernel.bytecode.size(), 2, nullptr},
        {"NotAProgram", garbage, sizeof(garbage), 2, FILL_SETS},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        ComputePSODesc desc{};
        desc.CS = refusal.code;
        desc.CSSize = refusal.size;
        desc.descriptorSetsCount = refusal.setsCount;
        desc.descriptorSets = refusal.sets;
        // An arbitrary non-null value; finding it unchanged shows the call wrote nothing, not even
        // nullptr, which a null start could not show.
        auto* const untouched = reinterpret_cast<ComputePSO*>(uintptr_t(0x5A5A));
        ComputePSO* pso = untouched;
        EXPECT_NE(Runtime()->CompileComputePSO(desc, &pso), VRHI_SUCCESS);
        EXPECT_EQ(pso, untouched);
    }
    // Valid bytecode with nowhere to put the result must still be refused, with the status for a
    // bad argument.
    ComputePSODesc desc{};
    desc.CS = kernel.bytecode.data();
    desc.CSSize = kernel.bytecode.size();
    EXPECT_EQ(Runtime()->CompileComputePSO(desc, nullptr), VRHI_INVALID_ARGUMENT);
}

TEST_F(D3D12Pipelines, RootSignatureSerialiserIsBound)
{
    // The serialiser is a function pointer the loader resolves; without it no root signature could
    // be built.
    EXPECT_NE(APID3D12::GetD3D12SerializeRootSignature(), nullptr);
}

// One three-component 32-bit float position at offset 0 of each vertex.
const InputElementDesc POSITION[] = {{"POSITION", 0, InputElementFormat::Float32, {}, 3, 0}};
const RenderTargetDesc COLOUR_TARGET[] = {{TextureFormat::RGBA32Float, 0, BlendFactor::One, BlendFactor::Zero,
                                           BlendOp::Add, BlendFactor::One, BlendFactor::Zero, BlendOp::Add,
                                           ColorWriteMask(15)}};

TEST_F(D3D12Pipelines, GraphicsPipelineWithDepthAndItsRefusals)
{
    const DxbcProgram vs = D3D12Testing::PositionVertexShader();
    const DxbcProgram ps = D3D12Testing::ConstantColourPixelShader({1, 0, 0, 1});
    GraphicsPSODesc desc = DepthTestedDesc(vs, ps, POSITION, COLOUR_TARGET, 1);
    // Three 32-bit floats of POSITION take 12 bytes per vertex.
    desc.vertexStride = 12;
    GraphicsPSO* pso = CompileGraphics(desc);
    ASSERT_NE(pso, nullptr);
    EXPECT_EQ(static_cast<const APID3D12::D3D12GraphicsPSO*>(pso)->primitiveTopology,
              D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);

    GraphicsPSODesc noVertexShader = desc;
    noVertexShader.VSSize = 0;
    GraphicsPSODesc threeHalfFloats = desc;
    // DXGI has 16-bit float formats with one, two or four components only, so three half floats
    // have no native format.
    const InputElementDesc halfPosition[] = {{"POSITION", 0, InputElementFormat::Float16, {}, 3, 0}};
    threeHalfFloats.inputLayout.inputElements = halfPosition;
    GraphicsPSODesc tooManyTargets = desc;
    // Direct3D 12 binds at most eight render targets at once.
    tooManyTargets.renderTargetsCount = 9;
    for (const GraphicsPSODesc* refused : {&noVertexShader, &threeHalfFloats, &tooManyTargets}) {
        // Each refused desc must leave the output null.
        GraphicsPSO* out = nullptr;
        EXPECT_EQ(Runtime()->CompileGraphicPSO(*refused, &out), VRHI_INVALID_ARGUMENT);
        EXPECT_EQ(out, nullptr);
    }
}

} // namespace
} // namespace Velmar::RHI::Tests
