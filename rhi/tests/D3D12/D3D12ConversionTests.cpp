// Every row of the Direct3D 12 conversion tables. Each row holds the expected number and the header's
// enumerator of that name, so a wrong number in a row or in the code is caught either way.
#include "D3D12/D3D12RHIStatic.h"
#include "D3D12/D3DRHIShared.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

namespace Velmar::RHI::APID3D12 {
namespace {

// One table row holds three values: the input as a plain number, the output number expected, and
// the header enumerator that should equal that number, so the literal and the header check each
// other.
struct Row {
    // Raw input number, cast to the tested enumeration's type before conversion; flag tables put
    // OR-ed bits here.
    uint32_t in;
    uint32_t number;
    uint32_t enumerator;
};

// In is given explicitly because the rows hold plain numbers, while Convert is deduced from the
// callable, so an overloaded function name has to be wrapped in a lambda.
template <typename In, typename Convert>
void ExpectTable(const char* name, Convert convert, std::initializer_list<Row> rows)
{
    // EXPECT rather than ASSERT keeps the loop going, so every row is checked and each failing row
    // is reported under its own trace.
    for (const Row& row : rows) {
        // Labels each failure with the table name and the input, for example "ToD3D12Blend(6)".
        SCOPED_TRACE(std::string(name) + "(" + std::to_string(row.in) + ")");
        // Catches a typo in the expected number before it can hide or fake a conversion error.
        EXPECT_EQ(row.number, row.enumerator);
        // Both sides are compared as uint32_t, so the converter may return any enumeration or
        // integer type.
        EXPECT_EQ(static_cast<uint32_t>(convert(static_cast<In>(row.in))), row.number);
    }
}

// Checks ToDXGIFormat for texture formats, for buffer view formats, and for vertex input elements
// given as a component type and count.
TEST(D3D12Conversions, FormatsOfTexturesBuffersAndVertexInput)
{
    // The lambda selects the TextureFormat overload of ToDXGIFormat; the rows start at 1, and
    // TextureFormat::None is left to the death test, which expects it to assert.
    ExpectTable<TextureFormat>("ToDXGIFormat", [](TextureFormat f) { return ToDXGIFormat(f); },
                               {{1, 28, DXGI_FORMAT_R8G8B8A8_UNORM},
                                {2, 10, DXGI_FORMAT_R16G16B16A16_FLOAT},
                                {3, 2, DXGI_FORMAT_R32G32B32A32_FLOAT},
                                {4, 54, DXGI_FORMAT_R16_FLOAT},
                                {5, 41, DXGI_FORMAT_R32_FLOAT},
                                {6, 20, DXGI_FORMAT_D32_FLOAT_S8X24_UINT}});
    // BufferViewFormat inputs 1 and 2 convert; 0 asserts in the death test, and the layout tests
    // below reject 3 as an unknown format.
    ExpectTable<BufferViewFormat>("ToDXGIFormat", [](BufferViewFormat f) { return ToDXGIFormat(f); },
                                  {{1, 42, DXGI_FORMAT_R32_UINT}, {2, 54, DXGI_FORMAT_R16_FLOAT}});

    // Vertex input rows need a component count beside the format, which the one-input Row cannot
    // carry, so they get their own loop.
    struct InputRow {
        InputElementFormat format;
        uint32_t count;
        uint32_t number;
        DXGI_FORMAT enumerator;
    };
    // The 16-bit formats list counts 1, 2 and 4 only, while the 32-bit ones also take 3; the death
    // test expects Float16 x3, Uint16 x3 and Float32 x5 to assert.
    const InputRow inputs[] = {
        {InputElementFormat::Float16, 1, 54, DXGI_FORMAT_R16_FLOAT},
        {InputElementFormat::Float16, 2, 34, DXGI_FORMAT_R16G16_FLOAT},
        {InputElementFormat::Float16, 4, 10, DXGI_FORMAT_R16G16B16A16_FLOAT},
        {InputElementFormat::Float32, 1, 41, DXGI_FORMAT_R32_FLOAT},
        {InputElementFormat::Float32, 2, 16, DXGI_FORMAT_R32G32_FLOAT},
        {InputElementFormat::Float32, 3, 6, DXGI_FORMAT_R32G32B32_FLOAT},
        {InputElementFormat::Float32, 4, 2, DXGI_FORMAT_R32G32B32A32_FLOAT},
        {InputElementFormat::Uint16, 1, 57, DXGI_FORMAT_R16_UINT},
        {InputElementFormat::Uint16, 2, 36, DXGI_FORMAT_R16G16_UINT},
        {InputElementFormat::Uint16, 4, 12, DXGI_FORMAT_R16G16B16A16_UINT},
        {InputElementFormat::Uint32, 1, 42, DXGI_FORMAT_R32_UINT},
        {InputElementFormat::Uint32, 2, 17, DXGI_FORMAT_R32G32_UINT},
        {InputElementFormat::Uint32, 3, 7, DXGI_FORMAT_R32G32B32_UINT},
        {InputElementFormat::Uint32, 4, 3, DXGI_FORMAT_R32G32B32A32_UINT},
    };
    for (const InputRow& row : inputs) {
        // The format prints as its integer value, followed by x and the component count.
        SCOPED_TRACE("input format " + std::to_string(static_cast<int>(row.format)) + " x" + std::to_string(row.count));
        EXPECT_EQ(row.number, static_cast<uint32_t>(row.enumerator));
        // Same two checks as ExpectTable: first the number against the header, then the
        // two-argument ToDXGIFormat against the number.
        EXPECT_EQ(static_cast<uint32_t>(ToDXGIFormat(row.format, row.count)), row.number);
    }
}

// Checks the shader-resource, unordered-access, render-target and depth-stencil view formats
// derived from a resource's format.
TEST(D3D12Conversions, ViewFormatsOfAResourceFormat)
{
    // Zero marks a view the row leaves unchecked; the death test expects two of these,
    // R11G11B10_FLOAT to RTV and R16_UNORM to UAV, to assert.
    constexpr uint32_t NONE = 0;
    struct ViewRow {
        uint32_t source;
        DXGI_FORMAT sourceEnumerator;
        uint32_t srv, uav, rtv;
    };
    // Expected view formats by number; the source column pins every number of the Part to the header.
    const ViewRow rows[] = {
        {1, DXGI_FORMAT_R32G32B32A32_TYPELESS, 2, 2, 2},
        {2, DXGI_FORMAT_R32G32B32A32_FLOAT, 2, 2, 2},
        {9, DXGI_FORMAT_R16G16B16A16_TYPELESS, 10, 10, 10},
        {10, DXGI_FORMAT_R16G16B16A16_FLOAT, 10, 10, 10},
        {26, DXGI_FORMAT_R11G11B10_FLOAT, 26, 26, NONE},
        {27, DXGI_FORMAT_R8G8B8A8_TYPELESS, 28, 28, 28},
        {28, DXGI_FORMAT_R8G8B8A8_UNORM, 28, 28, 28},
        {29, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 28, 28, 28},
        {33, DXGI_FORMAT_R16G16_TYPELESS, 34, 34, 34},
        {34, DXGI_FORMAT_R16G16_FLOAT, 34, 34, 34},
        {39, DXGI_FORMAT_R32_TYPELESS, 41, 41, 41},
        {41, DXGI_FORMAT_R32_FLOAT, 41, 41, 41},
        // R16_TYPELESS: shader views read floats, render targets are R16_UNORM (56).
        {53, DXGI_FORMAT_R16_TYPELESS, 54, 54, 56},
        {54, DXGI_FORMAT_R16_FLOAT, 54, 54, 54},
        {56, DXGI_FORMAT_R16_UNORM, 56, NONE, 56},
    };
    // Typeless and typed sources give the same views, for example sources 27, 28 and 29 all yield
    // 28 for SRV, UAV and RTV.
    for (const ViewRow& row : rows) {
        SCOPED_TRACE("source format " + std::to_string(row.source));
        EXPECT_EQ(row.source, static_cast<uint32_t>(row.sourceEnumerator));
        const DXGI_FORMAT source = row.sourceEnumerator;
        // SRV has no NONE check, so every listed source must have a shader view.
        EXPECT_EQ(static_cast<uint32_t>(ToSRVFormat(source)), row.srv);
        if (row.uav != NONE) {
            EXPECT_EQ(static_cast<uint32_t>(ToUAVFormat(source)), row.uav);
        }
        if (row.rtv != NONE) {
            EXPECT_EQ(static_cast<uint32_t>(ToRTVFormat(source)), row.rtv);
        }
    }
    // ToDSVFormat is passed by name rather than wrapped like ToDXGIFormat; typeless sources map to
    // their depth format (19 to 20, 39 to 40, 53 to 55) and depth formats map to themselves.
    ExpectTable<DXGI_FORMAT>("ToDSVFormat", ToDSVFormat,
                             {{19, 20, DXGI_FORMAT_D32_FLOAT_S8X24_UINT},
                              {20, 20, DXGI_FORMAT_D32_FLOAT_S8X24_UINT},
                              {39, 40, DXGI_FORMAT_D32_FLOAT},
                              {53, 55, DXGI_FORMAT_D16_UNORM},
                              {55, 55, DXGI_FORMAT_D16_UNORM}});
    // The DSV rows pin only their outputs; inputs 39 and 53 are pinned by the view rows above, but
    // 19 appears nowhere else, so this line pins it.
    EXPECT_EQ(19u, static_cast<uint32_t>(DXGI_FORMAT_R32G8X24_TYPELESS));
}

// Checks GetDXGIFormatSize, the byte size of one element, for each listed format.
TEST(D3D12Conversions, FormattedBufferElementSizes)
{
    struct SizeRow {
        uint32_t number;
        DXGI_FORMAT enumerator;
        uint32_t size;
    };
    const SizeRow rows[] = {
        {2, DXGI_FORMAT_R32G32B32A32_FLOAT, 16}, {3, DXGI_FORMAT_R32G32B32A32_UINT, 16},
        {6, DXGI_FORMAT_R32G32B32_FLOAT, 12},    {7, DXGI_FORMAT_R32G32B32_UINT, 12},
        {10, DXGI_FORMAT_R16G16B16A16_FLOAT, 8}, {12, DXGI_FORMAT_R16G16B16A16_UINT, 8},
        {16, DXGI_FORMAT_R32G32_FLOAT, 8},       {17, DXGI_FORMAT_R32G32_UINT, 8},
        {28, DXGI_FORMAT_R8G8B8A8_UNORM, 4},     {34, DXGI_FORMAT_R16G16_FLOAT, 4},
        {36, DXGI_FORMAT_R16G16_UINT, 4},        {41, DXGI_FORMAT_R32_FLOAT, 4},
        {42, DXGI_FORMAT_R32_UINT, 4},           {54, DXGI_FORMAT_R16_FLOAT, 2},
        {57, DXGI_FORMAT_R16_UINT, 2},
    };
    for (const SizeRow& row : rows) {
        SCOPED_TRACE("format " + std::to_string(row.number));
        EXPECT_EQ(row.number, static_cast<uint32_t>(row.enumerator));
        // Sizes are component count times component width, for example R16G16B16A16 is 4 x 2 = 8
        // bytes and R32G32B32 is 3 x 4 = 12; a depth format such as D32_FLOAT asserts in the death
        // test instead.
        EXPECT_EQ(GetDXGIFormatSize(row.enumerator), row.size);
    }
}

// Checks the fixed-function enumerations, where the input and output orders differ and several
// inputs can share one output.
TEST(D3D12Conversions, Enumerations)
{
    // Each heap type is one higher on the Direct3D 12 side: 0 becomes 1 and 2 becomes 3.
    ExpectTable<ResourceHeapType>("ToD3D12HeapType", ToD3D12HeapType,
                                  {{0, 1, D3D12_HEAP_TYPE_DEFAULT}, {1, 2, D3D12_HEAP_TYPE_UPLOAD},
                                   {2, 3, D3D12_HEAP_TYPE_READBACK}});
    ExpectTable<QueryHeapType>("ToD3D12QueryHeapType", ToD3D12QueryHeapType,
                               {{0, 1, D3D12_QUERY_HEAP_TYPE_TIMESTAMP}});
    ExpectTable<QueryType>("ToD3D12QueryType", ToD3D12QueryType, {{0, 2, D3D12_QUERY_TYPE_TIMESTAMP}});
    // Samplers are input 3 but output 1, while RTV and DSV each move up one, so no single offset
    // converts this table.
    ExpectTable<DescriptorHeapType>("ToD3D12DescriptorHeapType", ToD3D12DescriptorHeapType,
                                    {{0, 0, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV},
                                     {1, 2, D3D12_DESCRIPTOR_HEAP_TYPE_RTV},
                                     {2, 3, D3D12_DESCRIPTOR_HEAP_TYPE_DSV},
                                     {3, 1, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER}});
    // Many-to-one: inputs 1, 2, 5 and 7 become SRV ranges, 3, 4, 6 and 8 become UAV ranges, 0 a
    // CBV range and 9 a sampler range.
    ExpectTable<DescriptorType>("ToD3D12DescriptorRangeType", ToD3D12DescriptorRangeType,
                                {{0, 2, D3D12_DESCRIPTOR_RANGE_TYPE_CBV},
                                 {1, 0, D3D12_DESCRIPTOR_RANGE_TYPE_SRV},
                                 {2, 0, D3D12_DESCRIPTOR_RANGE_TYPE_SRV},
                                 {3, 1, D3D12_DESCRIPTOR_RANGE_TYPE_UAV},
                                 {4, 1, D3D12_DESCRIPTOR_RANGE_TYPE_UAV},
                                 {5, 0, D3D12_DESCRIPTOR_RANGE_TYPE_SRV},
                                 {6, 1, D3D12_DESCRIPTOR_RANGE_TYPE_UAV},
                                 {7, 0, D3D12_DESCRIPTOR_RANGE_TYPE_SRV},
                                 {8, 1, D3D12_DESCRIPTOR_RANGE_TYPE_UAV},
                                 {9, 3, D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER}});
    // Front and back swap order: input 1 gives 3 and input 2 gives 2.
    ExpectTable<CullMode>("ToD3D12CullMode", ToD3D12CullMode,
                          {{0, 1, D3D12_CULL_MODE_NONE}, {1, 3, D3D12_CULL_MODE_BACK}, {2, 2, D3D12_CULL_MODE_FRONT}});
    // The orders differ, for example input 4 gives 3 while input 1 gives 4, so each row is checked
    // on its own.
    ExpectTable<ComparisonFunc>("ToD3D12ComparisonFunc", ToD3D12ComparisonFunc,
                                {{0, 2, D3D12_COMPARISON_FUNC_LESS},
                                 {1, 4, D3D12_COMPARISON_FUNC_LESS_EQUAL},
                                 {2, 5, D3D12_COMPARISON_FUNC_GREATER},
                                 {3, 7, D3D12_COMPARISON_FUNC_GREATER_EQUAL},
                                 {4, 3, D3D12_COMPARISON_FUNC_EQUAL},
                                 {5, 8, D3D12_COMPARISON_FUNC_ALWAYS}});
    // Only input 0 is listed: it maps to topology type 3 here and to primitive topology 4 below,
    // and PrimitiveTopology::Count asserts in the death test.
    ExpectTable<PrimitiveTopology>("ToD3D12PrimitiveTopologyType", ToD3D12PrimitiveTopologyType,
                                   {{0, 3, D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE}});
    ExpectTable<PrimitiveTopology>("ToD3D12PrimitiveTopology", ToD3D12PrimitiveTopology,
                                   {{0, 4, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST}});
    // DestColor and DestAlpha swap places between the two numberings.
    ExpectTable<BlendFactor>("ToD3D12Blend", ToD3D12Blend,
                             {{0, 1, D3D12_BLEND_ZERO},
                              {1, 2, D3D12_BLEND_ONE},
                              {2, 3, D3D12_BLEND_SRC_COLOR},
                              {3, 4, D3D12_BLEND_INV_SRC_COLOR},
                              {4, 5, D3D12_BLEND_SRC_ALPHA},
                              {5, 6, D3D12_BLEND_INV_SRC_ALPHA},
                              {6, 9, D3D12_BLEND_DEST_COLOR},
                              {7, 10, D3D12_BLEND_INV_DEST_COLOR},
                              {8, 7, D3D12_BLEND_DEST_ALPHA},
                              {9, 8, D3D12_BLEND_INV_DEST_ALPHA},
                              {10, 11, D3D12_BLEND_SRC_ALPHA_SAT}});
    // Blend operations shift by exactly one, from 0 to 1 through 4 to 5.
    ExpectTable<BlendOp>("ToD3D12BlendOp", ToD3D12BlendOp,
                         {{0, 1, D3D12_BLEND_OP_ADD},
                          {1, 2, D3D12_BLEND_OP_SUBTRACT},
                          {2, 3, D3D12_BLEND_OP_REV_SUBTRACT},
                          {3, 4, D3D12_BLEND_OP_MIN},
                          {4, 5, D3D12_BLEND_OP_MAX}});
}

// Flag inputs are OR-ed bits, and the combined rows check that the output is the OR of each bit's
// own flag.
TEST(D3D12Conversions, FlagsBitByBit)
{
    // Worked example: 16 | 256 is 272, and its flags 4 | 1 give 5.
    ExpectTable<ResourceUsage>("ToD3D12ResourceFlags", ToD3D12ResourceFlags,
                               {{0, 0, D3D12_RESOURCE_FLAG_NONE},
                                {16, 4, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS},
                                // Views over render targets and depth buffers need these on the resource.
                                {256, 1, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET},
                                {512, 2, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL},
                                {16 | 256, 5, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS |
                                                  D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET},
                                // No other usage adds a flag.
                                {1 | 2 | 4 | 8 | 32 | 64 | 128, 0, D3D12_RESOURCE_FLAG_NONE}});
    // The write mask keeps each bit in place: 1 | 8 gives 9, and 15 gives
    // D3D12_COLOR_WRITE_ENABLE_ALL, whose row pins it to 15.
    ExpectTable<ColorWriteMask>("ToD3D12ColorWriteMask", ToD3D12ColorWriteMask,
                                {{0, 0, 0},
                                 {1, 1, D3D12_COLOR_WRITE_ENABLE_RED},
                                 {2, 2, D3D12_COLOR_WRITE_ENABLE_GREEN},
                                 {4, 4, D3D12_COLOR_WRITE_ENABLE_BLUE},
                                 {8, 8, D3D12_COLOR_WRITE_ENABLE_ALPHA},
                                 {1 | 8, 9, D3D12_COLOR_WRITE_ENABLE_RED | D3D12_COLOR_WRITE_ENABLE_ALPHA},
                                 {15, 15, D3D12_COLOR_WRITE_ENABLE_ALL}});
}

// Values outside the tables are broken invariants of the caller, never a status.
TEST(D3D12ConversionsDeathTest, UnlistedValuesAssert)
{
    // Each callable passes one value from outside the tables above, such as a Count sentinel, an
    // unlisted component count, or a format that lacks the requested view.
    const std::function<void()> unlisted[] = {
        [] { ToDXGIFormat(TextureFormat::None); },
        [] { ToDXGIFormat(static_cast<BufferViewFormat>(0)); },
        [] { ToDXGIFormat(InputElementFormat::Float16, 3); },
        [] { ToDXGIFormat(InputElementFormat::Uint16, 3); },
        [] { ToDXGIFormat(InputElementFormat::Float32, 5); },
        [] { ToDXGIFormat(InputElementFormat::Count, 1); },
        [] { ToRTVFormat(DXGI_FORMAT_R11G11B10_FLOAT); },
        [] { ToUAVFormat(DXGI_FORMAT_R16_UNORM); },
        [] { ToSRVFormat(DXGI_FORMAT_R32_UINT); },
        [] { ToDSVFormat(DXGI_FORMAT_R32_FLOAT); },
        [] { GetDXGIFormatSize(DXGI_FORMAT_D32_FLOAT); },
        [] { ToD3D12HeapType(ResourceHeapType::Count); },
        [] { ToD3D12DescriptorRangeType(DescriptorType::Count); },
        [] { ToD3D12PrimitiveTopology(PrimitiveTopology::Count); },
        [] { ToD3D12Blend(BlendFactor::Count); },
    };
    // The index in the trace identifies which callable failed to die, since the lambdas have no
    // names.
    for (size_t i = 0; i < std::size(unlisted); ++i) {
        SCOPED_TRACE("unlisted value " + std::to_string(i));
        // EXPECT_DEBUG_DEATH requires a death only in debug builds; under NDEBUG googletest just
        // runs the call, so these calls must return there. The pattern "0" matches any death
        // output containing a 0.
        EXPECT_DEBUG_DEATH(unlisted[i](), "0");
    }
}

} // namespace
} // namespace Velmar::RHI::APID3D12
