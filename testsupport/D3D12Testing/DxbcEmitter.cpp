/*
 * Assembles DXBC shader containers byte by byte for the tests: DxbcShaderBuilder appends
 * declaration and instruction tokens to one stream, keeping a separate handle-to-register list per
 * constant buffer, SRV and UAV kind so later operands can name what was declared. ShaderChunk
 * wraps the stream in its version and length words, and Finish hands that chunk and the two
 * signature chunks to WriteDxbcContainer. WriteDxbcContainer lays out the header, offset table and
 * padded chunks, then seals the result with DxbcChecksum, an MD5 variant built on Md5State.
 * Declarations must be made before any operand that refers to their handle.
 */
#include "D3D12Testing/DxbcEmitter.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace Velmar::D3D12Testing {
namespace {

// Writes little-endian: 0x11223344 becomes the bytes 44 33 22 11.
void PutU32(uint8_t* out, uint32_t value)
{
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(value >> (8 * i));
}

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value) { PutU32(out.data() + at, value); }

// Grows the vector by one word and fills it, so callers build chunks by appending in file order.
void AppendU32(std::vector<uint8_t>& out, uint32_t value)
{
  out.resize(out.size() + 4);
  PutU32(out, out.size() - 4, value);
}

uint32_t GetU32(std::span<const uint8_t> in, size_t at)
{
  return uint32_t(in[at]) | uint32_t(in[at + 1]) << 8 | uint32_t(in[at + 2]) << 16 | uint32_t(in[at + 3]) << 24;
}

// One MD5 compression state; Block folds one 64-byte block into a..d, and padding is left to
// DxbcChecksum.
struct Md5State {
  uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;

  void Block(const uint8_t* block)
  {
    // The 64 additive constants, computed once from floor(|sin(i+1)| * 2^32) rather than written
    // out.
    static const std::array<uint32_t, 64> sines = [] {
      std::array<uint32_t, 64> k{};
      for (int i = 0; i < 64; ++i) k[i] = uint32_t(std::floor(std::fabs(std::sin(double(i + 1))) * 4294967296.0));
      return k;
    }();
    static constexpr int shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = GetU32({block, 64}, size_t(4 * i));
    uint32_t A = a, B = b, C = c, D = d;
    for (int i = 0; i < 64; ++i) {
      uint32_t f = 0;
      int g = 0;
      // Each group of 16 steps uses its own mixing function and its own order of picking message
      // words.
      switch (i / 16) {
        case 0: f = (B & C) | (~B & D); g = i; break;
        case 1: f = (D & B) | (~D & C); g = (5 * i + 1) % 16; break;
        case 2: f = B ^ C ^ D; g = (3 * i + 5) % 16; break;
        default: f = C ^ (B | ~D); g = (7 * i) % 16; break;
      }
      f += A + sines[i] + m[g];
      A = D;
      D = C;
      C = B;
      B += std::rotl(f, shifts[i / 16][i % 4]);
    }
    a += A;
    b += B;
    c += C;
    d += D;
  }
};

// Tag, checksum, a word holding 1, total size and chunk count; the chunk offset table starts right
// after.
constexpr size_t kHeaderBytes = 32;
// The checksum occupies bytes 4 to 19, so it covers everything from byte 20 on, including the size
// and count words.
constexpr size_t kChecksumEnd = 20;

// Operand token fields.
constexpr uint32_t kComponents0 = 0, kComponents1 = 1, kComponents4 = 2;
constexpr uint32_t kSelectMask = 0, kSelectSwizzle = 1;
enum OperandType : uint32_t {
  kTemp = 0,
  kInput = 1,
  kOutput = 2,
  kImmediate32 = 4,
  kResource = 7,
  kConstantBuffer = 8,
  kUav = 30,
  kThreadId = 32,
};

