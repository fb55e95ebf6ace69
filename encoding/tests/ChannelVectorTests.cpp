#include "ChannelVector.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Velmar::Test {
namespace {

using namespace Velmar::QM::Voxtrel;

ChannelHeaderInfo Channel(bool isSigned, float first)
{
    ChannelHeaderInfo channel;
    for (uint32_t i = 0; i < channel.parameters.size(); ++i)
        channel.parameters[i] = first + float(i);
    channel.isSigned = isSigned;
    return channel;
}

// The kernels of both pipelines read these positions; an unsigned channel must read +0.0, since
// the inverse transform takes anything else for a signed one.
TEST(ChannelVector, TransformParametersThenSignThenLargestValue)
{
    struct Case {
        bool isSigned;
        ChannelVector expected;
    };
    const Case cases[] = {
        {false, {10, 11, 12, 13, 14, 15, 16, 0.0f, 17}},
        {true, {10, 11, 12, 13, 14, 15, 16, 1.0f, 17}},
    };
    for (const Case& c : cases) {
        const ChannelVector v = MakeChannelVector(Channel(c.isSigned, 10));
        EXPECT_EQ(v, c.expected) << "signed " << c.isSigned;
        EXPECT_FALSE(std::signbit(v[CHANNEL_VECTOR_IS_SIGNED])) << "signed " << c.isSigned;
    }
    EXPECT_EQ(FlattenChannelVectors({Channel(true, 0), Channel(false, 100)}),
              (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 1, 7, 100, 101, 102, 103, 104, 105, 106, 0, 107}));
    EXPECT_TRUE(FlattenChannelVectors({}).empty());
}

} // namespace
} // namespace Velmar::Test
