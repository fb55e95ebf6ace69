/*
 * Drives the compressor through its exported C entry points, and Step remembers which export
 * failed so tests can name it. Open chains factory creation, attaching the runtime table, an
 * optional quality, compressor creation, Initialize and StartSequence, and stops at the first
 * failure. CompressFrame can wrap each frame in a StartRecording/StopRecording pair on a runtime.
 * FinishSequence writes through a HostOutput's callbacks into that output's string.
 * CompressSequence runs this whole order once and collects every status together with the bytes.
 */
#include "CompressionHost/ExportsCompressionHost.h"

namespace Velmar::QM::Compression::Testing {

// The callbacks are captureless lambdas, so the HostOutput is passed as user_data and must outlive
// every use of the returned record.
OStreamCAPI HostOutput::Record()
{
    OStreamCAPI record{};
    record.user_data = this;
    record.write = [](void* userData, const char* data, uint64_t size) {
        auto* output = static_cast<HostOutput*>(userData);
        output->bytes.append(data, size);
        ++output->writes;
    };
    record.fail = [](void* userData) {
        const auto* output = static_cast<const HostOutput*>(userData);
        // A negative failAfterWrites turns the count off. With 2, fail() answers false before any
        // write, false after one write, and true from the second write on.
        return output->failing || (output->failAfterWrites >= 0 && output->writes >= output->failAfterWrites);
    };
    return record;
}

// Returns the status unchanged and records the step only on failure; a later success does not
// clear it.
ReturnCode ExportsCompressionHost::Step(ReturnCode status, const char* step)
{
    if (status != VRHI_SUCCESS) {
        m_FailedStep = step;
    }
    return status;
}

ReturnCode ExportsCompressionHost::MakeFactory(const RHI::RHIRuntimeVT& table)
{
    const ReturnCode status = Step(Velmar_QM_Compression_CreateCompressorFactory(&factory), "CreateCompressorFactory");
    return status != VRHI_SUCCESS ? status : Step(Velmar_QM_Compression_CompressorFactory_UseRHI(factory, table), "UseRHI");
}

ReturnCode ExportsCompressionHost::Create()
{
    return Step(Velmar_QM_Compression_CompressorFactory_Create(factory, &compressor), "Create");
}

ReturnCode ExportsCompressionHost::Open(const RHI::RHIRuntimeVT& table, std::optional<float> quality)
{
    ReturnCode status = MakeFactory(table);
    if (status == VRHI_SUCCESS && quality) {
        status = Step(Velmar_QM_Compression_CompressorFactory_SetQuality(factory, *quality), "SetQuality");
    }
    // Each later step runs only when every step before it succeeded, so the status returned is the
    // first failing one.
    status = status != VRHI_SUCCESS ? status : Create();
    status = status != VRHI_SUCCESS ? status : Step(Velmar_QM_Compression_Compressor_Initialize(compressor), "Initialize");
    return status != VRHI_SUCCESS ? status
                                  : Step(Velmar_QM_Compression_Compressor_StartSequence(compressor), "StartSequence");
}

ReturnCode ExportsCompressionHost::CompressFrame(const SparseFrame& frame, FrameManager** manager, RHI::RHIRuntime* recording)
{
    if (recording != nullptr) {
        const ReturnCode started = Step(Velmar_RHI_RHIRuntime_StartRecording(recording), "StartRecording");
        if (started != VRHI_SUCCESS) {
            return started;
        }
    }
    const CompressFrameDesc desc{&frame};
    const ReturnCode status = Step(Velmar_QM_Compression_Compressor_CompressFrame(compressor, &desc, manager), "CompressFrame");
    // StopRecording runs even when CompressFrame failed, so a recording that was started is always
    // closed.
    if (recording != nullptr) {
        // A recording that cannot be closed outweighs the frame's own status.
        const ReturnCode stopped = Step(Velmar_RHI_RHIRuntime_StopRecording(recording), "StopRecording");
        return stopped != VRHI_SUCCESS ? stopped : status;
    }
    return status;
}

ReturnCode ExportsCompressionHost::AddFrame(const SparseFrame& frame, RHI::RHIRuntime* recording)
{
    FrameManager* manager = nullptr;
    const ReturnCode status = CompressFrame(frame, &manager, recording);
    // Finish runs only when CompressFrame succeeded.
    return status != VRHI_SUCCESS ? status : Step(Velmar_QM_Compression_FrameManager_Finish(manager), "FrameManager_Finish");
}

ReturnCode ExportsCompressionHost::FinishSequence(HostOutput& output)
{
    return Step(Velmar_QM_Compression_Compressor_FinishSequence(compressor, output.Record()), "FinishSequence");
}

void ExportsCompressionHost::Close()
{
    Velmar_QM_Compression_Compressor_Release(compressor);
    // Nulling the pointers keeps the destructor's second Close from releasing the same objects
    // again.
    compressor = nullptr;
    Velmar_QM_Compression_CompressorFactory_Release(factory);
    factory = nullptr;
}

CompressedSequence CompressSequence(RHI::RHIRuntime* recording, const RHI::RHIRuntimeVT& table,
                                    const std::vector<const SparseFrame*>& frames, std::optional<float> quality)
{
    CompressedSequence result;
    ExportsCompressionHost host;
    result.openStatus = host.Open(table, quality);
    if (result.openStatus != VRHI_SUCCESS) {
        result.failedStep = host.FailedStep();
        return result;
    }
    // Every frame is added even after an earlier frame failed, and FinishSequence runs regardless.
    // Only a failed opening stops early, and the host's destructor releases everything on return.
    for (const SparseFrame* frame : frames) {
        result.frameStatuses.push_back(host.AddFrame(*frame, recording));
    }
    HostOutput output;
    result.finishStatus = host.FinishSequence(output);
    result.bytes = std::move(output.bytes);
    return result;
}

} // namespace Velmar::QM::Compression::Testing