// Bits 0-1 hold the component count, bits 2-3 mask or swizzle mode, bits 4 on the selection, bits
// 12 on the type and bits 20 on the index dimension; selection is only set for four components.
// TempDst(0, XYZW) gives 2 | 15 << 4 | 1 << 20 = 0x1000F2.
uint32_t OperandToken(uint32_t components, uint32_t type, uint32_t dimensions, uint32_t selectMode = 0,
                      uint32_t selection = 0)
{
  uint32_t token = components | type << 12 | dimensions << 20;
  if (components == kComponents4) token |= selectMode << 2 | selection << 4;
  return token;
}

// Declaration opcodes.
enum : uint32_t {
  kDclResource = 88,
  kDclConstantBuffer = 89,
  kDclInput = 95,
  kDclOutput = 101,
  kDclOutputSiv = 103,
  kDclTemps = 104,
  kDclGlobalFlags = 106,
  kDclThreadGroup = 155,
  kDclUavTyped = 156,
  kDclUavRaw = 157,
  kDclUavStructured = 158,
  kDclResourceRaw = 161,
  kDclResourceStructured = 162,
};

// Repeats the 4-bit type for all four components: UInt (4) becomes 0x4444.
uint32_t ReturnTypeToken(DxbcReturnType type)
{
  uint32_t t = uint32_t(type);
  return t | t << 4 | t << 8 | t << 12;
}

}  // namespace

std::array<uint32_t, 4> DxbcChecksum(std::span<const uint8_t> bytes)
{
  // Standard MD5 blocks, but the bit count leads the last block and its tail word is (bits >> 2) | 1.
  Md5State state;
  // Bytes in whole 64-byte blocks, e.g. 64 for a 100-byte input, leaving a rest of 36.
  const size_t full = bytes.size() & ~size_t(63);
  for (size_t at = 0; at < full; at += 64) state.Block(bytes.data() + at);

  const size_t rest = bytes.size() - full;
  const uint32_t bits = uint32_t(bytes.size()) * 8;
  uint8_t block[64] = {};
  // With 56 or more bytes left, the data and the 0x80 marker fill one block and the bit count
  // leads a second, otherwise empty, block.
  if (rest >= 56) {
    std::memcpy(block, bytes.data() + full, rest);
    block[rest] = 0x80;
    state.Block(block);
    std::memset(block, 0, sizeof(block));
    PutU32(block, bits);
  } else {
    // For the 100-byte case: 800 goes in the first word, data in bytes 4-39, 0x80 at byte 40, and
    // the tail word below is (800 >> 2) | 1 = 201.
    PutU32(block, bits);
    if (rest) std::memcpy(block + 4, bytes.data() + full, rest);
    block[4 + rest] = 0x80;
  }
  PutU32(block + 60, (bits >> 2) | 1);
  state.Block(block);
  return {state.a, state.b, state.c, state.d};
}

bool SealDxbcContainer(std::vector<uint8_t>& container)
{
  // Anything shorter than the header or not starting with the container tag is left untouched.
  if (container.size() < kHeaderBytes || GetU32(container, 0) != DxbcTag("DXBC")) return false;
  const auto sum = DxbcChecksum(std::span<const uint8_t>(container).subspan(kChecksumEnd));
  for (int i = 0; i < 4; ++i) PutU32(container, 4 + 4 * size_t(i), sum[i]);
  return true;
}

std::vector<uint8_t> WriteDxbcContainer(std::span<const DxbcChunk> chunks)
{
  // Header plus one offset word per chunk; each chunk's offset is filled in as it is appended.
  std::vector<uint8_t> out(kHeaderBytes + 4 * chunks.size());
  PutU32(out, 0, DxbcTag("DXBC"));
  // Bytes 4 to 19 stay zero until sealing writes the checksum there.
  PutU32(out, 20, 1);
  PutU32(out, 28, uint32_t(chunks.size()));
  for (size_t i = 0; i < chunks.size(); ++i) {
    // The chunk starts at the current end; one 5-byte chunk lands at 36, takes 8 + 8 bytes and
    // ends the file at 52.
    PutU32(out, kHeaderBytes + 4 * i, uint32_t(out.size()));
    const size_t padded = (chunks[i].data.size() + 3) & ~size_t(3);
    AppendU32(out, chunks[i].tag);
    AppendU32(out, uint32_t(padded));
    out.insert(out.end(), chunks[i].data.begin(), chunks[i].data.end());
    out.resize(out.size() + padded - chunks[i].data.size());
  }
  // The total size lies inside the checksummed range, so it must be written before sealing.
  PutU32(out, 24, uint32_t(out.size()));
  SealDxbcContainer(out);
  return out;
}

