// The CPU counter that a queue's clock calibration pairs with its GPU timestamps: the performance
// counter on Windows, the monotonic clock in nanoseconds natively.
#pragma once

#include <cstdint>

namespace Velmar::RHI::APID3D12 {

uint64_t ReadCPUCounter();
uint64_t GetCPUCounterFrequency();

} // namespace Velmar::RHI::APID3D12
