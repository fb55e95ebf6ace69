// A small inner runtime for the validation layer's tests: it logs every call it receives (operation
// number and arguments, records by address), hands out *Internal objects from creations, and keeps
// every object it made alive in its log, so a released or twice-released handle stays a valid address.
#pragma once

#include <any>
#include <array>
#include <memory>
#include <tuple>
#include <type_traits>
#include <vector>

#include "Core/Handles.h"
#include "Core/NeutralResult.h"
#include "Core/RHIRuntime.h"
#include "RuntimeTables/OperationNames.h"

namespace Velmar::RHI::Testing {

struct FakeCall {
    int number;
    std::any arguments; // std::tuple of the arguments; records as const pointers
};

struct FakeLog {
    std::vector<FakeCall> calls;
    std::vector<std::shared_ptr<void>> objects; // every handle the fake made, alive until the test ends
    ReturnCode status = VRHI_SUCCESS;            // answer of every status operation
    bool produceHandles = true;                  // false: succeed without writing a handle
    std::array<bool, 3> features = {};
    bool released = false;

    size_t CountOf(int number) const
    {
        size_t count = 0;
        for (const FakeCall& call : calls)
            count += call.number == number;
        return count;
    }
};

template <class T> struct InternalOf;
template <> struct InternalOf<Buffer> { using Type = BufferInternal; };
template <> struct InternalOf<Texture2D> { using Type = Texture2DInternal; };
template <> struct InternalOf<Texture3D> { using Type = Texture3DInternal; };
template <> struct InternalOf<Sampler> { using Type = SamplerInternal; };
template <> struct InternalOf<DescriptorHeap> { using Type = DescriptorHeapInternal; };
template <> struct InternalOf<QueryHeap> { using Type = QueryHeapInternal; };
template <> struct InternalOf<Framebuffer> { using Type = FramebufferInternal; };
template <> struct InternalOf<ComputePSO> { using Type = ComputePSOInternal; };
template <> struct InternalOf<GraphicsPSO> { using Type = GraphicsPSOInternal; };

template <class T, class = void> struct IsHandleOut : std::false_type {};
template <class T> struct IsHandleOut<T**, std::void_t<typename InternalOf<T>::Type>> : std::true_type {};

class FakeRuntime final : public RHIRuntime {
public:
    explicit FakeRuntime(FakeLog& log) : m_Log(log) {}

#define FAKE_ARG_VRHI_P(T, n) n
#define FAKE_ARG_VRHI_R(T, n) &n
#define FAKE_OP0(num, Name, Suffix, Ret) \
    Ret Name() override { return Handle<Ret>(num, std::tuple<>{}); }
#define FAKE_OPN(num, Name, Suffix, Ret, params) \
    Ret Name(VRHI_PARAMS(VRHI_DECL_, params)) override \
    { \
        return Handle<Ret>(num, std::make_tuple(VRHI_PARAMS(FAKE_ARG_, params))); \
    }
    VELMAR_RHI_RUNTIME_OPERATIONS(FAKE_OP0, FAKE_OPN)
#undef FAKE_OP0
#undef FAKE_OPN
#undef FAKE_ARG_VRHI_P
#undef FAKE_ARG_VRHI_R

private:
    template <class Ret, class... Args> Ret Handle(int number, std::tuple<Args...> arguments)
    {
        m_Log.calls.push_back({number, arguments});
        if constexpr (sizeof...(Args) > 0) {
            using Last = std::tuple_element_t<sizeof...(Args) - 1, std::tuple<Args...>>;
            if constexpr (IsHandleOut<Last>::value) {
                Last out = std::get<sizeof...(Args) - 1>(arguments);
                if (out != nullptr && m_Log.produceHandles) {
                    auto object = std::make_shared<typename InternalOf<std::remove_pointer_t<std::remove_pointer_t<Last>>>::Type>();
                    *out = object.get();
                    m_Log.objects.push_back(object);
                }
            }
        }
        if (number == Op::Release) { // Release ends the runtime object
            m_Log.released = true;
            delete this;
            return NeutralResult<Ret>(VRHI_SUCCESS);
        }
        if constexpr (std::is_same_v<Ret, bool>) {
            const auto feature = static_cast<size_t>(std::get<0>(arguments));
            return feature < m_Log.features.size() && m_Log.features[feature];
        } else if constexpr (std::is_same_v<Ret, GFXAPI>) {
            return GFXAPI::Vulkan;
        } else {
            return NeutralResult<Ret>(m_Log.status);
        }
    }

    FakeLog& m_Log;
};

} // namespace Velmar::RHI::Testing
