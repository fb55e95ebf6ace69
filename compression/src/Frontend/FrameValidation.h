// The one check of a host frame before any GPU work: a frame it passes is one the file can hold.
#pragma once

#include "Flow/SparseVolume.h"

#include <Velmar/VelmarCompressionTypes.h>

namespace Velmar::QM::Compression {

// Largest coordinate of a spatial block: the header symbols take 9 bits.
inline constexpr int32_t MAX_BLOCK_COORDINATE = 511;
// Largest blockBoundsMax: the stored block grid size (blockBoundsMax + 1) is a non-zero u16.
inline constexpr int32_t MAX_BLOCK_BOUND = 65534;

// VRHI_SUCCESS or VRHI_INVALID_ARGUMENT; reads each record and voxel once and changes nothing. A frame
// without channel blocks is stored empty, so beyond its channel count nothing of it is examined. On the
// way it measures the frame's FrameFacts, from which the flow makes the frame's source record.
ReturnCode ValidateFrame(const CompressFrameDesc* desc, FrameFacts* facts);

} // namespace Velmar::QM::Compression
