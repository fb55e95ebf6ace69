// Uploads, read-backs and copies of the Direct3D 12 runtime on libvkd3d, through a host core: data
// comes back exact, the upload ring never hands out what pending work still reads, and offsets and
// sizes beyond a buffer are refused before anything is written or recorded.
#include "D3D12Testing/D3D12HostCore.h"

#include "D3D12/D3D12RHI.h"
#include "D3D12/D3D12Resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace Velmar::RHI::Tests {
namespace {

using APID3D12::D3D12Buffer;
using APID3D12::D3D12RHI;
using APID3D12::D3D12Texture3D;

// Checks buffer and texture transfers of the Direct3D 12 runtime against the host core. Data goes
// in through the upload ring, staging uploads or region copies, and comes back through immediate
// reads or host-visible readback buffers. The D3D12Transfers fixture makes buffers through the
// runtime, keeps them in a list and releases them at teardown; ReadBack reads a buffer in a
// recording of its own. D3D12TextureUploads adds ReadTexture, which copies a texture into a
// readback buffer with its own footprint and strips the row padding. Pattern makes test bytes as
// seed + 7i + i/256, truncated to 8 bits: with seed 0, byte 1 is 7 and byte 256 is 1793 mod 256 =
// 1, so the pattern does not repeat every 256 bytes.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    }
    return bytes;
}

class D3D12Transfers : public D3D12RuntimeTest {
protected:
    // Gives access to D3D12RHI members such as the upload ring offset that RHIRuntime lacks.
    D3D12RHI& Rhi() { return *dynamic_cast<D3D12RHI*>(Runtime()); }

    // By default the buffer is in the default heap and can be both copied from and copied into.
    Buffer* MakeBuffer(uint64_t size, ResourceHeapType heap = ResourceHeapType::Default,
                       ResourceUsage usage = static_cast<ResourceUsage>(static_cast<uint16_t>(ResourceUsage::CopySource) |
                                                                        static_cast<uint16_t>(ResourceUsage::CopyDest)))
    {
        Buffer* buffer = nullptr;
        EXPECT_EQ(Runtime()->CreateBuffer(size, heap, usage, 0, "test", &buffer), VRHI_SUCCESS);
        // Kept even when creation failed; TearDown skips null entries.
        m_Buffers.push_back(buffer);
        return buffer;
    }

    // The buffer's bytes, read back in a recording of their own.
    std::vector<uint8_t> ReadBack(Buffer* buffer, uint64_t size, uint64_t offset = 0)
    {
        // Opens and stops its own recording, so it must be called with no recording open.
        std::vector<uint8_t> bytes(size);
        EXPECT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
        EXPECT_EQ(Runtime()->GetBufferDataImmediately(buffer, bytes.data(), size, offset), VRHI_SUCCESS);
        EXPECT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
        return bytes;
    }

    void TearDown() override
    {
        // Without a runtime there is nothing to release the buffers through.
        if (Runtime()) {
            for (Buffer* buffer : m_Buffers) {
                if (buffer) {
                    Runtime()->ReleaseBuffer(buffer);
                }
            }
        }
        D3D12RuntimeTest::TearDown();
    }

private:
    std::vector<Buffer*> m_Buffers;
};

