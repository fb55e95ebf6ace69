#pragma once

// Test programs for the Direct3D 12 runtime, written as DXBC (DxbcEmitter.h). Each program carries the
// registers it binds, in the order its function documents; a test builds its root signature or
// descriptor heap from that list. A slot in a register space other than 0 makes the program shader
// model 5.1 (a pipeline whose descriptor set k is register space k needs that); otherwise it is 5.0.

#include <array>
#include <cstdint>
#include <vector>

namespace Velmar::D3D12Testing {

enum class DxbcBindingKind : uint8_t { ConstantBuffer, ShaderResource, UnorderedAccess };

struct DxbcSlot {
  uint32_t registerIndex = 0;
  uint32_t space = 0;
};

struct DxbcBinding {
  DxbcBindingKind kind;
  DxbcSlot slot;
};

struct DxbcProgram {
  std::vector<uint8_t> bytecode;
  std::vector<DxbcBinding> bindings;
  std::array<uint32_t, 3> threadGroup{};  // compute programs only
};

// Threads per group of the buffer kernels and of the texture kernels.
constexpr std::array<uint32_t, 3> kBufferKernelGroup = {64, 1, 1};
constexpr std::array<uint32_t, 3> kTexture2DKernelGroup = {8, 8, 1};
constexpr std::array<uint32_t, 3> kTexture3DKernelGroup = {4, 4, 4};

enum class DxbcTexelType : uint8_t { UInt, Float };  // R32_UINT, R32_FLOAT

// How a buffer kernel sees its buffers: byte-address views, or formatted R32_UINT views (the only
// untyped-looking buffer views that the library's Direct3D 12 runtime makes).
enum class DxbcBufferView : uint8_t { Raw, FormattedUInt };

// Bindings: constants (cb, x = base), output (UAV). Word i of the output = base + i for thread i.
DxbcProgram FillKernel(DxbcBufferView view, DxbcSlot constants = {}, DxbcSlot output = {});

// Bindings: source (SRV), destination (UAV). Word i of the destination = word i of the source.
DxbcProgram CopyBufferKernel(DxbcBufferView view, DxbcSlot source = {}, DxbcSlot destination = {});

// Bindings: source (structured SRV), destination (structured UAV), both of `strideBytes` (a multiple of 4).
// Element i of the destination = element i of the source.
DxbcProgram CopyStructuredKernel(uint32_t strideBytes, DxbcSlot source = {}, DxbcSlot destination = {});

// Bindings: output (typed 2-D texture UAV). Texel (x, y) = x + 256 y, as an integer or a float.
DxbcProgram StoreTexture2DKernel(DxbcTexelType type, DxbcSlot output = {});

// Bindings: output (typed 3-D texture UAV). Texel (x, y, z) = x + 256 y + 65536 z, as an integer or a float.
DxbcProgram StoreTexture3DKernel(DxbcTexelType type, DxbcSlot output = {});

// Vertex shader without bindings: input "POSITION" (float3, register 0), output "SV_Position" = (x, y, z, 1).
DxbcProgram PositionVertexShader();

// Pixel shader without bindings: output "SV_Target" 0 = `colour`.
DxbcProgram ConstantColourPixelShader(std::array<float, 4> colour);

// The value that a texture kernel writes at (x, y, z).
constexpr uint32_t TextureKernelValue(uint32_t x, uint32_t y, uint32_t z = 0) { return x + 256 * y + 65536 * z; }

}  // namespace Velmar::D3D12Testing
