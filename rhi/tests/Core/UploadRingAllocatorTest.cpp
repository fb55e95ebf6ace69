#include "Core/UploadRingAllocator.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace Velmar::RHI;

namespace {

constexpr uint64_t MiB = 0x100000;

struct Alloc {
    uint64_t size;
    uint64_t fence;     // value of the recording that reads the region
    uint64_t completed; // completed fence value at the time of the call
    std::optional<uint64_t> expected;
};

struct RingCase {
    std::string name;
    uint64_t alignment;
    std::vector<Alloc> allocs;
};

void PrintTo(const RingCase& c, std::ostream* os) { *os << c.name; }

class UploadRing : public ::testing::TestWithParam<RingCase> {};

TEST_P(UploadRing, HandsOutOnlyRegionsNoPendingWorkReads)
{
    const RingCase& c = GetParam();
    UploadRingAllocator ring(MiB, c.alignment);
    for (size_t i = 0; i < c.allocs.size(); ++i) {
        SCOPED_TRACE("allocation " + std::to_string(i));
        const Alloc& a = c.allocs[i];
        EXPECT_EQ(ring.Allocate(a.size, a.fence, a.completed), a.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UploadRing,
    ::testing::Values(
        // Non-coherent memory, atom 64: offsets advance by whole atoms.
        RingCase{"OffsetsAdvanceByAtoms", 64, {{100, 2, 0, 0}, {30, 2, 0, 128}, {1, 2, 0, 192}}},
        RingCase{"CoherentOffsetsAreUnrounded", 1, {{100, 2, 0, 0}, {30, 2, 0, 100}}},
        // Once the earlier work has completed, a large write wraps to the start.
        RingCase{"WrapAfterCompletion", 64, {{100, 2, 0, 0}, {30, 2, 0, 128}, {1048500, 3, 2, 0}}},
        // The same wrap while the first regions are still pending must not overwrite them.
        RingCase{"NoWrapOverPendingWork", 64, {{100, 2, 0, 0}, {30, 2, 0, 128}, {1048500, 3, 1, std::nullopt}}},
        // Wrapped: free space lies between the newest and the oldest pending region only.
        RingCase{"WrappedRingFillsUpToTheOldest", 64,
                 {{MiB / 2, 2, 0, 0}, {MiB / 4, 3, 0, MiB / 2}, {MiB / 4, 4, 2, 3 * MiB / 4},
                  {MiB / 2 - 64, 5, 2, 0}, {128, 5, 2, std::nullopt}, {64, 5, 2, MiB / 2 - 64},
                  {64, 6, 2, std::nullopt}, {64, 6, 3, MiB / 2}}},
        // Two halves fill the ring exactly; the next byte starts again at 0, but only once they are read.
        RingCase{"HalvesFillTheRingExactly", 1,
                 {{MiB / 2, 2, 0, 0}, {MiB / 2, 2, 0, MiB / 2}, {1, 3, 1, std::nullopt}, {1, 3, 2, 0}}},
        // Too large for the ring, or empty: the caller takes its slow path.
        RingCase{"RingSizeOrMoreIsRefused", 64, {{MiB, 2, 0, std::nullopt}, {MiB - 1, 2, 0, 0}, {0, 2, 0, std::nullopt}}},
        RingCase{"FullRingRefusesUntilCompleted", 1,
                 {{MiB - 1, 2, 0, 0}, {2, 3, 1, std::nullopt}, {2, 3, 2, 0}}}),
    [](const ::testing::TestParamInfo<RingCase>& info) { return info.param.name; });

} // namespace
