// Coded frames written as a sequence file by the library's own encoder.
#pragma once

#include "KernelFrameData.h"

#include <string>

namespace Velmar::QM::Decompression::KernelTests {

// The bytes of a version-4 sequence holding the frames, at `framesPerSecond`; throws when the
// encoder refuses them.
std::string EncodeSequence(const std::vector<FrameData>& frames, uint32_t framesPerSecond = 24);

} // namespace Velmar::QM::Decompression::KernelTests
