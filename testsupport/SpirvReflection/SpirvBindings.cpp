/*
 * Reads a SPIR-V module word by word. ReflectBindings first makes one pass that records, by result
 * id, the names, decorations, member decorations, the types it needs and every variable. It then
 * walks the variables in declaration order and builds a binding for each one that has both a
 * descriptor set and a binding, judging its kind from the pointer type's pointee and the storage
 * class. ReflectLocalSize scans on its own for the first LocalSize execution mode. Both check the
 * header and each instruction's length the same way and throw std::runtime_error on malformed
 * words.
 */
#include "SpirvReflection/SpirvBindings.h"

#include <map>
#include <stdexcept>

namespace Velmar::Testing {

namespace {

// These are only the opcodes the reader looks at; every other instruction is skipped by its
// length.
enum Op : uint32_t {
    OpName = 5,
    OpExecutionMode = 16,
    OpTypeInt = 21,
    OpTypeFloat = 22,
    OpTypeImage = 25,
    OpTypeArray = 28,
    OpTypeRuntimeArray = 29,
    OpTypeStruct = 30,
    OpTypePointer = 32,
    OpVariable = 59,
    OpDecorate = 71,
    OpMemberDecorate = 72,
};

enum Decoration : uint32_t { Block = 2, BufferBlock = 3, NonWritable = 24, NonReadable = 25, Binding = 33, DescriptorSet = 34 };
enum StorageClass : uint32_t { UniformConstant = 0, Uniform = 2, StorageBuffer = 12 };
constexpr uint32_t DIM_BUFFER = 5;
constexpr uint32_t EXECUTION_MODE_LOCAL_SIZE = 17;
constexpr uint32_t MAGIC = 0x07230203;
constexpr size_t HEADER_WORDS = 5;

// A set or binding of -1 means that decoration never appeared. int64_t holds every uint32_t
// literal as well as that mark.
struct Decorations {
    bool block = false, bufferBlock = false, nonWritable = false, nonReadable = false;
    int64_t set = -1, binding = -1;
};

// For OpTypePointer the operands are the storage class and then the pointee. For OpTypeInt they
// are width and signedness. For OpTypeImage they are the seven image operands read later.
struct Type {
    uint32_t op = 0;
    std::vector<uint32_t> operands; // the words after the result id
};

std::string LiteralString(const uint32_t* words, size_t count)
{
    std::string text;
    // Takes four characters from each word, lowest byte first, and stops at the first zero byte.
    // For example, a word holding 'a', 'b', 0, 0 gives "ab". If none of the count words holds a
    // zero byte, it throws.
    for (size_t i = 0; i < count; ++i) {
        for (int b = 0; b < 4; ++b) {
            const char c = char((words[i] >> (8 * b)) & 0xFF);
            if (c == '\0')
                return text;
            text.push_back(c);
        }
    }
    throw std::runtime_error("SPIR-V string without terminator");
}

} // namespace

std::vector<SpirvBinding> ReflectBindings(const uint32_t* words, size_t wordCount)
{
    // The module must hold at least the header words and start with MAGIC. Instructions begin
    // right after the header.
    if (words == nullptr || wordCount < HEADER_WORDS || words[0] != MAGIC)
        throw std::runtime_error("not a SPIR-V module");

    std::map<uint32_t, std::string> names;
    std::map<uint32_t, Decorations> decorations;
    std::map<uint32_t, std::map<uint32_t, Decorations>> memberDecorations;
    std::map<uint32_t, Type> types;
    std::vector<std::pair<uint32_t, uint32_t>> variables; // {id, pointer type}
    std::map<uint32_t, uint32_t> variableStorage;

    for (size_t at = HEADER_WORDS; at < wordCount;) {
        // The low 16 bits of an instruction's first word are its opcode, and the high 16 bits are
        // its length in words, counting that first word.
        const uint32_t op = words[at] & 0xFFFF;
        const uint32_t length = words[at] >> 16;
        // A zero length would never advance at, and a length past the end would read outside
        // words. wordCount - at cannot underflow because at < wordCount.
        if (length == 0 || length > wordCount - at)
            throw std::runtime_error("SPIR-V instruction runs past the module");
        const uint32_t* operands = words + at + 1;
        const size_t operandCount = length - 1;
        // Throws when the instruction has fewer than n operands, before anything indexes them.
        auto need = [&](size_t n) {
            if (operandCount < n)
                throw std::runtime_error("SPIR-V instruction " + std::to_string(op) + " is too short");
        };
        switch (op) {
        case OpName:
            need(2);
            names[operands[0]] = LiteralString(operands + 1, operandCount - 1);
            break;
        case OpDecorate:
        case OpMemberDecorate: {
            // OpDecorate is target, decoration, literals. OpMemberDecorate puts a member index
            // after the target, so its decoration sits one word later.
            const size_t first = op == OpDecorate ? 1 : 2;
            need(first + 1);
            Decorations& d = op == OpDecorate ? decorations[operands[0]] : memberDecorations[operands[0]][operands[1]];
            const uint32_t decoration = operands[first];
            if (decoration == Block)
                d.block = true;
            else if (decoration == BufferBlock)
                d.bufferBlock = true;
            else if (decoration == NonWritable)
                d.nonWritable = true;
            else if (decoration == NonReadable)
                d.nonReadable = true;
            else if (decoration == Binding || decoration == DescriptorSet) {
                // Binding and DescriptorSet carry one literal after the decoration, so only they
                // need the extra word.
                need(first + 2);
                (decoration == Binding ? d.binding : d.set) = operands[first + 1];
            }
            break;
        }
        case OpTypeInt:
        case OpTypeFloat:
        case OpTypeImage:
        case OpTypeArray:
        case OpTypeRuntimeArray:
        case OpTypeStruct:
        case OpTypePointer:
            need(1);
            // Keeps the operands after the result id; an id that appears again overwrites the
            // earlier type.
            types[operands[0]] = Type{op, std::vector<uint32_t>(operands + 1, operands + operandCount)};
            break;
        case OpVariable:
            need(3);
            // OpVariable's operands are result type, result id and storage class, so the id is
            // operands[1] and the pointer type is operands[0].
            variables.emplace_back(operands[1], operands[0]);
            variableStorage[operands[1]] = operands[2];
            break;
        default:
            break;
        }
        at += length;
    }

    // Looks up a type that must have the given opcode and at least that many operands, and throws
    // otherwise, so callers can index its operands directly.
    auto typeOf = [&](uint32_t id, uint32_t op, size_t operands) -> const Type& {
        const auto found = types.find(id);
        if (found == types.end() || found->second.op != op || found->second.operands.size() < operands)
            throw std::runtime_error("SPIR-V type %" + std::to_string(id) + " is not the type its use needs");
        return found->second;
    };
    // Only 32-bit floats and 32-bit ints map to a scalar. An int with signedness 0 gives Uint32
    // and one with signedness 1 gives Int32. Unknown ids and other widths give Other.
    auto scalarOf = [&](uint32_t id) {
        const auto found = types.find(id);
        if (found == types.end() || found->second.operands.empty())
            return SpirvScalar::Other;
        const Type& t = found->second;
        if (t.op == OpTypeFloat && t.operands[0] == 32)
            return SpirvScalar::Float32;
        if (t.op == OpTypeInt && t.operands.size() >= 2 && t.operands[0] == 32)
            return t.operands[1] == 0 ? SpirvScalar::Uint32 : SpirvScalar::Int32;
        return SpirvScalar::Other;
    };

    std::vector<SpirvBinding> bindings;
    for (const auto& [id, pointerType] : variables) {
        // operator[] inserts a default entry, with set and binding -1, for an undecorated
        // variable, so the check below skips it.
        const Decorations& d = decorations[id];
        if (d.set < 0 || d.binding < 0)
            continue;
        SpirvBinding b;
        b.set = uint32_t(d.set);
        b.binding = uint32_t(d.binding);
        b.nonWritable = d.nonWritable;
        b.nonReadable = d.nonReadable;
        b.name = names.count(id) ? names[id] : std::string();

        // Every variable's type must be a pointer with both storage class and pointee, or the
        // whole call throws.
        const Type& pointer = typeOf(pointerType, OpTypePointer, 2);
        const uint32_t storage = variableStorage[id];
        const uint32_t pointee = pointer.operands[1];
        const auto pointeeType = types.find(pointee);
        if (pointeeType != types.end() && pointeeType->second.op == OpTypeStruct) {
            const Type& block = pointeeType->second;
            const Decorations& blockDecorations = decorations[pointee];
            // A struct in another storage class, or a Uniform struct with neither Block nor
            // BufferBlock, keeps kind Other. It still gets its member count and is returned.
            if (storage == StorageBuffer || (storage == Uniform && blockDecorations.bufferBlock))
                b.kind = SpirvResourceKind::StorageBuffer;
            else if (storage == Uniform && blockDecorations.block)
                b.kind = SpirvResourceKind::UniformBuffer;
            // The member count is the number of the struct type's operands, one per member type.
            b.blockMembers = uint32_t(block.operands.size());
            if (b.name.empty() && names.count(pointee))
                b.name = names[pointee];
            // readonly and writeonly on a block land on each of its members.
            bool allNonWritable = !block.operands.empty(), allNonReadable = !block.operands.empty();
            // The flags start true only for a non-empty struct, so an empty block marks nothing.
            // Any member without the decoration clears the flag, and operator[] supplies defaults
            // for members that were never decorated.
            for (uint32_t m = 0; m < block.operands.size(); ++m) {
                const Decorations member = memberDecorations[pointee][m];
                allNonWritable &= member.nonWritable;
                allNonReadable &= member.nonReadable;
            }
            b.nonWritable |= allNonWritable;
            b.nonReadable |= allNonReadable;
            if (b.kind == SpirvResourceKind::StorageBuffer && !block.operands.empty()) {
                // The element comes from a trailing runtime-array member. A block ending in an
                // array of 32-bit unsigned ints gives Uint32; any other last member gives None.
                const auto last = types.find(block.operands.back());
                b.element = last != types.end() && last->second.op == OpTypeRuntimeArray && !last->second.operands.empty()
                                ? scalarOf(last->second.operands[0])
                                : SpirvScalar::None;
            }
        } else if (pointeeType != types.end() && pointeeType->second.op == OpTypeImage && storage == UniformConstant) {
            // All seven operands must be present before any is indexed. Only Buffer-dimension
            // images with sampled operand 2 or 1 become texel buffers. Other images keep kind
            // Other but still record their element and format.
            const Type& image = typeOf(pointee, OpTypeImage, 7);
            // sampled type, dim, depth, arrayed, multisampled, sampled, format
            if (image.operands[1] == DIM_BUFFER && image.operands[5] == 2)
                b.kind = SpirvResourceKind::StorageTexelBuffer;
            else if (image.operands[1] == DIM_BUFFER && image.operands[5] == 1)
                b.kind = SpirvResourceKind::UniformTexelBuffer;
            b.element = scalarOf(image.operands[0]);
            b.imageFormat = image.operands[6];
        }
        // A variable with set and binding whose pointee is neither a struct nor a UniformConstant
        // image is still returned, with kind Other.
        bindings.push_back(std::move(b));
    }
    return bindings;
}

std::array<uint32_t, 3> ReflectLocalSize(const uint32_t* words, size_t wordCount)
{
    if (words == nullptr || wordCount < HEADER_WORDS || words[0] != MAGIC)
        throw std::runtime_error("not a SPIR-V module");
    // Collects nothing on the way and returns the first LocalSize mode it meets, whichever entry
    // point that mode names. The mode needs entry point, mode, x, y and z, hence the length of at
    // least six words.
    for (size_t at = HEADER_WORDS; at < wordCount;) {
        const uint32_t op = words[at] & 0xFFFF;
        const uint32_t length = words[at] >> 16;
        if (length == 0 || length > wordCount - at)
            throw std::runtime_error("SPIR-V instruction runs past the module");
        // entry point, mode, x, y, z
        if (op == OpExecutionMode && length >= 6 && words[at + 2] == EXECUTION_MODE_LOCAL_SIZE)
            return {words[at + 3], words[at + 4], words[at + 5]};
        at += length;
    }
    throw std::runtime_error("SPIR-V module declares no local size");
}

} // namespace Velmar::Testing
