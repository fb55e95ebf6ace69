/*
 * Tests two stream adapters. STDIStreamWrapper puts a standard input stream behind the library's
 * stream interface, and OStreamCAPIWrapper routes output calls to C callbacks given in an
 * OStreamCAPI record. The input tests check the state flags after a short read, that a seek clears
 * them, and that an out-of-range seek fails. The output tests check that each call reaches its
 * callback with the record's user data and that the position callbacks may be null.
 */
#include "OStreamCAPIWrapper.h"
#include "STDIStreamWrapper.h"
#include "TestStreams.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace Velmar::Test {
namespace {

TEST(STDIStreamWrapper, ShortReadSetsStateAndSeekRecovers)
{
    StringIStream input("abcdef");
    char buffer[8] = {};
    // Asks for 8 bytes of a 6-byte stream, so 6 arrive and both fail and eof are set, as a
    // standard stream does on a short read.
    input->read(buffer, 8);
    EXPECT_EQ(input->gcount(), 6u);
    EXPECT_TRUE(input->fail());
    EXPECT_TRUE(input->eof());
    EXPECT_FALSE(input->good());
    EXPECT_FALSE(input->bad());
    EXPECT_EQ(input->tellg(), std::numeric_limits<uint64_t>::max()) << "a failed stream has no position";

    // The library's own file streams must not stay poisoned by one short read of a broken frame.
    input->seekg(2);
    // seekg clears the failed state, and reading resumes from the new position.
    EXPECT_TRUE(input->good());
    EXPECT_EQ(input->tellg(), 2u);
    input->read(buffer, 3);
    EXPECT_EQ(input->gcount(), 3u);
    EXPECT_EQ(std::string(buffer, 3), "cde");
}

TEST(STDIStreamWrapper, SeekBeyondStreamOffsetRangeFails)
{
    StringIStream input("abc");
    // The largest uint64 position does not fit the standard stream's offset range, so the seek
    // must fail.
    input->seekg(std::numeric_limits<uint64_t>::max());
    EXPECT_TRUE(input->fail());
}

// Host-side state that the callbacks reach through their userData pointer.
struct HostOutput {
    std::string bytes;
    bool failing = false;
    void* seenUserData = nullptr;
};

void VELMAR_CALL HostWrite(void* userData, const char* data, uint64_t size)
{
    auto* host = static_cast<HostOutput*>(userData);
    host->seenUserData = userData;
    host->bytes.append(data, static_cast<size_t>(size));
}

bool VELMAR_CALL HostFail(void* userData)
{
    return static_cast<HostOutput*>(userData)->failing;
}

uint64_t VELMAR_CALL HostTell(void* userData)
{
    // Adds 1000 so the wrapper's result is recognisably the callback's: after 3 bytes are written
    // tellp gives 1003.
    return static_cast<HostOutput*>(userData)->bytes.size() + 1000;
}

// A global, because HostSeek ignores its userData.
uint64_t g_SeekPosition = 0;
void VELMAR_CALL HostSeek(void*, uint64_t position)
{
    g_SeekPosition = position;
}

TEST(OStreamCAPIWrapper, ForwardsEachOperationToItsCallbackWithUserData)
{
    HostOutput host;
    // Fields in order: user data, a null second field, then the write, fail, tell and seek
    // callbacks.
    OStreamCAPI record{&host, nullptr, HostWrite, HostFail, HostTell, HostSeek};
    Legacy::CAPI::OStreamCAPIWrapper wrapper(record);
    record.write = nullptr; // the wrapper holds its own copy

    wrapper.write("xyz", 3);
    EXPECT_EQ(host.bytes, "xyz");
    EXPECT_EQ(host.seenUserData, &host);
    // Toggling failing back and forth shows fail() asks the callback on each call rather than
    // keeping an earlier answer.
    for (bool failing : {false, true, false}) {
        host.failing = failing;
        EXPECT_EQ(wrapper.fail(), failing);
    }
    EXPECT_EQ(wrapper.tellp(), 1003u);
    wrapper.seekp(77);
    EXPECT_EQ(g_SeekPosition, 77u);
}

TEST(OStreamCAPIWrapper, WorksWithoutPositionCallbacks)
{
    HostOutput host;
    // Null tell and seek callbacks must not stop construction, writing or fail().
    const OStreamCAPI record{&host, nullptr, HostWrite, HostFail, nullptr, nullptr};
    Legacy::CAPI::OStreamCAPIWrapper wrapper(record);
    wrapper.write("ab", 2);
    EXPECT_FALSE(wrapper.fail());
    EXPECT_EQ(host.bytes, "ab");
}

} // namespace
} // namespace Velmar::Test