TEST_F(D3D12Transfers, UploadsReadBackExact)
{
    struct Case {
        const char* what;
        bool slow;
        uint32_t size;
        uint32_t offset;
    };
    // The last case is as large as the ring (0x100000 bytes), which sends an UploadBuffer call
    // through a staging buffer instead.
    const Case cases[] = {
        {"ring, one byte at the start", false, 1, 0},
        {"ring, odd size at an odd offset", false, 1021, 3},
        {"ring, up to the last byte", false, 2048, 4096 - 2048},
        {"staging buffer", true, 3000, 100},
        {"ring block as large as the ring goes through a staging buffer", false, 0x100000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // At least 4096 bytes, or more when offset plus size is larger: the third case ends at
        // 2048 + 2048 = 4096, the buffer's last byte.
        const uint64_t bufferSize = std::max<uint64_t>(4096, uint64_t{c.offset} + c.size);
        Buffer* buffer = MakeBuffer(bufferSize);
        // Seeded from the size, so the cases carry different bytes.
        const std::vector<uint8_t> data = Pattern(c.size, static_cast<uint8_t>(c.size));
        ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
        EXPECT_EQ(c.slow ? Runtime()->UploadBufferSlow(buffer, data.data(), c.size, c.offset)
                         : Runtime()->UploadBuffer(buffer, data.data(), c.size, c.offset),
                  VRHI_SUCCESS);
        // Read back in the same recording: the upload has completed when the read returns.
        std::vector<uint8_t> read(c.size);
        // The immediate read submits and waits for the upload recorded just before it.
        ASSERT_EQ(Runtime()->GetBufferDataImmediately(buffer, read.data(), c.size, c.offset), VRHI_SUCCESS);
        ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
        EXPECT_EQ(read, data);
    }
}

TEST_F(D3D12Transfers, TwoImmediateReadsInOneRecordingAreTwoInternalSubmissions)
{
    Buffer* buffer = MakeBuffer(512);
    const std::vector<uint8_t> first = Pattern(256, 1);
    const std::vector<uint8_t> second = Pattern(256, 2);
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->UploadBuffer(buffer, first.data(), 256, 0), VRHI_SUCCESS);
    std::vector<uint8_t> read(256);
    ASSERT_EQ(Runtime()->GetBufferDataImmediately(buffer, read.data(), 256, 0), VRHI_SUCCESS);
    EXPECT_EQ(read, first);
    ASSERT_EQ(Runtime()->UploadBuffer(buffer, second.data(), 256, 256), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->GetBufferDataImmediately(buffer, read.data(), 256, 256), VRHI_SUCCESS);
    EXPECT_EQ(read, second);
    // The recording is open again after the internal submissions.
    EXPECT_TRUE(Rhi().IsRecording());
    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
    EXPECT_EQ(Core().Submissions().size(), 3u);
}

TEST_F(D3D12Transfers, CopyRegionMovesExactlyItsBytes)
{
    Buffer* source = MakeBuffer(1024);
    Buffer* destination = MakeBuffer(1024);
    const std::vector<uint8_t> sourceBytes = Pattern(1024, 9);
    const std::vector<uint8_t> destinationBytes = Pattern(1024, 100);
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->UploadBufferSlow(source, sourceBytes.data(), 1024, 0), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->UploadBufferSlow(destination, destinationBytes.data(), 1024, 0), VRHI_SUCCESS);
    // Copies source bytes 5..304 to destination bytes 700..999; the rest of the destination must
    // keep its own pattern.
    ASSERT_EQ(Runtime()->CopyBufferRegion(destination, 700, source, 5, 300), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);

    std::vector<uint8_t> expected = destinationBytes;
    std::copy(sourceBytes.begin() + 5, sourceBytes.begin() + 305, expected.begin() + 700);
    EXPECT_EQ(ReadBack(destination, 1024), expected);
}

// More than the ring holds is uploaded while earlier blocks are still pending, in one recording and
// across recordings submitted without waiting: every block must arrive as it was given.
TEST_F(D3D12Transfers, RingNeverOverwritesWhatPendingWorkReads)
{
    // The ring holds 16 blocks of 0x10000 bytes, so one recording of 24 blocks wraps it.
    constexpr uint32_t BLOCK = 0x10000;
    constexpr uint32_t BLOCKS_PER_RECORDING = 24; // 1.5 times the ring
    constexpr uint32_t RECORDINGS = 3;
    // 0x10000 × 24 × 3 = 4.5 MiB, one region per block.
    Buffer* buffer = MakeBuffer(uint64_t{BLOCK} * BLOCKS_PER_RECORDING * RECORDINGS);
    std::vector<uint8_t> expected;
    for (uint32_t recording = 0; recording < RECORDINGS; ++recording) {
        ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
        for (uint32_t block = 0; block < BLOCKS_PER_RECORDING; ++block) {
            const uint32_t index = recording * BLOCKS_PER_RECORDING + block;
            const std::vector<uint8_t> data = Pattern(BLOCK, static_cast<uint8_t>(index * 13));
            // Each block gets its own seed (index × 13, truncated), so a block overwritten in the
            // ring would read back wrong.
            ASSERT_EQ(Runtime()->UploadBuffer(buffer, data.data(), BLOCK, index * BLOCK), VRHI_SUCCESS);
            expected.insert(expected.end(), data.begin(), data.end());
        }
        // Stopped without waiting, so the next recording's blocks are written while this one may
        // still be running.
        ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
    }
    // Compared with EXPECT_TRUE so a failure does not print megabytes of bytes.
    EXPECT_TRUE(ReadBack(buffer, expected.size()) == expected);
}

