// A catalogue of coded frames that exercise the corners of the format, shared by the CPU and GPU tests.
#pragma once

#include "FixtureWriter.h"

#include <ostream>
#include <string>

namespace Velmar::QM::Decompression::KernelTests {

struct NamedFixture {
    std::string name;
    FrameSpec spec;
};
inline void PrintTo(const NamedFixture& fixture, std::ostream* out) { *out << fixture.name; }

// Every fixture of the table; each builds in well under a second.
std::vector<NamedFixture> FixtureCatalog();
FrameSpec FixtureByName(const std::string& name);

// Parameters of a channel that dequantises sensibly: P4 in (0, 1), positive step.
ChannelSpec TypicalChannel(bool isSigned, float largest, float exponent = 1.0f);

// A block with a handful of low-frequency values from the generator's seed.
ChannelBlockSpec RandomBlock(uint32_t seed, uint32_t nonZero = 12, int32_t lastDense = -1);

// `spatialBlocks` blocks with `channelCount` channels and pseudo-random masks and contents.
FrameSpec RandomFrame(uint32_t seed, uint32_t spatialBlocks, uint32_t channelCount, bool shuffledOrder);

// 8750 spatial blocks of 8 sparse channel blocks each: 70000 channel blocks, more than one dispatch
// of 65535 groups takes.
FrameSpec SeventyThousandChannelBlocks(uint32_t seed);

// Flips pseudo-random bits of the coded data and tree words while leaving the offset tables intact,
// so that the frame still passes every structural check of the file.
FrameData Garble(FrameData frame, uint32_t seed, bool garbleTrees);

} // namespace Velmar::QM::Decompression::KernelTests
