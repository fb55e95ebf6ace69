// Every test kernel goes through vkd3d's own DXBC reader and SPIR-V compiler: the container, its checksum
// and the token stream must all be what a Direct3D 12 implementation accepts.

#include "D3D12Testing/DxbcEmitter.h"
#include "D3D12Testing/DxbcKernels.h"

#include <gtest/gtest.h>
#include <vkd3d_shader.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>

namespace Velmar::D3D12Testing {
namespace {

struct Declared {
  DxbcBindingKind kind;
  uint32_t registerIndex;
  uint32_t space;
  vkd3d_shader_resource_type resourceType;
  auto operator<=>(const Declared&) const = default;
};

// Anything that is neither a CBV nor an SRV maps to UnorderedAccess. The kernels here declare no
// samplers.
DxbcBindingKind KindOf(vkd3d_shader_descriptor_type type)
{
  switch (type) {
    case VKD3D_SHADER_DESCRIPTOR_TYPE_CBV: return DxbcBindingKind::ConstantBuffer;
    case VKD3D_SHADER_DESCRIPTOR_TYPE_SRV: return DxbcBindingKind::ShaderResource;
    default: return DxbcBindingKind::UnorderedAccess;
  }
}

// The inverse of KindOf for the three binding kinds.
vkd3d_shader_descriptor_type TypeOf(DxbcBindingKind kind)
{
  switch (kind) {
    case DxbcBindingKind::ConstantBuffer: return VKD3D_SHADER_DESCRIPTOR_TYPE_CBV;
    case DxbcBindingKind::ShaderResource: return VKD3D_SHADER_DESCRIPTOR_TYPE_SRV;
    default: return VKD3D_SHADER_DESCRIPTOR_TYPE_UAV;
  }
}

// The request points into `bytecode` without copying it, so the vector must outlive the scan or
// compile call. `next` chains one extra structure into the request, either the scan output or the
// interface info.
vkd3d_shader_compile_info CompileInfo(const std::vector<uint8_t>& bytecode, const void* next)
{
  vkd3d_shader_compile_info info{};
  info.type = VKD3D_SHADER_STRUCTURE_TYPE_COMPILE_INFO;
  info.next = next;
  info.source = {bytecode.data(), bytecode.size()};
  info.source_type = VKD3D_SHADER_SOURCE_DXBC_TPF;
  info.target_type = VKD3D_SHADER_TARGET_SPIRV_BINARY;
  info.log_level = VKD3D_SHADER_LOG_WARNING;
  return info;
}

// The descriptors that the program declares, as vkd3d reads them; `error` names a refusal.
std::vector<Declared> ScanDescriptors(const std::vector<uint8_t>& bytecode, std::string& error)
{
  // vkd3d fills this structure through the `next` chain of the compile info.
  vkd3d_shader_scan_descriptor_info scan{};
  scan.type = VKD3D_SHADER_STRUCTURE_TYPE_SCAN_DESCRIPTOR_INFO;
  const auto info = CompileInfo(bytecode, &scan);
  char* messages = nullptr;
  const bool ok = vkd3d_shader_scan(&info, &messages) == VKD3D_OK;
  // An empty `error` means success. On failure, the scan's messages are appended when vkd3d
  // returned any.
  error = ok ? "" : std::string("vkd3d_shader_scan: ") + (messages ? messages : "");
  vkd3d_shader_free_messages(messages);
  std::vector<Declared> declared;
  if (!ok) return declared;
  for (unsigned i = 0; i < scan.descriptor_count; ++i) {
    const auto& d = scan.descriptors[i];
    // Copies each descriptor out before the scan info is freed below.
    declared.push_back({KindOf(d.type), d.register_index, d.register_space, d.resource_type});
  }
  vkd3d_shader_free_scan_descriptor_info(&scan);
  // Sorting by the defaulted <=> (kind, register, space, resource type) makes the result
  // independent of the order the shader declares things in.
  std::sort(declared.begin(), declared.end());
  return declared;
}

// Compiles to SPIR-V with each binding of the program mapped to its own Vulkan binding; "" on success,
// else vkd3d's result and messages.
std::string CompileToSpirv(const DxbcProgram& program, const std::vector<Declared>& declared)
{
  // Program binding i becomes Vulkan binding i of set 0 with a count of 1, the same layout the
  // device tests give their descriptor table.
  std::vector<vkd3d_shader_resource_binding> bindings;
  for (size_t i = 0; i < program.bindings.size(); ++i) {
    const auto& b = program.bindings[i];
    const auto found = std::find_if(declared.begin(), declared.end(), [&](const Declared& d) {
      return d.kind == b.kind && d.registerIndex == b.slot.registerIndex && d.space == b.slot.space;
    });
    // The declared resource type picks the flag. A texture UAV gets the image flag, and a buffer,
    // or a binding missing from `declared`, gets the buffer flag.
    const bool buffer = found == declared.end() || found->resourceType == VKD3D_SHADER_RESOURCE_BUFFER;
    bindings.push_back({TypeOf(b.kind), b.slot.space, b.slot.registerIndex, VKD3D_SHADER_VISIBILITY_ALL,
                        buffer ? unsigned(VKD3D_SHADER_BINDING_FLAG_BUFFER) : unsigned(VKD3D_SHADER_BINDING_FLAG_IMAGE),
                        {0, unsigned(i), 1}});
  }
  vkd3d_shader_interface_info interface{};
  interface.type = VKD3D_SHADER_STRUCTURE_TYPE_INTERFACE_INFO;
  interface.bindings = bindings.data();
  interface.binding_count = unsigned(bindings.size());
  const auto info = CompileInfo(program.bytecode, &interface);

  vkd3d_shader_code spirv{};
  char* messages = nullptr;
  const int result = vkd3d_shader_compile(&info, &spirv, &messages);
  std::string failure;
  if (result != VKD3D_OK) {
    failure = "vkd3d_shader_compile returned " + std::to_string(result) + (messages ? std::string(": ") + messages : "");
  } else if (spirv.size < 4 || *static_cast<const uint32_t*>(spirv.code) != 0x07230203u) {
    failure = "no SPIR-V module";
  }
  vkd3d_shader_free_messages(messages);
  vkd3d_shader_free_shader_code(&spirv);
  return failure;
}

// Scans first, so a scan refusal is returned before any compile is attempted.
std::string CompileToSpirv(const DxbcProgram& program)
{
  std::string error;
  auto declared = ScanDescriptors(program.bytecode, error);
  if (!error.empty()) return error;
  return CompileToSpirv(program, declared);
}

struct KernelCase {
  const char* name;
  // Each case builds its program freshly when its test runs.
  std::function<DxbcProgram()> make;
};

// Shader model 5.0 (all in space 0) and 5.1 (bindings in other spaces, as a pipeline whose descriptor
// set k is register space k has them).
const KernelCase kKernels[] = {
  {"FillRaw", [] { return FillKernel(DxbcBufferView::Raw); }},
  {"FillRawSpaced", [] { return FillKernel(DxbcBufferView::Raw, {0, 0}, {2, 1}); }},
  {"FillFormattedSpaced", [] { return FillKernel(DxbcBufferView::FormattedUInt, {0, 0}, {0, 1}); }},
  {"CopyRaw", [] { return CopyBufferKernel(DxbcBufferView::Raw); }},
  {"CopyRawSpaced", [] { return CopyBufferKernel(DxbcBufferView::Raw, {1, 1}, {0, 2}); }},
  {"CopyFormatted", [] { return CopyBufferKernel(DxbcBufferView::FormattedUInt); }},
  {"CopyFormattedSpaced", [] { return CopyBufferKernel(DxbcBufferView::FormattedUInt, {0, 1}, {1, 1}); }},
  {"CopyStructured4", [] { return CopyStructuredKernel(4); }},
  {"CopyStructured16", [] { return CopyStructuredKernel(16); }},
  {"CopyStructured28Spaced", [] { return CopyStructuredKernel(28, {0, 1}, {3, 1}); }},
  {"StoreTexture2DUInt", [] { return StoreTexture2DKernel(DxbcTexelType::UInt); }},
  {"StoreTexture2DFloatSpaced", [] { return StoreTexture2DKernel(DxbcTexelType::Float, {1, 3}); }},
  {"StoreTexture3DUInt", [] { return StoreTexture3DKernel(DxbcTexelType::UInt); }},
  {"StoreTexture3DFloat", [] { return StoreTexture3DKernel(DxbcTexelType::Float, {2, 0}); }},
  {"PositionVertexShader", [] { return PositionVertexShader(); }},
  {"ConstantColourPixelShader", [] { return ConstantColourPixelShader({0.25f, 0.5f, 0.75f, 1.0f}); }},
};

// Gives gtest the case name for failure output instead of the raw bytes of the struct.
void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

class DxbcKernel : public ::testing::TestWithParam<KernelCase> {};

// The program declares exactly the bindings it reports, and compiles.
TEST_P(DxbcKernel, DeclaresItsBindingsAndCompilesToSpirv)
{
  const DxbcProgram program = GetParam().make();
  std::string error;
  // Scans once, and the same result is reused for the compile below.
  const auto declared = ScanDescriptors(program.bytecode, error);
  ASSERT_EQ(error, "");
  std::vector<std::tuple<DxbcBindingKind, uint32_t, uint32_t>> expected, actual;
  for (const auto& b : program.bindings) expected.emplace_back(b.kind, b.slot.registerIndex, b.slot.space);
  for (const auto& d : declared) actual.emplace_back(d.kind, d.registerIndex, d.space);
  // Both lists are sorted, so the order of the binding list does not matter, but a duplicate or a
  // missing binding still makes them differ.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(CompileToSpirv(program, declared), "");
}

// gtest needs the test names to be unique and made of letters, digits and underscores, which every
// case name is.
INSTANTIATE_TEST_SUITE_P(Kernels, DxbcKernel, ::testing::ValuesIn(kKernels),
                         [](const auto& info) { return std::string(info.param.name); });

// Every SRV and UAV of a typed kernel has the dimension and texel type its views must match.
TEST(DxbcKernelDeclarations, TypedKernelsDeclareTheirDimensionAndTexelType)
{
  struct Case {
    DxbcProgram program;
    vkd3d_shader_resource_type type;
    vkd3d_shader_resource_data_type data;
  };
  // Puts the source in space 1, which also checks a shader model 5.1 typed kernel.
  const Case cases[] = {
    {FillKernel(DxbcBufferView::FormattedUInt), VKD3D_SHADER_RESOURCE_BUFFER, VKD3D_SHADER_RESOURCE_DATA_UINT},
    {CopyBufferKernel(DxbcBufferView::FormattedUInt, {0, 1}), VKD3D_SHADER_RESOURCE_BUFFER,
     VKD3D_SHADER_RESOURCE_DATA_UINT},
    {StoreTexture2DKernel(DxbcTexelType::UInt), VKD3D_SHADER_RESOURCE_TEXTURE_2D, VKD3D_SHADER_RESOURCE_DATA_UINT},
    {StoreTexture2DKernel(DxbcTexelType::Float), VKD3D_SHADER_RESOURCE_TEXTURE_2D, VKD3D_SHADER_RESOURCE_DATA_FLOAT},
    {StoreTexture3DKernel(DxbcTexelType::UInt, {0, 1}), VKD3D_SHADER_RESOURCE_TEXTURE_3D, VKD3D_SHADER_RESOURCE_DATA_UINT},
    {StoreTexture3DKernel(DxbcTexelType::Float), VKD3D_SHADER_RESOURCE_TEXTURE_3D, VKD3D_SHADER_RESOURCE_DATA_FLOAT},
  };
  for (const auto& c : cases) {
    vkd3d_shader_scan_descriptor_info scan{};
    scan.type = VKD3D_SHADER_STRUCTURE_TYPE_SCAN_DESCRIPTOR_INFO;
    const auto info = CompileInfo(c.program.bytecode, &scan);
    ASSERT_EQ(vkd3d_shader_scan(&info, nullptr), VKD3D_OK);
    for (unsigned i = 0; i < scan.descriptor_count; ++i) {
      // CBVs are skipped because the expected type and data type describe only SRVs and UAVs.
      if (scan.descriptors[i].type == VKD3D_SHADER_DESCRIPTOR_TYPE_CBV) continue;
      EXPECT_EQ(scan.descriptors[i].resource_type, c.type);
      EXPECT_EQ(scan.descriptors[i].resource_data_type, c.data);
    }
    vkd3d_shader_free_scan_descriptor_info(&scan);
  }
}

// A compute program that only declares its thread group.
DxbcProgram GroupOnlyProgram(uint32_t x)
{
  // Uses version 0 with no flags and no bindings. `x` changes only an immediate, so programs for
  // 64 and 96 differ in content but not in length.
  DxbcShaderBuilder builder(DxbcStage::Compute, 0);
  builder.ThreadGroup(x, 1, 1);
  builder.Ret();
  return {builder.Finish({}, {}), {}, {x, 1, 1}};
}

TEST(DxbcContainer, ACorruptedChecksumOrAStaleOneIsRefusedUntilResealed)
{
  const DxbcProgram original = GroupOnlyProgram(64), edited = GroupOnlyProgram(96);
  // The checksum swap below copies bytes between the two containers, which needs their lengths to
  // match.
  ASSERT_EQ(original.bytecode.size(), edited.bytecode.size());
  ASSERT_EQ(CompileToSpirv(original), "");
  ASSERT_EQ(CompileToSpirv(edited), "");

  // Bytes 4 and 19 are the first and last bytes of the 16-byte checksum span that is copied below.
  // Flipping one bit in either must make the program fail.
  for (size_t at : {size_t(4), size_t(19)}) {
    SCOPED_TRACE("checksum byte " + std::to_string(at));
    DxbcProgram broken = original;
    broken.bytecode[at] ^= 0x20;
    EXPECT_NE(CompileToSpirv(broken), "");
  }

  // The edited program under the original's checksum.
  DxbcProgram stale = edited;
  // Puts the original's checksum over the edited stream, which no longer matches its contents.
  std::copy(original.bytecode.begin() + 4, original.bytecode.begin() + 20, stale.bytecode.begin() + 4);
  EXPECT_NE(CompileToSpirv(stale), "");
  ASSERT_TRUE(SealDxbcContainer(stale.bytecode));
  // After resealing, the bytes equal what Finish produced for the edited program, so Seal and
  // Finish compute the same checksum.
  EXPECT_EQ(stale.bytecode, edited.bytecode);
  EXPECT_EQ(CompileToSpirv(stale), "");
}

// Chunk sizes step by four bytes, so sixteen paddings reach every length of the checksum's last block,
// including the two that need an extra block.
TEST(DxbcContainer, ChecksumHoldsForEveryLengthOfTheLastBlock)
{
  // Serves only to produce the shader chunk, which is the same in every container below.
  DxbcShaderBuilder builder(DxbcStage::Compute, 0);
  builder.ThreadGroup(1, 1, 1);
  builder.Ret();
  for (size_t padding = 0; padding < 64; padding += 4) {
    SCOPED_TRACE("padding " + std::to_string(padding));
    // XPAD is a tag that the reader must pass over. Only its length of 0 to 60 bytes changes what
    // the checksum covers.
    const DxbcChunk chunks[] = {
      {DxbcTag("ISGN"), WriteSignatureChunk({})},
      {DxbcTag("OSGN"), WriteSignatureChunk({})},
      {DxbcTag("SHEX"), builder.ShaderChunk()},
      {DxbcTag("XPAD"), std::vector<uint8_t>(padding, 0xAB)},
    };
    DxbcProgram program{WriteDxbcContainer(chunks), {}, {1, 1, 1}};
    EXPECT_EQ(CompileToSpirv(program), "");
  }
}

TEST(DxbcContainer, SealRefusesWhatIsNotAContainer)
{
  // 31 zero bytes, which is too short for a container header.
  std::vector<uint8_t> tooShort(31, 0);
  std::vector<uint8_t> wrongMagic = FillKernel(DxbcBufferView::Raw).bytecode;
  // A valid kernel with only its first magic byte changed, so the magic is the only reason for
  // refusal.
  wrongMagic[0] = 'X';
  EXPECT_FALSE(SealDxbcContainer(tooShort));
  EXPECT_FALSE(SealDxbcContainer(wrongMagic));
}

}  // namespace
}  // namespace Velmar::D3D12Testing
