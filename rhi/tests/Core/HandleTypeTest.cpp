// Dispatch bindings are Resource pointers: each wrapper must name its own kind through that base.
#include <memory>

#include <gtest/gtest.h>

#include "Core/Handles.h"

namespace Velmar::RHI {
namespace {

TEST(Handles, ResourcesAnswerTheirOwnTypeThroughTheBase)
{
    // The objects are held as Resource pointers, so GetResourceType is answered through the base,
    // as dispatch bindings see it.
    const std::unique_ptr<Resource> resources[] = {std::make_unique<BufferInternal>(),
                                                   std::make_unique<Texture2DInternal>(),
                                                   std::make_unique<Texture3DInternal>()};
    const ResourceType expected[] = {ResourceType::Buffer, ResourceType::Texture2D, ResourceType::Texture3D};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(resources[i]->GetResourceType(), expected[i]) << i;
    }
    BufferInternal buffer;
    // A default-constructed buffer carries no debug metadata.
    EXPECT_EQ(buffer.debugMetadata, nullptr);
}

TEST(Handles, ResourceUsageFlagOperators)
{
    constexpr ResourceUsage usage = ResourceUsage::CopySource | ResourceUsage::UnorderedAccess;
    // The static_assert pins the combined bit value, so a change to either flag's value fails at
    // compile time.
    static_assert(static_cast<uint16_t>(usage) == 80);
    // operator! is true for an empty mask, so !(usage & flag) tests that a flag is absent.
    EXPECT_FALSE(!(usage & ResourceUsage::CopySource));
    EXPECT_TRUE(!(usage & ResourceUsage::CopyDest));
    EXPECT_TRUE(!ResourceUsage::None);
}

} // namespace
} // namespace Velmar::RHI
