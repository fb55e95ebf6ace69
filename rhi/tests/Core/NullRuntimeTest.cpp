// The null runtime answers every operation at once and writes nothing anywhere.
#include <string>

#include <gtest/gtest.h>

#include "Null/NullRHI.h"
#include "OperationCases.h"

namespace Velmar::RHI {
namespace {

using APINull::NullRHI;
using Testing::AllOperationCases;
using Testing::ArgumentStorage;
using Testing::Bytes;
using Testing::Observed;

// Runs every generated case on a fresh runtime and checks two things: that no argument memory was
// written, and what each kind of operation answers.
TEST(NullRuntime, EveryOperationAnswersAtOnceAndWritesNothing)
{
    for (const Testing::OperationCase& operation : AllOperationCases()) {
        SCOPED_TRACE(std::to_string(operation.number) + " " + operation.name);
        // Release (2) destroys the runtime itself.
        auto* runtime = new NullRHI();
        ArgumentStorage storage;
        const Observed observed = operation.invoke(*runtime, operation.number, storage);
        if (operation.number != Testing::Op::Release) {
            delete runtime;
        }

        // All storage starts filled with the pattern byte, so any write through an out-pointer or
        // a destination pointer changes a byte.
        EXPECT_TRUE(storage.Untouched()) << "out-pointer or destination written";
        if (operation.number == Testing::Op::GarbageCollect) {
            // GarbageCollect is the one status operation whose answer is VRHI_ITEMS_PENDING rather
            // than success.
            EXPECT_EQ(observed.result, Bytes(VRHI_ITEMS_PENDING));
        } else if (observed.isStatus) {
            EXPECT_EQ(observed.result, Bytes(VRHI_SUCCESS));
        } else {
            // GFXAPI Null, false, 0, a zeroed calibration record, or nothing.
            EXPECT_EQ(observed.result, std::vector<uint8_t>(observed.result.size(), 0));
        }
    }
}

// CreateBuffer reports success yet leaves the handle null, so a caller cannot take success to mean
// a usable handle.
TEST(NullRuntime, CreateLeavesTheCallersHandleAlone)
{
    NullRHI runtime;
    Buffer* buffer = nullptr;
    EXPECT_EQ(runtime.CreateBuffer(256, ResourceHeapType::Default, ResourceUsage::UnorderedAccess, 4, "b", &buffer),
              VRHI_SUCCESS);
    EXPECT_EQ(buffer, nullptr);
}

TEST(NullRuntime, SupportsNoFeatureAndNeverFinishesCollecting)
{
    NullRHI runtime;
    // The loop also asks about Feature::Count itself, one past the last feature.
    for (uint8_t feature = 0; feature <= uint8_t(Feature::Count); ++feature) {
        EXPECT_FALSE(runtime.QueryFeatureSupport(Feature(feature))) << int(feature);
    }
    // Asked twice, the runtime still reports items pending; collection never reaches empty here.
    EXPECT_EQ(runtime.GarbageCollect(), VRHI_ITEMS_PENDING);
    EXPECT_EQ(runtime.GarbageCollect(), VRHI_ITEMS_PENDING);
    EXPECT_EQ(runtime.GetGFXAPI(), GFXAPI::Null);
}

} // namespace
} // namespace Velmar::RHI
