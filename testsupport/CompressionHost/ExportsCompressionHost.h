// A host of the compressor that goes through the library's exports only: a factory and a compressor on
// the host's runtime table, frames compressed inside a recording of the runtime behind that table (when
// the host has one), and the sequence finished into memory. It reports statuses and the step that gave
// them, so that tests assert on them; the exports come from whatever the user links. The frames and what
// a test does with the file are the test's own.
#pragma once

#include <Velmar/VelmarCompression.h>
#include <Velmar/VelmarRHI.h>

#include <optional>
#include <string>
#include <vector>

namespace Velmar::QM::Compression::Testing {

// The host's output stream into memory: collects the bytes; fail() answers `failing`, or true once
// `failAfterWrites` writes have arrived.
struct HostOutput {
    std::string bytes;
    bool failing = false;
    int writes = 0;
    int failAfterWrites = -1;

    OStreamCAPI Record();
};

class ExportsCompressionHost {
public:
    ExportsCompressionHost() = default;
    ExportsCompressionHost(const ExportsCompressionHost&) = delete;
    ExportsCompressionHost& operator=(const ExportsCompressionHost&) = delete;
    ~ExportsCompressionHost() { Close(); }

    // The factory, on the host's runtime table.
    ReturnCode MakeFactory(const RHI::RHIRuntimeVT& table);
    // The compressor, from the factory.
    ReturnCode Create();
    // MakeFactory, SetQuality when a quality is given, Create, Initialize and StartSequence.
    ReturnCode Open(const RHI::RHIRuntimeVT& table, std::optional<float> quality = std::nullopt);

    // CompressFrame of `frame`, inside a recording of `recording` unless it is null (the host then keeps
    // one open itself); the frame manager goes to `manager`, for the caller to finish. A failure to
    // close the recording gives its status in place of the frame's.
    ReturnCode CompressFrame(const SparseFrame& frame, FrameManager** manager, RHI::RHIRuntime* recording = nullptr);
    // The same with the manager finished at once: the status of CompressFrame, else of Finish.
    ReturnCode AddFrame(const SparseFrame& frame, RHI::RHIRuntime* recording = nullptr);
    ReturnCode FinishSequence(HostOutput& output);

    // Releases the compressor and the factory; safe to call again.
    void Close();

    // The step of the last failure ("CreateCompressorFactory", "UseRHI", "CompressFrame", ...).
    const char* FailedStep() const { return m_FailedStep; }

    // Null when not made or released; a test that releases one itself sets it to null.
    CompressorFactory* factory = nullptr;
    Compressor* compressor = nullptr;

private:
    ReturnCode Step(ReturnCode status, const char* step);

    const char* m_FailedStep = "";
};

// What one sequence gave: the status of opening the host (with its step), of each CompressFrame and of
// FinishSequence, and the file.
struct CompressedSequence {
    ReturnCode openStatus = VRHI_FAILED;
    std::string failedStep;
    std::vector<ReturnCode> frameStatuses;
    ReturnCode finishStatus = VRHI_FAILED;
    std::string bytes;
};

// The frames as one sequence through the exports on `table`, each frame inside its own recording of
// `recording` (the runtime behind the table) and its manager finished; nothing after a failed opening.
CompressedSequence CompressSequence(RHI::RHIRuntime* recording, const RHI::RHIRuntimeVT& table,
                                    const std::vector<const SparseFrame*>& frames, std::optional<float> quality);

} // namespace Velmar::QM::Compression::Testing
