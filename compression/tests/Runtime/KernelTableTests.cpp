// Every kernel's SPIR-V held to the kernel list: the layout that its pipeline and heaps are made with (the
// constant block at set 0, binding 0 holding the listed uniform words and the group offset; the storage
// buffers at set 1, bindings 0 to n - 1), and the local size from which its dispatches take their group
// shape. One case covers all kernels: a process per kernel would cost more than its checks.
#include "Runtime/KernixProgramContext.h"

#include "SpirvReflection/SpirvBindings.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

namespace Velmar::QM::Compression {
namespace {

using Testing::SpirvBinding;
using Testing::SpirvResourceKind;

size_t WordCount(const KXKernelTableEntry& kernel)
{
    return size_t(kernel.spirvSize / sizeof(uint32_t));
}

TEST(KernelTable, EveryKernelDeclaresTheListedLayout)
{
    for (uint64_t id = 0; id < uint64_t(KXKernelID::Count); ++id) {
        SCOPED_TRACE("kernel " + std::to_string(id));
        const KXKernelTableEntry& kernel = KXKernelTable[id];
        uint32_t constantBlocks = 0;
        std::set<uint32_t> storageBindings;
        for (const SpirvBinding& b : Testing::ReflectBindings(kernel.spirv, WordCount(kernel))) {
            SCOPED_TRACE(b.name + " at set " + std::to_string(b.set) + ", binding " + std::to_string(b.binding));
            if (b.kind == SpirvResourceKind::UniformBuffer) {
                EXPECT_EQ(b.set, 0u);
                EXPECT_EQ(b.binding, 0u);
                EXPECT_EQ(b.blockMembers, kernel.uniformWordCount + 1) << "the listed words, then the group offset";
                ++constantBlocks;
                continue;
            }
            EXPECT_EQ(b.kind, SpirvResourceKind::StorageBuffer);
            EXPECT_EQ(b.set, 1u);
            EXPECT_LT(b.binding, kernel.storageBufferCount);
            EXPECT_TRUE(storageBindings.insert(b.binding).second) << "declared twice";
        }
        EXPECT_EQ(constantBlocks, 1u);
        EXPECT_EQ(storageBindings.size(), size_t(kernel.storageBufferCount));
    }
}

TEST(KernelTable, EveryKernelDeclaresTheListedLocalSize)
{
    for (uint64_t id = 0; id < uint64_t(KXKernelID::Count); ++id) {
        SCOPED_TRACE("kernel " + std::to_string(id));
        const KXKernelTableEntry& kernel = KXKernelTable[id];
        const std::array<uint32_t, 3> listed = {kernel.localSize[0], kernel.localSize[1], kernel.localSize[2]};
        EXPECT_EQ(Testing::ReflectLocalSize(kernel.spirv, WordCount(kernel)), listed);
    }
}

} // namespace
} // namespace Velmar::QM::Compression
