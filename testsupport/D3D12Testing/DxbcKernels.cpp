/*
 * Builds the test programs as DXBC through DxbcShaderBuilder. Each function declares its
 * resources, inputs, temps and thread group, emits a short instruction stream and ends with Ret.
 * It then packs the finished bytecode with its binding list and, for compute, its group size into
 * a DxbcProgram. Compute kernels start from ComputeBuilder, whose slot list alone decides the
 * minor version. The binding list follows the order of the function's slot parameters, and the
 * tests read that order as descriptor order. The two texture kernels share StoreTextureKernel,
 * while the vertex and pixel shaders hand their signature elements to Finish and carry no
 * bindings.
 */
#include "D3D12Testing/DxbcKernels.h"

#include "D3D12Testing/DxbcEmitter.h"

#include <algorithm>
#include <initializer_list>

namespace Velmar::D3D12Testing {
namespace {

using B = DxbcShaderBuilder;
// Passed to GlobalFlags by every program built in this file, compute and graphics alike.
constexpr uint32_t kRefactoringAllowed = 1;

// Returns 1 when any slot has a nonzero space, else 0; an empty list gives 0. For example, {cb {0,
// 0}, uav {2, 1}} gives 1 because the UAV's space is 1.
uint32_t MinorVersionFor(std::initializer_list<DxbcSlot> slots)
{
  return std::any_of(slots.begin(), slots.end(), [](const DxbcSlot& s) { return s.space != 0; }) ? 1 : 0;
}

// Callers pass every slot they will declare, because only these slots decide the minor version
// that the builder is created with.
B ComputeBuilder(std::initializer_list<DxbcSlot> slots)
{
  B b(DxbcStage::Compute, MinorVersionFor(slots));
  b.GlobalFlags(kRefactoringAllowed);
  return b;
}

// Compute kernels finish with empty input and output signatures. Callers pass the same group array
// they gave to ThreadGroup, so the recorded size matches the declared one.
DxbcProgram ComputeProgram(const B& b, std::vector<DxbcBinding> bindings, std::array<uint32_t, 3> group)
{
  return {b.Finish({}, {}), std::move(bindings), group};
}

DxbcProgram StoreTextureKernel(DxbcResourceDimension dimension, DxbcTexelType type, DxbcSlot output)
{
  const bool is3D = dimension == DxbcResourceDimension::Texture3D;
  // Selects 8x8x1 or 4x4x4 threads, and the group is both declared in the shader and stored in the
  // program.
  const auto group = is3D ? kTexture3DKernelGroup : kTexture2DKernelGroup;
  B b = ComputeBuilder({output});
  const uint32_t u = b.UavTyped(output.registerIndex, output.space, dimension,
                                type == DxbcTexelType::UInt ? DxbcReturnType::UInt : DxbcReturnType::Float);
  b.InputThreadId(is3D ? DxbcMask::XYZ : DxbcMask::XY);
  b.Temps(1);
  b.ThreadGroup(group[0], group[1], group[2]);
  // Computes 256 y as y << 8, and the next line adds x. Thread (3, 2) gives 512, then 515, which
  // equals TextureKernelValue(3, 2). Values stay distinct only while x < 256.
  b.IShl(B::TempDst(0, DxbcMask::X), B::ThreadIdSrc(DxbcSwz::YYYY), B::ImmU32(8));
  b.IAdd(B::TempDst(0, DxbcMask::X), B::TempSrc(0, DxbcSwz::XXXX), B::ThreadIdSrc(DxbcSwz::XXXX));
  if (is3D) {
    // z << 16 goes to temp.y first, so temp.x still holds x + 256 y when the sum is taken. Thread
    // (3, 2, 1) gives 515 + 65536 = 66051.
    b.IShl(B::TempDst(0, DxbcMask::Y), B::ThreadIdSrc(DxbcSwz::ZZZZ), B::ImmU32(16));
    b.IAdd(B::TempDst(0, DxbcMask::X), B::TempSrc(0, DxbcSwz::XXXX), B::TempSrc(0, DxbcSwz::YYYY));
  }
  // Only the float kernel converts, and the UInt kernel stores the integer as it is. The
  // conversion is exact for values below 2^24.
  if (type == DxbcTexelType::Float) b.UToF(B::TempDst(0, DxbcMask::X), B::TempSrc(0, DxbcSwz::XXXX));
  // The address takes two (2-D) or three (3-D) thread-id components, with the last one repeated to
  // fill the swizzle. The value's .x is broadcast to the four channels enabled by the XYZW mask.
  b.StoreUavTyped(b.UavDst(u, DxbcMask::XYZW), B::ThreadIdSrc(is3D ? DxbcSwz::XYZZ : DxbcSwz::XYYY),
                  B::TempSrc(0, DxbcSwz::XXXX));
  b.Ret();
  return ComputeProgram(b, {{DxbcBindingKind::UnorderedAccess, output}}, group);
}

}  // namespace

// Thread i reads the base from cb[0].x and writes base + i to word i. A base of 1000 makes thread
// 5 write 1005.
DxbcProgram FillKernel(DxbcBufferView view, DxbcSlot constants, DxbcSlot output)
{
  const bool raw = view == DxbcBufferView::Raw;
  B b = ComputeBuilder({constants, output});
  const uint32_t cb = b.ConstantBuffer(constants.registerIndex, constants.space, 1);
  // Raw uses an untyped byte-address UAV. FormattedUInt declares a typed buffer UAV with UInt
  // data, the type that R32_UINT views must match.
  const uint32_t u = raw ? b.UavRaw(output.registerIndex, output.space)
                         : b.UavTyped(output.registerIndex, output.space, DxbcResourceDimension::Buffer,
                                      DxbcReturnType::UInt);
  b.InputThreadId(DxbcMask::X);
  b.Temps(1);
  b.ThreadGroup(kBufferKernelGroup[0], kBufferKernelGroup[1], kBufferKernelGroup[2]);
  b.IAdd(B::TempDst(0, DxbcMask::X), b.Cb(cb, 0, DxbcSwz::XXXX), B::ThreadIdSrc(DxbcSwz::XXXX));
  if (raw) {
    // Raw stores take a byte address, so temp.y = i << 2 = 4 i, and thread 5 stores at byte 20.
    // The value stays in temp.x.
    b.IShl(B::TempDst(0, DxbcMask::Y), B::ThreadIdSrc(DxbcSwz::XXXX), B::ImmU32(2));
    b.StoreRaw(b.UavDst(u, DxbcMask::X), B::TempSrc(0, DxbcSwz::YYYY), B::TempSrc(0, DxbcSwz::XXXX));
  } else {
    // The typed store addresses by element index, so thread id x is used directly with no shift.
    b.StoreUavTyped(b.UavDst(u, DxbcMask::XYZW), B::ThreadIdSrc(DxbcSwz::XXXX), B::TempSrc(0, DxbcSwz::XXXX));
  }
  b.Ret();
  return ComputeProgram(
      b, {{DxbcBindingKind::ConstantBuffer, constants}, {DxbcBindingKind::UnorderedAccess, output}},
      kBufferKernelGroup);
}

DxbcProgram CopyBufferKernel(DxbcBufferView view, DxbcSlot source, DxbcSlot destination)
{
  // Each branch declares its own resources before the shared declarations, and both branches end
  // at the same Ret and binding list.
  B b = ComputeBuilder({source, destination});
  if (view == DxbcBufferView::Raw) {
    const uint32_t t = b.ResourceRaw(source.registerIndex, source.space);
    const uint32_t u = b.UavRaw(destination.registerIndex, destination.space);
    b.InputThreadId(DxbcMask::X);
    b.Temps(1);
    b.ThreadGroup(kBufferKernelGroup[0], kBufferKernelGroup[1], kBufferKernelGroup[2]);
    // Thread i addresses byte 4 i, so thread 3 uses byte 12. The same address serves both the load
    // and the store.
    b.IShl(B::TempDst(0, DxbcMask::X), B::ThreadIdSrc(DxbcSwz::XXXX), B::ImmU32(2));
    // Loads into .y so that .x still holds the address for the store.
    b.LdRaw(B::TempDst(0, DxbcMask::Y), B::TempSrc(0, DxbcSwz::XXXX), b.Srv(t, DxbcSwz::XXXX));
    b.StoreRaw(b.UavDst(u, DxbcMask::X), B::TempSrc(0, DxbcSwz::XXXX), B::TempSrc(0, DxbcSwz::YYYY));
  } else {
    const uint32_t t =
        b.ResourceTyped(source.registerIndex, source.space, DxbcResourceDimension::Buffer, DxbcReturnType::UInt);
    const uint32_t u = b.UavTyped(destination.registerIndex, destination.space, DxbcResourceDimension::Buffer,
                                  DxbcReturnType::UInt);
    b.InputThreadId(DxbcMask::X);
    b.Temps(1);
    b.ThreadGroup(kBufferKernelGroup[0], kBufferKernelGroup[1], kBufferKernelGroup[2]);
    // The typed load takes the element index straight from thread id x.
    b.Ld(B::TempDst(0, DxbcMask::X), B::ThreadIdSrc(DxbcSwz::XXXX), b.Srv(t, DxbcSwz::XYZW));
    b.StoreUavTyped(b.UavDst(u, DxbcMask::XYZW), B::ThreadIdSrc(DxbcSwz::XXXX), B::TempSrc(0, DxbcSwz::XXXX));
  }
  b.Ret();
  return ComputeProgram(
      b, {{DxbcBindingKind::ShaderResource, source}, {DxbcBindingKind::UnorderedAccess, destination}},
      kBufferKernelGroup);
}

// Element i goes to element i. strideBytes must be a multiple of 4, because any remainder below a
// whole word is never moved. A stride of 0 emits no copy at all.
DxbcProgram CopyStructuredKernel(uint32_t strideBytes, DxbcSlot source, DxbcSlot destination)
{
  B b = ComputeBuilder({source, destination});
  const uint32_t t = b.ResourceStructured(source.registerIndex, source.space, strideBytes);
  const uint32_t u = b.UavStructured(destination.registerIndex, destination.space, strideBytes);
  b.InputThreadId(DxbcMask::X);
  b.Temps(1);
  b.ThreadGroup(kBufferKernelGroup[0], kBufferKernelGroup[1], kBufferKernelGroup[2]);
  // An access moves at most four words: one pair of instructions per 16 bytes of the element.
  for (uint32_t offset = 0; offset < strideBytes; offset += 16) {
    // Stride 28 gives two passes: offset 0 with 4 words (mask 15), then offset 16 with (28 - 16) /
    // 4 = 3 words (mask 7). Stride 4 gives one pass with mask 1.
    const uint32_t words = std::min<uint32_t>(4, (strideBytes - offset) / 4);
    const uint32_t mask = (1u << words) - 1;
    // The mask limits the load and the store to the words that exist at this offset. Temp 0 is
    // reused on each pass, because every load is stored before the next load overwrites it.
    b.LdStructured(B::TempDst(0, mask), B::ThreadIdSrc(DxbcSwz::XXXX), B::ImmU32(offset), b.Srv(t, DxbcSwz::XYZW));
    b.StoreStructured(b.UavDst(u, mask), B::ThreadIdSrc(DxbcSwz::XXXX), B::ImmU32(offset),
                      B::TempSrc(0, DxbcSwz::XYZW));
  }
  b.Ret();
  return ComputeProgram(
      b, {{DxbcBindingKind::ShaderResource, source}, {DxbcBindingKind::UnorderedAccess, destination}},
      kBufferKernelGroup);
}

DxbcProgram StoreTexture2DKernel(DxbcTexelType type, DxbcSlot output)
{
  return StoreTextureKernel(DxbcResourceDimension::Texture2D, type, output);
}

DxbcProgram StoreTexture3DKernel(DxbcTexelType type, DxbcSlot output)
{
  return StoreTextureKernel(DxbcResourceDimension::Texture3D, type, output);
}

// Uses version 0 because the shader has no bindings. It writes POSITION.xyz to SV_Position.xyz and
// 1.0 to w.
DxbcProgram PositionVertexShader()
{
  B b(DxbcStage::Vertex, 0);
  b.GlobalFlags(kRefactoringAllowed);
  b.Input(0, DxbcMask::XYZ);
  b.OutputSiv(0, DxbcMask::XYZW, DxbcSystemValue::Position);
  // The XYZW swizzle reads w as well, but the XYZ mask writes only the three components that the
  // input declares.
  b.Mov(B::OutputDst(0, DxbcMask::XYZ), B::InputSrc(0, DxbcSwz::XYZW));
  b.Mov(B::OutputDst(0, DxbcMask::W), B::ImmF32(1.0f));
  b.Ret();
  const DxbcSignatureElement inputs[] = {
    {"POSITION", 0, DxbcSystemValue::None, DxbcComponentType::Float, 0, DxbcMask::XYZ, DxbcMask::XYZ}};
  const DxbcSignatureElement outputs[] = {
    {"SV_Position", 0, DxbcSystemValue::Position, DxbcComponentType::Float, 0, DxbcMask::XYZW, 0}};
  return {b.Finish(inputs, outputs), {}, {}};
}

// Each Mov writes one channel from one immediate, so x, y, z and w receive colour[0] through
// colour[3].
DxbcProgram ConstantColourPixelShader(std::array<float, 4> colour)
{
  B b(DxbcStage::Pixel, 0);
  b.GlobalFlags(kRefactoringAllowed);
  b.Output(0, DxbcMask::XYZW);
  const uint32_t masks[] = {DxbcMask::X, DxbcMask::Y, DxbcMask::Z, DxbcMask::W};
  for (int i = 0; i < 4; ++i) b.Mov(B::OutputDst(0, masks[i]), B::ImmF32(colour[i]));
  b.Ret();
  const DxbcSignatureElement outputs[] = {
    {"SV_Target", 0, DxbcSystemValue::None, DxbcComponentType::Float, 0, DxbcMask::XYZW, 0}};
  return {b.Finish({}, outputs), {}, {}};
}

}  // namespace Velmar::D3D12Testing
