/*
 * Returns QueryPerformanceCounter and QueryPerformanceFrequency as unsigned 64-bit values. A
 * failed query stops debug builds at the assert, and the void cast keeps the result used when
 * asserts are compiled out.
 */
#include "D3D12/D3D12Clock.h"

#include "D3D12/D3D12Include.h"

#include <cassert>

namespace Velmar::RHI::APID3D12 {

uint64_t ReadCPUCounter()
{
    LARGE_INTEGER counter{};
    const BOOL success = QueryPerformanceCounter(&counter);
    assert(success);
    (void)success;
    return static_cast<uint64_t>(counter.QuadPart);
}

uint64_t GetCPUCounterFrequency()
{
    LARGE_INTEGER frequency{};
    const BOOL success = QueryPerformanceFrequency(&frequency);
    assert(success);
    (void)success;
    return static_cast<uint64_t>(frequency.QuadPart);
}

} // namespace Velmar::RHI::APID3D12
