// The one recorder of the compressor's program scripts: a callback table without a GPU.
#pragma once

#include "Runtime/KernixProgramContext.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace Velmar::QM::Compression::Tests {

// Records every call that a program makes through its callback table as one line; tensors are named by
// the buffer they share (an input by the name given to Input, a temporary by its allocation name):
//   "begin id_0" / "end id_0"                        a region
//   "allocate id_9 [20, 8, 8, 8] Float"              an allocation; inputs are not recorded
//   "read count[0]"                                  an element read, answered with `readValue`
//   "dispatch 3 (id_10, voxels) uniforms (30, 0) groups 3"
//                                                    kernel id, bindings in order, uniform words, groups;
//                                                    reserved words follow as " reserved (a, b)" when not 0
//   "free id_9"
class ProgramScriptRecorder {
public:
    explicit ProgramScriptRecorder(uint32_t readValue = 0) : m_ReadValue(readValue), m_Context(RecordingCallbacks(this)) {}

    KXTensor Input(const std::string& name, std::vector<uint64_t> shape, KXDataFormat format = KXInt32)
    {
        return Make(name, std::move(shape), format);
    }

    KXProgramContext& Context() { return m_Context; }
    const std::vector<std::string>& Lines() const { return m_Lines; }
    const std::string& NameOf(const KXTensor& tensor) const { return m_Names.at(tensor.buffer); }

private:
    static KXRuntimeCallbacks RecordingCallbacks(ProgramScriptRecorder* recorder)
    {
        KXRuntimeCallbacks callbacks;
        callbacks.allocate = [](const char* name, const uint64_t* shape, uint64_t dimensionCount,
                                  KXDataFormat format, void* user) {
            auto& self = *static_cast<ProgramScriptRecorder*>(user);
            KXTensor tensor = self.Make(name, std::vector<uint64_t>(shape, shape + dimensionCount), format);
            self.m_Lines.push_back("allocate " + std::string(name) + " " + Describe(tensor));
            return tensor;
        };
        callbacks.free = [](KXTensor tensor, void* user) {
            auto& self = *static_cast<ProgramScriptRecorder*>(user);
            self.m_Lines.push_back("free " + self.m_Names.at(tensor.buffer));
        };
        callbacks.read_element = [](KXTensor tensor, uint64_t index, void* user) {
            auto& self = *static_cast<ProgramScriptRecorder*>(user);
            self.m_Lines.push_back("read " + self.m_Names.at(tensor.buffer) + "[" + std::to_string(index) + "]");
            return self.m_ReadValue;
        };
        callbacks.dispatch = [](KXDispatchInfo info, void* user) {
            auto& self = *static_cast<ProgramScriptRecorder*>(user);
            std::string line = "dispatch " + std::to_string(info.kernel_id) + " (";
            for (uint64_t i = 0; i < info.tensor_count; ++i) {
                line += (i ? ", " : "") + self.m_Names.at(info.tensors[i].buffer);
            }
            line += ") uniforms (";
            for (uint64_t i = 0; i < info.uniform_count; ++i) {
                line += (i ? ", " : "") + std::to_string(info.uniforms[i]);
            }
            line += ") groups " + std::to_string(info.work_group_count);
            if (info.reserved0 != 0 || info.reserved1 != 0) {
                line += " reserved (" + std::to_string(info.reserved0) + ", " + std::to_string(info.reserved1) + ")";
            }
            self.m_Lines.push_back(line);
        };
        callbacks.region = [](const char* name, bool begin, void* user) {
            static_cast<ProgramScriptRecorder*>(user)->m_Lines.push_back((begin ? "begin " : "end ") + std::string(name));
        };
        callbacks.user_data = recorder;
        return callbacks;
    }

    static std::string Describe(const KXTensor& tensor)
    {
        std::string text = tensor.buffer ? "[" : "";
        for (uint64_t i = 0; i < tensor.dimensionCount; ++i) {
            text += (i ? ", " : "") + std::to_string(tensor.shape[i]);
        }
        return text + "] " + KXTypeNames.at(tensor.format.type);
    }

    KXTensor Make(const std::string& name, std::vector<uint64_t> shape, KXDataFormat format)
    {
        KXBuffer& buffer = m_Buffers.emplace_back();
        buffer.elementCount = KXElementCount(shape.data(), shape.size());
        m_Names[&buffer] = name;
        KXTensor tensor;
        tensor.buffer = &buffer;
        tensor.format = format;
        tensor.dimensionCount = shape.size();
        std::copy(shape.begin(), shape.end(), tensor.shape);
        return tensor;
    }

    uint32_t m_ReadValue;
    KXProgramContext m_Context;
    std::deque<KXBuffer> m_Buffers;
    std::map<const KXBuffer*, std::string> m_Names;
    std::vector<std::string> m_Lines;
};

} // namespace Velmar::QM::Compression::Tests
