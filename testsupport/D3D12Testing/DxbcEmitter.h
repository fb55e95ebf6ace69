#pragma once

// A writer of small shader model 5.0/5.1 programs in their DXBC container, for tests of the Direct3D 12
// runtime on machines without an HLSL compiler. It knows only the declarations and instructions that the
// test kernels use (DxbcKernels.h).

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace Velmar::D3D12Testing {

constexpr uint32_t DxbcTag(const char (&name)[5])
{
  return uint32_t(uint8_t(name[0])) | uint32_t(uint8_t(name[1])) << 8 | uint32_t(uint8_t(name[2])) << 16 |
         uint32_t(uint8_t(name[3])) << 24;
}

// The container's MD5 variant over the bytes that follow the checksum field (offset 20 to the end).
std::array<uint32_t, 4> DxbcChecksum(std::span<const uint8_t> bytesAfterChecksum);

struct DxbcChunk {
  uint32_t tag = 0;
  std::vector<uint8_t> data;
};

// Header, chunk offsets, chunks (each padded to four bytes), then the checksum.
std::vector<uint8_t> WriteDxbcContainer(std::span<const DxbcChunk> chunks);

// Rewrites the checksum of a container whose bytes were changed; false when the bytes are not a container.
bool SealDxbcContainer(std::vector<uint8_t>& container);

// Component types and system values as the signature chunks store them.
enum class DxbcComponentType : uint32_t { UInt = 1, SInt = 2, Float = 3 };
enum class DxbcSystemValue : uint32_t { None = 0, Position = 1 };

struct DxbcSignatureElement {
  std::string semanticName;
  uint32_t semanticIndex = 0;
  DxbcSystemValue systemValue = DxbcSystemValue::None;
  DxbcComponentType componentType = DxbcComponentType::Float;
  uint32_t registerIndex = 0;
  uint8_t mask = 0xF;
  // Components the program reads (inputs), or never writes (outputs).
  uint8_t readWriteMask = 0;
};

// The payload of an ISGN or OSGN chunk.
std::vector<uint8_t> WriteSignatureChunk(std::span<const DxbcSignatureElement> elements);

enum class DxbcStage : uint32_t { Pixel = 0, Vertex = 1, Compute = 5 };
enum class DxbcResourceDimension : uint32_t { Buffer = 1, Texture2D = 3, Texture3D = 5 };
enum class DxbcReturnType : uint32_t { SInt = 3, UInt = 4, Float = 5 };

// Write masks and read swizzles of four-component operands.
namespace DxbcMask {
constexpr uint32_t X = 1, Y = 2, Z = 4, W = 8, XY = 3, XYZ = 7, XYZW = 15;
}
constexpr uint32_t DxbcSwizzle(uint32_t x, uint32_t y, uint32_t z, uint32_t w)
{
  return x | y << 2 | z << 4 | w << 6;
}
namespace DxbcSwz {
constexpr uint32_t XXXX = DxbcSwizzle(0, 0, 0, 0), YYYY = DxbcSwizzle(1, 1, 1, 1),
                   ZZZZ = DxbcSwizzle(2, 2, 2, 2), WWWW = DxbcSwizzle(3, 3, 3, 3),
                   XYYY = DxbcSwizzle(0, 1, 1, 1), XYZZ = DxbcSwizzle(0, 1, 2, 2),
                   XYZW = DxbcSwizzle(0, 1, 2, 3);
}

// An operand's tokens: the operand token followed by its indices or immediate values.
struct DxbcOperand {
  std::vector<uint32_t> tokens;
};

// Instruction opcodes of the token stream.
enum class DxbcOpcode : uint32_t {
  IAdd = 30,
  IShl = 41,
  Ld = 45,
  Mov = 54,
  Ret = 62,
  UToF = 86,
  StoreUavTyped = 164,
  LdRaw = 165,
  StoreRaw = 166,
  LdStructured = 167,
  StoreStructured = 168,
};

// Builds the SHEX token stream of one program. Shader model 5.1 places every resource in a register
// space and names it by a range id; 5.0 names it by its register and knows only space 0. The declaration
// methods return the handle by which instructions name the resource.
class DxbcShaderBuilder {
public:
  DxbcShaderBuilder(DxbcStage stage, uint32_t minorVersion);

  uint32_t MinorVersion() const { return minor_; }

  // Declarations.
  void GlobalFlags(uint32_t flags);  // 1: refactoring allowed
  uint32_t ConstantBuffer(uint32_t registerIndex, uint32_t space, uint32_t vec4Count);
  uint32_t ResourceRaw(uint32_t registerIndex, uint32_t space);
  uint32_t ResourceStructured(uint32_t registerIndex, uint32_t space, uint32_t strideBytes);
  uint32_t ResourceTyped(uint32_t registerIndex, uint32_t space, DxbcResourceDimension, DxbcReturnType);
  uint32_t UavRaw(uint32_t registerIndex, uint32_t space);
  uint32_t UavStructured(uint32_t registerIndex, uint32_t space, uint32_t strideBytes);
  uint32_t UavTyped(uint32_t registerIndex, uint32_t space, DxbcResourceDimension, DxbcReturnType);
  void InputThreadId(uint32_t mask);
  void Input(uint32_t registerIndex, uint32_t mask);
  void Output(uint32_t registerIndex, uint32_t mask);
  void OutputSiv(uint32_t registerIndex, uint32_t mask, DxbcSystemValue);
  void Temps(uint32_t count);
  void ThreadGroup(uint32_t x, uint32_t y, uint32_t z);

  // Operands.
  static DxbcOperand TempDst(uint32_t index, uint32_t mask);
  static DxbcOperand TempSrc(uint32_t index, uint32_t swizzle);
  static DxbcOperand InputSrc(uint32_t index, uint32_t swizzle);
  static DxbcOperand OutputDst(uint32_t index, uint32_t mask);
  static DxbcOperand ThreadIdSrc(uint32_t swizzle);
  static DxbcOperand ImmU32(uint32_t value);
  static DxbcOperand ImmF32(float value);
  DxbcOperand Cb(uint32_t handle, uint32_t element, uint32_t swizzle) const;
  DxbcOperand Srv(uint32_t handle, uint32_t swizzle) const;
  DxbcOperand UavDst(uint32_t handle, uint32_t mask) const;

  // Instructions.
  void Emit(DxbcOpcode, std::initializer_list<DxbcOperand> operands);
  void Mov(const DxbcOperand& dst, const DxbcOperand& src) { Emit(DxbcOpcode::Mov, {dst, src}); }
  void IAdd(const DxbcOperand& dst, const DxbcOperand& a, const DxbcOperand& b) { Emit(DxbcOpcode::IAdd, {dst, a, b}); }
  void IShl(const DxbcOperand& dst, const DxbcOperand& a, const DxbcOperand& b) { Emit(DxbcOpcode::IShl, {dst, a, b}); }
  void UToF(const DxbcOperand& dst, const DxbcOperand& src) { Emit(DxbcOpcode::UToF, {dst, src}); }
  // A typed load: `address`.x is the element of a buffer, .xy(z) the texel of a texture.
  void Ld(const DxbcOperand& dst, const DxbcOperand& address, const DxbcOperand& resource)
  {
    Emit(DxbcOpcode::Ld, {dst, address, resource});
  }
  void LdRaw(const DxbcOperand& dst, const DxbcOperand& byteOffset, const DxbcOperand& resource)
  {
    Emit(DxbcOpcode::LdRaw, {dst, byteOffset, resource});
  }
  void StoreRaw(const DxbcOperand& uav, const DxbcOperand& byteOffset, const DxbcOperand& value)
  {
    Emit(DxbcOpcode::StoreRaw, {uav, byteOffset, value});
  }
  void LdStructured(const DxbcOperand& dst, const DxbcOperand& element, const DxbcOperand& byteOffset,
                    const DxbcOperand& resource)
  {
    Emit(DxbcOpcode::LdStructured, {dst, element, byteOffset, resource});
  }
  void StoreStructured(const DxbcOperand& uav, const DxbcOperand& element, const DxbcOperand& byteOffset,
                       const DxbcOperand& value)
  {
    Emit(DxbcOpcode::StoreStructured, {uav, element, byteOffset, value});
  }
  void StoreUavTyped(const DxbcOperand& uav, const DxbcOperand& address, const DxbcOperand& value)
  {
    Emit(DxbcOpcode::StoreUavTyped, {uav, address, value});
  }
  void Ret() { Emit(DxbcOpcode::Ret, {}); }

  // The SHEX chunk's payload.
  std::vector<uint8_t> ShaderChunk() const;
  // The sealed container: ISGN, OSGN and SHEX.
  std::vector<uint8_t> Finish(std::span<const DxbcSignatureElement> inputs,
                              std::span<const DxbcSignatureElement> outputs) const;

private:
  uint32_t DeclareResource(uint32_t opcodeToken, uint32_t operandType, uint32_t registerIndex, uint32_t space,
                           std::initializer_list<uint32_t> trailing, std::vector<uint32_t>& registers);
  void Instruction(uint32_t opcodeToken, std::initializer_list<uint32_t> body);
  DxbcOperand ResourceOperand(uint32_t operandType, uint32_t handle, uint32_t selection) const;

  DxbcStage stage_;
  uint32_t minor_;
  std::vector<uint32_t> tokens_;
  // Per handle, the register that 5.0 names it by.
  std::vector<uint32_t> cbRegisters_, srvRegisters_, uavRegisters_;
};

}  // namespace Velmar::D3D12Testing
