// Every kernel's SPIR-V held to the kernel list: the layout that its pipeline and heaps are made with (the
// constant block at set 0, binding 0 holding the listed uniform words and the group offset; the storage
// buffers at set 1, bindings 0 to n - 1), and the local size from which its dispatches take their group
// shape.
#include "kernix/KernixProgramContext.h"

#include "SpirvReflection/SpirvBindings.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

namespace Velmar::QM::Compression {
namespace {

using Testing::SpirvBinding;
using Testing::SpirvResourceKind;

class KernelTableTest : public ::testing::TestWithParam<uint64_t> {
protected:
    const KXKernelTableEntry& Kernel() const { return KXKernelTable[GetParam()]; }
    size_t WordCount() const { return size_t(Kernel().spirvSize / sizeof(uint32_t)); }
};

TEST_P(KernelTableTest, DeclaresTheListedLayout)
{
    uint32_t constantBlocks = 0;
    std::set<uint32_t> storageBindings;
    for (const SpirvBinding& b : Testing::ReflectBindings(Kernel().spirv, WordCount())) {
        SCOPED_TRACE(b.name + " at set " + std::to_string(b.set) + ", binding " + std::to_string(b.binding));
        if (b.kind == SpirvResourceKind::UniformBuffer) {
            EXPECT_EQ(b.set, 0u);
            EXPECT_EQ(b.binding, 0u);
            EXPECT_EQ(b.blockMembers, Kernel().uniformWordCount + 1) << "the listed words, then the group offset";
            ++constantBlocks;
            continue;
        }
        EXPECT_EQ(b.kind, SpirvResourceKind::StorageBuffer);
        EXPECT_EQ(b.set, 1u);
        EXPECT_LT(b.binding, Kernel().storageBufferCount);
        EXPECT_TRUE(storageBindings.insert(b.binding).second) << "declared twice";
    }
    EXPECT_EQ(constantBlocks, 1u);
    EXPECT_EQ(storageBindings.size(), size_t(Kernel().storageBufferCount));
}

TEST_P(KernelTableTest, DeclaresTheListedLocalSize)
{
    const std::array<uint32_t, 3> listed = {Kernel().localSize[0], Kernel().localSize[1], Kernel().localSize[2]};
    EXPECT_EQ(Testing::ReflectLocalSize(Kernel().spirv, WordCount()), listed);
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, KernelTableTest, ::testing::Range(uint64_t(0), uint64_t(KXKernelID::Count)),
                         [](const ::testing::TestParamInfo<uint64_t>& info) {
                             return "Kernel" + std::to_string(info.param);
                         });

} // namespace
} // namespace Velmar::QM::Compression
