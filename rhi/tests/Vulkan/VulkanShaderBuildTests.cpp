#include "FillWords.spv.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The devices enable no features, so the kernels must stay SPIR-V 1.5 (no LocalSizeId).
TEST(ShaderBuild, KernelsAreSpirv15Words)
{
    ASSERT_GE(sizeof(FILL_WORDS_SPIRV) / sizeof(uint32_t), 5u);
    EXPECT_EQ(FILL_WORDS_SPIRV[0], 0x07230203u); // magic, in host word order
    EXPECT_EQ(FILL_WORDS_SPIRV[1], 0x00010500u); // version 1.5
}

} // namespace
