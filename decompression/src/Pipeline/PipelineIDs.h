/*
 * Numbers the five compute pipelines and sizes the per-pipeline tables from their count; the
 * texture and sampler id enums are empty, and the using-declarations make the same ids visible in
 * the Autogen namespace.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace Velmar::QM::Decompression {

enum class ComputePSOID : uint32_t {
    BuildHuffmanTables = 0,
    HuffmanDecodeChannelBlocks = 1,
    HuffmanDecodeSpatialBlocks = 2,
    ClearCoefficients = 3,
    InverseDct = 4,
    Count = 5,
};

// Count stays last, so this equals the number of pipelines.
constexpr size_t COMPUTE_PSO_COUNT = size_t(ComputePSOID::Count);

// The decompression binds no textures and no samplers.
enum class Tex2DID : uint32_t { Count = 0 };
enum class Tex3DID : uint32_t { Count = 0 };
enum class SamplerID : uint32_t { Count = 0 };

} // namespace Velmar::QM::Decompression

namespace Velmar::Autogen {
using QM::Decompression::ComputePSOID;
using QM::Decompression::SamplerID;
using QM::Decompression::Tex2DID;
using QM::Decompression::Tex3DID;
} // namespace Velmar::Autogen
