// The descriptor bindings that a SPIR-V module declares, read from its words, so that tests can hold
// the tables that describe a program against what the program really declares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Velmar::Testing {

enum class SpirvResourceKind : uint8_t { UniformBuffer, StorageBuffer, UniformTexelBuffer, StorageTexelBuffer, Other };

// The scalar of a storage buffer's runtime array, or the sampled type of a texel buffer.
enum class SpirvScalar : uint8_t { None, Uint32, Int32, Float32, Other };

struct SpirvBinding {
    uint32_t set = 0;
    uint32_t binding = 0;
    SpirvResourceKind kind = SpirvResourceKind::Other;
    bool nonWritable = false; // the variable, or every member of its block
    bool nonReadable = false;
    SpirvScalar element = SpirvScalar::None;
    uint32_t imageFormat = 0;     // SPIR-V ImageFormat of a texel buffer (R16f is 9)
    uint32_t blockMembers = 0;    // members of a buffer's block
    std::string name;             // the variable's name, else its block's, when the module keeps names
};

constexpr uint32_t SPIRV_IMAGE_FORMAT_R16F = 9;

// Every variable with a descriptor set and binding, in declaration order. Throws std::runtime_error for
// words that are not a well-formed module.
std::vector<SpirvBinding> ReflectBindings(const uint32_t* words, size_t wordCount);

// The LocalSize execution mode of the module's compute entry point. Throws std::runtime_error for words
// that are not a well-formed module, or a module that declares no such mode.
std::array<uint32_t, 3> ReflectLocalSize(const uint32_t* words, size_t wordCount);

} // namespace Velmar::Testing
