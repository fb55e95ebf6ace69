// Encoder and decoder throughput for frames shaped like the compressor's output.
#include "OStreamCAPIWrapper.h"
#include "SequenceTestSupport.h"
#include "TempBuffer/MemoryTempBuffer.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace Velmar::QM::Voxtrel;
using namespace Velmar::Test;

// range(0) spatial blocks of four channels, with Huffman trees.
FrameData BenchmarkFrame(const benchmark::State& state)
{
    const auto spatialBlocks = static_cast<uint32_t>(state.range(0));
    // range(0) is the value passed with Arg below, so the frame grows with it.
    return MakeFrame({{"density", "temperature", "velocity", "flame"}, spatialBlocks, 4 * spatialBlocks, true, {}, 3});
}

void EncodeFrame(benchmark::State& state)
{
    const FrameData frame = BenchmarkFrame(state);
    std::unique_ptr<FileEncoder> encoder(CreateFileV4Encoder());
    uint64_t bytes = 0;
    for (auto _ : state) {
        // The encoder restarts every iteration; null makes it create an in-memory temp buffer, so
        // that cost is timed too.
        encoder->Initialize(nullptr);
        encoder->EncodeFrame(frame);
        VectorOStream out;
        encoder->Finish(MakeEncodeInfo(), &out, nullptr);
        // Bytes sum over every iteration's output file.
        bytes += out.bytes.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(EncodeFrame)->Arg(64)->Arg(4096)->Arg(65536);

void ReadFrame(benchmark::State& state)
{
    // The file is encoded once, outside the timed loop.
    const std::string file = EncodeSequence({BenchmarkFrame(state)}).bytes;
    StringIStream stream(file);
    std::unique_ptr<FileDecoder> decoder(CreateFileV4Decoder());
    decoder->Initialize(stream.get());
    FrameData frame;
    for (auto _ : state) {
        // Reading by index leaves the stream position unchanged, so frame 0 can be read again each
        // iteration.
        if (decoder->ReadFrame(0, frame) != FrameReadStatus::Ok)
            state.SkipWithError("frame not read");
        benchmark::DoNotOptimize(frame.dataWords.data());
    }
    // Counts the whole file per iteration, not only the frame's bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(ReadFrame)->Arg(64)->Arg(4096)->Arg(65536);

void TempBufferCopy(benchmark::State& state)
{
    const std::string chunk(4096, 'x');
    const auto size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        // A fresh buffer each iteration, so its allocation is timed along with the copy.
        std::unique_ptr<TempBuffer> buffer(CreateTempBuffer(TempBufferType::Memory));
        // Writes whole 4096-byte chunks, so the written size rounds up to a multiple of 4096; 64
        // << 20 already is one.
        for (size_t written = 0; written < size; written += chunk.size())
            buffer->write(chunk.data(), chunk.size());
        char out[4096];
        // Reads until gcount reports zero, draining everything that was written.
        do
            buffer->read(out, sizeof(out));
        while (buffer->gcount() != 0);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(TempBufferCopy)->Arg(64 << 20);

} // namespace
