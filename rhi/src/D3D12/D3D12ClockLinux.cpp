/*
 * Reads CLOCK_MONOTONIC as nanoseconds, so the counter frequency is a constant one billion ticks
 * per second.
 */
#include "D3D12/D3D12Clock.h"

#include <ctime>

namespace Velmar::RHI::APID3D12 {

uint64_t ReadCPUCounter()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t GetCPUCounterFrequency()
{
    return 1000000000u;
}

} // namespace Velmar::RHI::APID3D12