std::vector<uint8_t> WriteSignatureChunk(std::span<const DxbcSignatureElement> elements)
{
  // Each element record is six words: name offset, semantic index, system value, component type,
  // register and the packed masks.
  constexpr size_t kElementBytes = 24;
  std::vector<uint8_t> out;
  AppendU32(out, uint32_t(elements.size()));
  // Offset of the first element record, right after this two-word header.
  AppendU32(out, 8);
  // Names follow all records, and their offsets count from the chunk's start: two elements put the
  // first name at 8 + 48 = 56.
  const size_t stringsAt = out.size() + kElementBytes * elements.size();
  std::vector<uint8_t> strings;
  for (const auto& e : elements) {
    AppendU32(out, uint32_t(stringsAt + strings.size()));
    strings.insert(strings.end(), e.semanticName.begin(), e.semanticName.end());
    strings.push_back(0);
    AppendU32(out, e.semanticIndex);
    AppendU32(out, uint32_t(e.systemValue));
    AppendU32(out, uint32_t(e.componentType));
    AppendU32(out, e.registerIndex);
    AppendU32(out, uint32_t(e.mask) | uint32_t(e.readWriteMask) << 8);
  }
  out.insert(out.end(), strings.begin(), strings.end());
  // The NUL-terminated names may end unaligned, so the payload is padded with zeros to a multiple
  // of four bytes.
  out.resize((out.size() + 3) & ~size_t(3));
  return out;
}

DxbcShaderBuilder::DxbcShaderBuilder(DxbcStage stage, uint32_t minorVersion) : stage_(stage), minor_(minorVersion) {}

void DxbcShaderBuilder::Instruction(uint32_t opcodeToken, std::initializer_list<uint32_t> body)
{
  // The instruction length in bits 24 on counts the opcode token itself plus its body.
  tokens_.push_back(opcodeToken | uint32_t(1 + body.size()) << 24);
  tokens_.insert(tokens_.end(), body);
}

void DxbcShaderBuilder::GlobalFlags(uint32_t flags) { Instruction(kDclGlobalFlags | flags << 11, {}); }

uint32_t DxbcShaderBuilder::DeclareResource(uint32_t opcodeToken, uint32_t operandType, uint32_t registerIndex,
                                            uint32_t space, std::initializer_list<uint32_t> trailing,
                                            std::vector<uint32_t>& registers)
{
  // Handles count per register list, so the first SRV and the first UAV both get handle 0.
  const uint32_t handle = uint32_t(registers.size());
  registers.push_back(registerIndex);
  std::vector<uint32_t> body;
  // 5.1 writes a range id with equal lower and upper registers, the trailing tokens and then the
  // space; 5.0 writes only the register, and space is dropped.
  if (minor_ >= 1) {
    body = {OperandToken(kComponents0, operandType, 3), handle, registerIndex, registerIndex};
    body.insert(body.end(), trailing);
    body.push_back(space);
  } else {
    body = {OperandToken(kComponents0, operandType, 1), registerIndex};
    body.insert(body.end(), trailing);
  }
  tokens_.push_back(opcodeToken | uint32_t(1 + body.size()) << 24);
  tokens_.insert(tokens_.end(), body.begin(), body.end());
  return handle;
}

uint32_t DxbcShaderBuilder::ConstantBuffer(uint32_t registerIndex, uint32_t space, uint32_t vec4Count)
{
  const uint32_t handle = uint32_t(cbRegisters_.size());
  cbRegisters_.push_back(registerIndex);
  if (minor_ >= 1) {
    // 5.1 order is range id, lower, upper, size in vec4s, space; 5.0 has register and size only,
    // so space is ignored.
    Instruction(kDclConstantBuffer, {OperandToken(kComponents4, kConstantBuffer, 3, kSelectSwizzle, DxbcSwz::XYZW),
                                     handle, registerIndex, registerIndex, vec4Count, space});
  } else {
    Instruction(kDclConstantBuffer,
                {OperandToken(kComponents4, kConstantBuffer, 2, kSelectSwizzle, DxbcSwz::XYZW), registerIndex, vec4Count});
  }
  return handle;
}