// Two blocks of half the ring fill it exactly; once their recording has completed the next block starts
// again at the beginning.
TEST_F(D3D12Transfers, RingRestartsAtTheBeginningOnceItsBlocksAreDone)
{
    // 0x100001 bytes: the two halves fill 0x100000 and one byte fits after them.
    Buffer* buffer = MakeBuffer(0x100000 + 1);
    const std::vector<uint8_t> half = Pattern(0x80000, 3);
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->UploadBuffer(buffer, half.data(), 0x80000, 0), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->UploadBuffer(buffer, half.data(), 0x80000, 0x80000), VRHI_SUCCESS);
    // The immediate read waits for both copies.
    std::vector<uint8_t> read(0x80000);
    ASSERT_EQ(Runtime()->GetBufferDataImmediately(buffer, read.data(), 0x80000, 0x80000), VRHI_SUCCESS);
    EXPECT_EQ(read, half);
    const uint8_t last = 0x5A;
    // With both halves done, the ring starts again at 0, so after this one-byte block its offset
    // is 1.
    ASSERT_EQ(Runtime()->UploadBuffer(buffer, &last, 1, 0x100000), VRHI_SUCCESS);
    EXPECT_EQ(Rhi().GetUploadRingOffset(), 1u);
    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
    EXPECT_EQ(ReadBack(buffer, 1, 0x100000), std::vector<uint8_t>{last});
}

TEST_F(D3D12Transfers, ReadsOfHostVisibleBuffersLeaveTheirMappingAsTheyFoundIt)
{
    // A readback buffer is host visible, so GetBufferData can read it directly.
    Buffer* readback = MakeBuffer(256, ResourceHeapType::Readback, ResourceUsage::CopyDest);
    Buffer* source = MakeBuffer(256);
    const std::vector<uint8_t> data = Pattern(256, 77);
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->UploadBuffer(source, data.data(), 256, 0), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->CopyBufferRegion(readback, 0, source, 0, 256), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
    // The copy must finish before the host reads the readback buffer.
    Core().WaitIdle();

    std::vector<uint8_t> read(200);
    // 56 + 200 = 256 reads up to the buffer's last byte.
    ASSERT_EQ(Runtime()->GetBufferData(readback, read.data(), 200, 56), VRHI_SUCCESS);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), data.begin() + 56));
    // The buffer was not mapped before the read, so it is unmapped again after it.
    EXPECT_EQ(static_cast<D3D12Buffer*>(readback)->mappedPointer, nullptr);
}

// Each refused call returns VRHI_INVALID_ARGUMENT and changes nothing: the buffer still holds its bytes.
TEST_F(D3D12Transfers, RangesBeyondABufferAreRefusedWithoutWriting)
{
    Buffer* buffer = MakeBuffer(1024); // 1024 bytes exactly: a multiple of 256
    Buffer* other = MakeBuffer(256);
    Buffer* readback = MakeBuffer(256, ResourceHeapType::Readback, ResourceUsage::CopyDest);
    const std::vector<uint8_t> original = Pattern(1024, 21);
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->UploadBufferSlow(buffer, original.data(), 1024, 0), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);

    // Filled with 0xEE so any write that got through would show in the final comparison.
    std::vector<uint8_t> big(4096, 0xEE);
    uint8_t sink[64] = {};
    struct Case {
        const char* what;
        std::function<ReturnCode()> call;
    };
    // Limits: 1009 + 16 = 1025 and 1000 + 25 = 1025 exceed 1024, 250 + 7 = 257 and 200 + 64 = 264
    // exceed 256, and UINT64_MAX - 31 + 64 wraps to 32.
    const Case cases[] = {
        {"upload past the end", [&] { return Runtime()->UploadBuffer(buffer, big.data(), 16, 1024 - 15); }},
        {"upload larger than the buffer", [&] { return Runtime()->UploadBuffer(buffer, big.data(), 2048, 0); }},
        {"slow upload past the end",
         [&] { return Runtime()->UploadBufferSlow(buffer, big.data(), 16, 0xFFFFFFF8u); }},
        {"copy into past the end", [&] { return Runtime()->CopyBufferRegion(buffer, 1000, other, 0, 25); }},
        {"copy from past the end", [&] { return Runtime()->CopyBufferRegion(buffer, 0, other, 250, 7); }},
        {"immediate read whose end wraps round 64 bits",
         [&] { return Runtime()->GetBufferDataImmediately(buffer, sink, 64, UINT64_MAX - 31); }},
        {"immediate read past the end", [&] { return Runtime()->GetBufferDataImmediately(buffer, sink, 64, 1000); }},
        {"read past the end", [&] { return Runtime()->GetBufferData(readback, sink, 64, 200); }},
        {"read whose end wraps round 64 bits",
         [&] { return Runtime()->GetBufferData(readback, sink, 64, UINT64_MAX - 31); }},
        {"read of a default-heap buffer", [&] { return Runtime()->GetBufferData(buffer, sink, 64, 0); }},
    };
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), VRHI_INVALID_ARGUMENT);
    }
    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
    // The buffer still holds the original pattern, so no refused call wrote anything.
    EXPECT_EQ(ReadBack(buffer, 1024), original);

    // Without an open recording nothing can be recorded.
    EXPECT_EQ(Runtime()->UploadBuffer(buffer, big.data(), 16, 0), VRHI_FAILED);
    EXPECT_EQ(Runtime()->GetBufferDataImmediately(buffer, sink, 16, 0), VRHI_FAILED);
}

