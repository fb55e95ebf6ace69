// Root signatures and pipelines of the Direct3D 12 runtime on libvkd3d: the table layout that must match
// the descriptor heap's, and what CompileComputePSO / CompileGraphicPSO accept and refuse.
#include "D3D12CommandFixture.h"

#include "D3D12/D3D12Loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Velmar::RHI::Tests {
namespace {

using D3D12Testing::DxbcBufferView;
using D3D12Testing::DxbcProgram;

struct ExpectedRange {
    D3D12_DESCRIPTOR_RANGE_TYPE type;
    uint32_t shaderRegister;
    uint32_t space;
    uint32_t offset;
};

struct LayoutCase {
    const char* name;
    std::vector<std::vector<DescriptorBinding>> sets;
    std::vector<uint64_t> setOffsets;
    std::vector<ExpectedRange> ranges;
};

void PrintTo(const LayoutCase& layout, std::ostream* os)
{
    *os << layout.name;
}

DescriptorBinding Bind(uint32_t binding, DescriptorType type)
{
    return DescriptorBinding{binding, type, {}};
}

constexpr auto CBV = D3D12_DESCRIPTOR_RANGE_TYPE_CBV;
constexpr auto SRV = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
constexpr auto UAV = D3D12_DESCRIPTOR_RANGE_TYPE_UAV;

const LayoutCase LAYOUT_CASES[] = {
    {"ConstantsThenThreeUAVsInSpaceOne",
     {{Bind(0, DescriptorType::CBV)},
      {Bind(0, DescriptorType::BufferUAV), Bind(1, DescriptorType::BufferUAV), Bind(2, DescriptorType::BufferUAV)}},
     {0, 1},
     {{CBV, 0, 0, 0}, {UAV, 0, 1, 1}, {UAV, 1, 1, 2}, {UAV, 2, 1, 3}}},
    {"SetsStartAfterTheLargestBindingOfTheSetBefore",
     {{Bind(4, DescriptorType::FormattedBufferSRV), Bind(1, DescriptorType::Texture2DSRV)},
      {Bind(0, DescriptorType::Texture3DUAV)},
      {Bind(0, DescriptorType::CBV)}},
     {0, 5, 6},
     {{SRV, 4, 0, 4}, {SRV, 1, 0, 1}, {UAV, 0, 1, 5}, {CBV, 0, 2, 6}}},
    {"SamplerSetAddsNoRangeButShiftsTheNext",
     {{Bind(0, DescriptorType::Sampler), Bind(1, DescriptorType::Sampler)}, {Bind(0, DescriptorType::BufferSRV)}},
     {0, 2},
     {{SRV, 0, 1, 2}}},
    {"SamplerAfterAViewAddsNoRange",
     {{Bind(0, DescriptorType::Texture2DSRV), Bind(1, DescriptorType::Sampler), Bind(2, DescriptorType::CBV)}},
     {0},
     {{SRV, 0, 0, 0}, {CBV, 2, 0, 2}}},
    {"EmptySetTakesOneDescriptor", {{}, {Bind(0, DescriptorType::FormattedBufferUAV)}}, {0, 1}, {{UAV, 0, 1, 1}}},
};

class D3D12RootSignatureLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(D3D12RootSignatureLayout, TableOffsetsAreTheHeapIndices)
{
    const LayoutCase& layout = GetParam();
    std::vector<DescriptorSetDesc> sets;
    for (const auto& bindings : layout.sets) {
        sets.push_back(DescriptorSetDesc{bindings.size(), bindings.data()});
    }
    EXPECT_EQ(APID3D12::ComputeSetOffsets(sets.size(), sets.data()), layout.setOffsets);
    const std::vector<D3D12_DESCRIPTOR_RANGE> ranges = APID3D12::BuildDescriptorRanges(sets.size(), sets.data());
    ASSERT_EQ(ranges.size(), layout.ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
        SCOPED_TRACE("range " + std::to_string(i));
        EXPECT_EQ(ranges[i].RangeType, layout.ranges[i].type);
        EXPECT_EQ(ranges[i].NumDescriptors, 1u);
        EXPECT_EQ(ranges[i].BaseShaderRegister, layout.ranges[i].shaderRegister);
        EXPECT_EQ(ranges[i].RegisterSpace, layout.ranges[i].space);
        EXPECT_EQ(ranges[i].OffsetInDescriptorsFromTableStart, layout.ranges[i].offset);
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, D3D12RootSignatureLayout, ::testing::ValuesIn(LAYOUT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class D3D12Pipelines : public D3D12CommandTest {};

// The fill kernel with its constants in set 0 and its output in set 1 (register space 1).
const DescriptorBinding FILL_CONSTANTS[] = {{0, DescriptorType::CBV, {}}};
const DescriptorBinding FILL_OUTPUT[] = {{0, DescriptorType::FormattedBufferUAV, {}}};
const DescriptorSetDesc FILL_SETS[] = {{1, FILL_CONSTANTS}, {1, FILL_OUTPUT}};

DxbcProgram SpacedFillKernel()
{
    return D3D12Testing::FillKernel(DxbcBufferView::FormattedUInt, {0, 0}, {0, 1});
}

TEST_F(D3D12Pipelines, ComputePipelineOwnsItsRootSignatureAndState)
{
    const DxbcProgram kernel = SpacedFillKernel();
    ComputePSO* pso = CompileCompute(kernel, FILL_SETS);
    ASSERT_NE(pso, nullptr);
    const auto* d3dPSO = static_cast<const APID3D12::D3D12ComputePSO*>(pso);
    EXPECT_NE(d3dPSO->rootSignature, nullptr);
    EXPECT_NE(d3dPSO->pipelineState, nullptr);
}

TEST_F(D3D12Pipelines, ComputeRefusalsLeaveTheOutputUntouched)
{
    const DxbcProgram kernel = SpacedFillKernel();
    const uint8_t garbage[64] = {1, 2, 3, 4};
    struct Refusal {
        const char* name;
        const void* code;
        uint64_t size;
        uint64_t setsCount;
        const DescriptorSetDesc* sets;
    };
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
        auto* const untouched = reinterpret_cast<ComputePSO*>(uintptr_t(0x5A5A));
        ComputePSO* pso = untouched;
        EXPECT_NE(Runtime()->CompileComputePSO(desc, &pso), VRHI_SUCCESS);
        EXPECT_EQ(pso, untouched);
    }
    ComputePSODesc desc{};
    desc.CS = kernel.bytecode.data();
    desc.CSSize = kernel.bytecode.size();
    EXPECT_EQ(Runtime()->CompileComputePSO(desc, nullptr), VRHI_INVALID_ARGUMENT);
}

TEST_F(D3D12Pipelines, RootSignatureSerialiserIsBound)
{
    EXPECT_NE(APID3D12::GetD3D12SerializeRootSignature(), nullptr);
}

const InputElementDesc POSITION[] = {{"POSITION", 0, InputElementFormat::Float32, {}, 3, 0}};
const RenderTargetDesc COLOUR_TARGET[] = {{TextureFormat::RGBA32Float, 0, BlendFactor::One, BlendFactor::Zero,
                                           BlendOp::Add, BlendFactor::One, BlendFactor::Zero, BlendOp::Add,
                                           ColorWriteMask(15)}};

TEST_F(D3D12Pipelines, GraphicsPipelineWithDepthAndItsRefusals)
{
    const DxbcProgram vs = D3D12Testing::PositionVertexShader();
    const DxbcProgram ps = D3D12Testing::ConstantColourPixelShader({1, 0, 0, 1});
    GraphicsPSODesc desc{};
    desc.VS = vs.bytecode.data();
    desc.VSSize = vs.bytecode.size();
    desc.PS = ps.bytecode.data();
    desc.PSSize = ps.bytecode.size();
    desc.depthStencil = {1, 1, ComparisonFunc::Less, TextureFormat::D32FloatS8Uint};
    desc.renderTargetsCount = 1;
    desc.renderTargets = COLOUR_TARGET;
    desc.inputLayout.inputElementsCount = 1;
    desc.inputLayout.inputElements = POSITION;
    desc.vertexStride = 12;
    desc.rasterizer = {CullMode::None, 0, 0};
    desc.topology = PrimitiveTopology::TriangleList;
    GraphicsPSO* pso = CompileGraphics(desc);
    ASSERT_NE(pso, nullptr);
    EXPECT_EQ(static_cast<const APID3D12::D3D12GraphicsPSO*>(pso)->primitiveTopology,
              D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);

    GraphicsPSODesc noVertexShader = desc;
    noVertexShader.VSSize = 0;
    GraphicsPSODesc threeHalfFloats = desc;
    const InputElementDesc halfPosition[] = {{"POSITION", 0, InputElementFormat::Float16, {}, 3, 0}};
    threeHalfFloats.inputLayout.inputElements = halfPosition;
    GraphicsPSODesc tooManyTargets = desc;
    tooManyTargets.renderTargetsCount = 9;
    for (const GraphicsPSODesc* refused : {&noVertexShader, &threeHalfFloats, &tooManyTargets}) {
        GraphicsPSO* out = nullptr;
        EXPECT_EQ(Runtime()->CompileGraphicPSO(*refused, &out), VRHI_INVALID_ARGUMENT);
        EXPECT_EQ(out, nullptr);
    }
}

} // namespace
} // namespace Velmar::RHI::Tests