uint32_t DxbcShaderBuilder::ResourceRaw(uint32_t registerIndex, uint32_t space)
{
  return DeclareResource(kDclResourceRaw, kResource, registerIndex, space, {}, srvRegisters_);
}

uint32_t DxbcShaderBuilder::ResourceStructured(uint32_t registerIndex, uint32_t space, uint32_t strideBytes)
{
  return DeclareResource(kDclResourceStructured, kResource, registerIndex, space, {strideBytes}, srvRegisters_);
}

uint32_t DxbcShaderBuilder::ResourceTyped(uint32_t registerIndex, uint32_t space, DxbcResourceDimension dimension,
                                          DxbcReturnType type)
{
  // The resource dimension travels in bits 11 on of the opcode token, as in UavTyped.
  return DeclareResource(kDclResource | uint32_t(dimension) << 11, kResource, registerIndex, space,
                         {ReturnTypeToken(type)}, srvRegisters_);
}

uint32_t DxbcShaderBuilder::UavRaw(uint32_t registerIndex, uint32_t space)
{
  return DeclareResource(kDclUavRaw, kUav, registerIndex, space, {}, uavRegisters_);
}

uint32_t DxbcShaderBuilder::UavStructured(uint32_t registerIndex, uint32_t space, uint32_t strideBytes)
{
  return DeclareResource(kDclUavStructured, kUav, registerIndex, space, {strideBytes}, uavRegisters_);
}

uint32_t DxbcShaderBuilder::UavTyped(uint32_t registerIndex, uint32_t space, DxbcResourceDimension dimension,
                                     DxbcReturnType type)
{
  return DeclareResource(kDclUavTyped | uint32_t(dimension) << 11, kUav, registerIndex, space,
                         {ReturnTypeToken(type)}, uavRegisters_);
}

void DxbcShaderBuilder::InputThreadId(uint32_t mask)
{
  Instruction(kDclInput, {OperandToken(kComponents4, kThreadId, 0, kSelectMask, mask)});
}

void DxbcShaderBuilder::Input(uint32_t registerIndex, uint32_t mask)
{
  Instruction(kDclInput, {OperandToken(kComponents4, kInput, 1, kSelectMask, mask), registerIndex});
}

void DxbcShaderBuilder::Output(uint32_t registerIndex, uint32_t mask)
{
  Instruction(kDclOutput, {OperandToken(kComponents4, kOutput, 1, kSelectMask, mask), registerIndex});
}

void DxbcShaderBuilder::OutputSiv(uint32_t registerIndex, uint32_t mask, DxbcSystemValue value)
{
  Instruction(kDclOutputSiv,
              {OperandToken(kComponents4, kOutput, 1, kSelectMask, mask), registerIndex, uint32_t(value)});
}

void DxbcShaderBuilder::Temps(uint32_t count) { Instruction(kDclTemps, {count}); }

void DxbcShaderBuilder::ThreadGroup(uint32_t x, uint32_t y, uint32_t z) { Instruction(kDclThreadGroup, {x, y, z}); }

DxbcOperand DxbcShaderBuilder::TempDst(uint32_t index, uint32_t mask)
{
  return {{OperandToken(kComponents4, kTemp, 1, kSelectMask, mask), index}};
}

DxbcOperand DxbcShaderBuilder::TempSrc(uint32_t index, uint32_t swizzle)
{
  return {{OperandToken(kComponents4, kTemp, 1, kSelectSwizzle, swizzle), index}};
}

DxbcOperand DxbcShaderBuilder::InputSrc(uint32_t index, uint32_t swizzle)
{
  return {{OperandToken(kComponents4, kInput, 1, kSelectSwizzle, swizzle), index}};
}