TEST_F(D3D12Transfers, FailedSubmissionOfAnImmediateReadIsReported)
{
    Buffer* buffer = MakeBuffer(256);
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    uint8_t sink[16] = {};
    // Makes the immediate read's internal submission fail; the read returns the core's code.
    Core().FailNextStop(VRHI_OUT_OF_DEVICE_MEMORY);
    EXPECT_EQ(Runtime()->GetBufferDataImmediately(buffer, sink, 16, 0), VRHI_OUT_OF_DEVICE_MEMORY);
    // The core still holds the recording: it can be stopped as usual.
    EXPECT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
}

class D3D12TextureUploads : public D3D12Transfers {
protected:
    // The texture's texels, copied into a read-back buffer with the texture's own footprint.
    std::vector<uint8_t> ReadTexture(Texture3D* texture, uint32_t rowBytes)
    {
        auto* d3dTexture = static_cast<D3D12Texture3D*>(texture);
        D3D12_PLACED_SUBRESOURCE_FOOTPRINT layout{};
        UINT rows = 0;
        UINT64 rowSize = 0;
        UINT64 total = 0;
        // The footprint gives the row pitch the copy needs, which can exceed the texture's row
        // size, and the total bytes for the readback buffer.
        Core().GetDevice()->GetCopyableFootprints(&d3dTexture->desc, 0, 1, 0, &layout, &rows, &rowSize, &total);
        Buffer* readback = MakeBuffer(total, ResourceHeapType::Readback, ResourceUsage::CopyDest);

        EXPECT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
        ID3D12GraphicsCommandList* list = Core().GetCommandList();
        D3D12_RESOURCE_BARRIER barrier{};
        barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
        barrier.Transition.pResource = d3dTexture->resource;
        barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
        // The barrier starts from the state the handle records.
        barrier.Transition.StateBefore = static_cast<D3D12_RESOURCE_STATES>(d3dTexture->currentState);
        barrier.Transition.StateAfter = D3D12_RESOURCE_STATE_COPY_SOURCE;
        list->ResourceBarrier(1, &barrier);
        // The handle is updated so the runtime's own tracking starts from the state the texture
        // really has.
        d3dTexture->currentState = D3D12_RESOURCE_STATE_COPY_SOURCE;
        D3D12_TEXTURE_COPY_LOCATION to{};
        to.pResource = static_cast<D3D12Buffer*>(readback)->resource;
        to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        to.PlacedFootprint = layout;
        D3D12_TEXTURE_COPY_LOCATION from{};
        from.pResource = d3dTexture->resource;
        from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        // Copies the whole subresource to the start of the readback buffer.
        list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
        EXPECT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
        // The copy must complete before GetBufferData reads the mapped memory.
        Core().WaitIdle();

        std::vector<uint8_t> all(total);
        EXPECT_EQ(Runtime()->GetBufferData(readback, all.data(), total, 0), VRHI_SUCCESS);
        // Tightly packed rows of rowBytes.
        std::vector<uint8_t> texels;
        for (UINT slice = 0; slice < layout.Footprint.Depth; ++slice) {
            for (UINT row = 0; row < layout.Footprint.Height; ++row) {
                // Slices follow each other at Height × RowPitch, so row r of slice s starts at (s
                // × Height + r) × RowPitch.
                const uint8_t* start = all.data() + (uint64_t{slice} * layout.Footprint.Height + row) * layout.Footprint.RowPitch;
                texels.insert(texels.end(), start, start + rowBytes);
            }
        }
        return texels;
    }
};