DxbcOperand DxbcShaderBuilder::OutputDst(uint32_t index, uint32_t mask)
{
  return {{OperandToken(kComponents4, kOutput, 1, kSelectMask, mask), index}};
}

DxbcOperand DxbcShaderBuilder::ThreadIdSrc(uint32_t swizzle)
{
  // The thread id register takes no index, so the operand is a single token.
  return {{OperandToken(kComponents4, kThreadId, 0, kSelectSwizzle, swizzle)}};
}

DxbcOperand DxbcShaderBuilder::ImmU32(uint32_t value) { return {{OperandToken(kComponents1, kImmediate32, 0), value}}; }

// Stores the float's bit pattern, so 1.0f becomes 0x3F800000.
DxbcOperand DxbcShaderBuilder::ImmF32(float value) { return ImmU32(std::bit_cast<uint32_t>(value)); }

DxbcOperand DxbcShaderBuilder::Cb(uint32_t handle, uint32_t element, uint32_t swizzle) const
{
  if (minor_ >= 1) {
    // at() throws std::out_of_range for a handle ConstantBuffer never returned; Srv and UavDst
    // behave the same through ResourceOperand.
    return {{OperandToken(kComponents4, kConstantBuffer, 3, kSelectSwizzle, swizzle), handle, cbRegisters_.at(handle),
             element}};
  }
  return {{OperandToken(kComponents4, kConstantBuffer, 2, kSelectSwizzle, swizzle), cbRegisters_.at(handle), element}};
}

DxbcOperand DxbcShaderBuilder::ResourceOperand(uint32_t operandType, uint32_t handle, uint32_t selection) const
{
  // UAV operands select components by write mask, SRV operands by read swizzle.
  const auto& registers = operandType == kUav ? uavRegisters_ : srvRegisters_;
  const uint32_t mode = operandType == kUav ? kSelectMask : kSelectSwizzle;
  if (minor_ >= 1) {
    return {{OperandToken(kComponents4, operandType, 2, mode, selection), handle, registers.at(handle)}};
  }
  return {{OperandToken(kComponents4, operandType, 1, mode, selection), registers.at(handle)}};
}

DxbcOperand DxbcShaderBuilder::Srv(uint32_t handle, uint32_t swizzle) const
{
  return ResourceOperand(kResource, handle, swizzle);
}

DxbcOperand DxbcShaderBuilder::UavDst(uint32_t handle, uint32_t mask) const
{
  return ResourceOperand(kUav, handle, mask);
}

void DxbcShaderBuilder::Emit(DxbcOpcode opcode, std::initializer_list<DxbcOperand> operands)
{
  // Length counts the opcode token and every operand token, matching the rule in Instruction.
  size_t length = 1;
  for (const auto& operand : operands) length += operand.tokens.size();
  tokens_.push_back(uint32_t(opcode) | uint32_t(length) << 24);
  for (const auto& operand : operands) tokens_.insert(tokens_.end(), operand.tokens.begin(), operand.tokens.end());
}

std::vector<uint8_t> DxbcShaderBuilder::ShaderChunk() const
{
  std::vector<uint8_t> out;
  // Stage in bits 16 on, major version 5 in bits 4-7 and the minor below: compute 5.1 gives
  // 0x50051.
  AppendU32(out, uint32_t(stage_) << 16 | 5u << 4 | minor_);
  // The length covers the version and length words as well as the token stream.
  AppendU32(out, uint32_t(2 + tokens_.size()));
  for (uint32_t token : tokens_) AppendU32(out, token);
  return out;
}

std::vector<uint8_t> DxbcShaderBuilder::Finish(std::span<const DxbcSignatureElement> inputs,
                                               std::span<const DxbcSignatureElement> outputs) const
{
  // The chunks are written in this order: input signature, output signature, then the program.
  const DxbcChunk chunks[] = {
    {DxbcTag("ISGN"), WriteSignatureChunk(inputs)},
    {DxbcTag("OSGN"), WriteSignatureChunk(outputs)},
    {DxbcTag("SHEX"), ShaderChunk()},
  };
  return WriteDxbcContainer(chunks);
}

}  // namespace Velmar::D3D12Testing