// Rows of the caller's pitch land in the texture without their padding, whatever the pitch's alignment.
TEST_F(D3D12TextureUploads, SlicesAndRowsArriveExact)
{
    struct Case {
        const char* what;
        uint32_t width, height, depth;
        uint32_t rowPitch;
    };
    const Case cases[] = {
        {"one slice, pitch 300 with padding", 64, 5, 1, 300},
        {"three slices, tight pitch 300", 75, 4, 3, 300},
        {"pitch already aligned", 64, 3, 2, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Texture3D* texture = nullptr;
        ASSERT_EQ(Runtime()->CreateTexture3D(c.width, c.height, c.depth, 1, TextureFormat::R32Float,
                                             ResourceUsage::ShaderResource, "texture", &texture),
                  VRHI_SUCCESS);
        // R32Float has 4 bytes per texel: width 64 gives 256-byte rows and width 75 gives 300-byte
        // rows.
        const uint32_t rowBytes = c.width * 4;
        // The caller's data is rowPitch bytes per row: for pitch 300 and width 64 each row carries
        // 44 bytes of padding.
        const std::vector<uint8_t> data = Pattern(size_t{c.rowPitch} * c.height * c.depth, 40);
        UploadData upload{};
        upload.data = data.data();
        upload.dataSize = static_cast<uint32_t>(data.size());
        upload.rowPitch = c.rowPitch;
        upload.dimensionX = c.width;
        upload.dimensionY = c.height;
        upload.dimensionZ = c.depth;
        ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
        ASSERT_EQ(Runtime()->UploadTextureSlow(texture, upload), VRHI_SUCCESS);
        ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);

        std::vector<uint8_t> expected;
        // Rows of all slices follow each other in the data; only each row's first rowBytes belong
        // to the texture.
        for (uint32_t row = 0; row < c.height * c.depth; ++row) {
            expected.insert(expected.end(), data.begin() + size_t{row} * c.rowPitch,
                            data.begin() + size_t{row} * c.rowPitch + rowBytes);
        }
        EXPECT_EQ(ReadTexture(texture, rowBytes), expected);
        // Textures are released per case; the readback buffers from ReadTexture are released with
        // the fixture's list.
        Runtime()->ReleaseTexture3D(texture);
    }
}

TEST_F(D3D12TextureUploads, RegionsBeyondTheTextureOrTheDataAreRefused)
{
    Texture3D* texture = nullptr;
    ASSERT_EQ(Runtime()->CreateTexture3D(16, 4, 2, 1, TextureFormat::R32Float, ResourceUsage::ShaderResource,
                                         "texture", &texture),
              VRHI_SUCCESS);
    // 16 texels × 4 bytes = 64 bytes per row, × 4 rows × 2 slices = 512 bytes, exactly the whole
    // texture.
    std::vector<uint8_t> data(64 * 4 * 2);
    const UploadData whole{data.data(), static_cast<uint32_t>(data.size()), 64, 16, 4, 2, {}};
    struct Case {
        const char* what;
        UploadData upload;
    };
    auto with = [&](auto edit) {
        UploadData upload = whole;
        edit(upload);
        return upload;
    };
    // Each case differs from the whole upload in one way: 17 texels, 3 slices, 511 bytes of data,
    // a 60-byte pitch, a pitch that overflows 32 bits when aligned, no rows, or no data.
    const Case cases[] = {
        {"wider than the texture", with([](UploadData& u) { u.dimensionX = 17; u.rowPitch = 68; })},
        {"deeper than the texture", with([](UploadData& u) { u.dimensionZ = 3; })},
        {"data shorter than its rows", with([](UploadData& u) { u.dataSize -= 1; })},
        {"pitch shorter than a row", with([](UploadData& u) { u.rowPitch = 60; })},
        {"pitch that cannot be aligned in 32 bits", with([](UploadData& u) { u.rowPitch = 0xFFFFFFF0u; })},
        {"no texels", with([](UploadData& u) { u.dimensionY = 0; })},
        {"no data", with([](UploadData& u) { u.data = nullptr; })},
    };
    ASSERT_EQ(Runtime()->StartRecording(), VRHI_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Runtime()->UploadTextureSlow(texture, c.upload), VRHI_INVALID_ARGUMENT);
    }
    // The unchanged upload still succeeds after the refusals, so the refused calls left the
    // recording usable.
    EXPECT_EQ(Runtime()->UploadTextureSlow(texture, whole), VRHI_SUCCESS);
    ASSERT_EQ(Runtime()->StopRecording(), VRHI_SUCCESS);
    // The texture is released after its recording has been stopped.
    Runtime()->ReleaseTexture3D(texture);
}

} // namespace
} // namespace Velmar::RHI::Tests
