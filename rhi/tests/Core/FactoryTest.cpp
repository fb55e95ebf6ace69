// The factory and the RHI exports that configure it, driven as a host drives them.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <Velmar/VelmarRHI.h>

#include "Core/GFXCoreVTProxies.h"
#include "Core/RHIInterface.h"
#include "VulkanTesting/TestEnvironment.h"

namespace Velmar::RHI {
namespace {

// The Vulkan backend may or may not be able to give a standalone device here: such a request either
// succeeds with a Vulkan runtime or is refused as not supported, never anything else.
constexpr int DEPENDS_ON_VULKAN_DEVICE = -1;

// api is kept as a raw byte so values without a name, such as 100 or 255, can be cast to GFXAPI.
struct ApiCase {
    uint8_t api;
    int status;  // a ReturnCode, or DEPENDS_ON_VULKAN_DEVICE
};

class FactoryApi : public testing::TestWithParam<ApiCase> {};

TEST_P(FactoryApi, CreateAnswersByApi)
{
    const ApiCase& c = GetParam();
    RHIFactory* factory = nullptr;
    ASSERT_EQ(Velmar_RHI_CreateRHIFactory(&factory), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_RHI_RHIFactory_SetGFXAPI(factory, GFXAPI(c.api)), VRHI_SUCCESS);

    // Create is called twice on one factory to show that neither a refusal nor a success changes
    // the answer to the next call.
    for (int attempt = 0; attempt < 2; ++attempt) {
        RHIRuntime* runtime = nullptr;
        const ReturnCode status = Velmar_RHI_RHIFactory_Create(factory, &runtime);
        // For device-dependent cases only success or VRHI_NOT_SUPPORTED is accepted; on success
        // the runtime must report Vulkan, and on refusal the out pointer must stay null.
        if (c.status == DEPENDS_ON_VULKAN_DEVICE) {
            ASSERT_TRUE(status == VRHI_SUCCESS || status == VRHI_NOT_SUPPORTED) << status;
            if (status == VRHI_SUCCESS) {
                EXPECT_EQ(Velmar_RHI_RHIRuntime_GetGFXAPI(runtime), GFXAPI::Vulkan);
                Velmar_RHI_RHIRuntime_Release(runtime);
            } else {
                EXPECT_EQ(runtime, nullptr);
            }
        } else {
            ASSERT_EQ(status, ReturnCode(c.status)) << "attempt " << attempt;
            if (status == VRHI_SUCCESS) {
                ASSERT_NE(runtime, nullptr);
                EXPECT_EQ(Velmar_RHI_RHIRuntime_GetGFXAPI(runtime), GFXAPI(c.api));
                Velmar_RHI_RHIRuntime_Release(runtime);
            } else {
                EXPECT_EQ(runtime, nullptr);
            }
        }
    }
    Velmar_RHI_RHIFactory_Release(factory);
}

#if defined(_WIN32)
// On Windows api 2 takes the device-dependent branch; elsewhere it is always refused as not
// supported.
constexpr int D3D12_STATUS = DEPENDS_ON_VULKAN_DEVICE;
#else
constexpr int D3D12_STATUS = int(VRHI_NOT_SUPPORTED);
#endif

// Api 0 always succeeds; 4 and 64 depend on the device; 100 and 255 are refused as invalid, while
// 1, 3, 7, 65 and 254 are refused as not supported.
INSTANTIATE_TEST_SUITE_P(Apis, FactoryApi,
                         testing::Values(ApiCase{0, int(VRHI_SUCCESS)}, ApiCase{2, D3D12_STATUS},
                                         ApiCase{4, DEPENDS_ON_VULKAN_DEVICE},
                                         ApiCase{64, DEPENDS_ON_VULKAN_DEVICE},
                                         ApiCase{100, int(VRHI_INVALID_ARGUMENT)},
                                         ApiCase{255, int(VRHI_INVALID_ARGUMENT)},
                                         ApiCase{1, int(VRHI_NOT_SUPPORTED)}, ApiCase{3, int(VRHI_NOT_SUPPORTED)},
                                         ApiCase{7, int(VRHI_NOT_SUPPORTED)}, ApiCase{65, int(VRHI_NOT_SUPPORTED)},
                                         ApiCase{254, int(VRHI_NOT_SUPPORTED)}),
                         [](const auto& info) { return "Api" + std::to_string(info.param.api); });

// Create resolves Auto to the platform's default and stores the result, which stays visible even
// when Create then fails as not supported.
TEST(Factory, AutoBecomesThePlatformDefault)
{
    RHIFactoryImpl factory;
    EXPECT_EQ(factory.GetStoredGFXAPI(), GFXAPI::Auto);
    RHIRuntime* runtime = nullptr;
    const ReturnCode status = factory.Create(&runtime);
#if defined(_WIN32)
    EXPECT_EQ(factory.GetStoredGFXAPI(), GFXAPI::D3D12);
#else
    EXPECT_EQ(factory.GetStoredGFXAPI(), GFXAPI::Vulkan);
#endif
    // A missing standalone device is the only acceptable failure here.
    if (status == VRHI_SUCCESS) {
        runtime->Release();
    } else {
        EXPECT_EQ(status, VRHI_NOT_SUPPORTED);
    }
}

TEST(Factory, NullOutPointersAreRefused)
{
    // A null out pointer is refused both for the factory and for the runtime Create.
    EXPECT_EQ(Velmar_RHI_CreateRHIFactory(nullptr), VRHI_INVALID_ARGUMENT);

    RHIFactory* factory = nullptr;
    ASSERT_EQ(Velmar_RHI_CreateRHIFactory(&factory), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_RHI_RHIFactory_SetGFXAPI(factory, GFXAPI::Null), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_RHI_RHIFactory_Create(factory, nullptr), VRHI_INVALID_ARGUMENT);
    Velmar_RHI_RHIFactory_Release(factory);
}

TEST(Factory, VersionIs2150)
{
    const Version version = Velmar_RHI_GetVersion();
    EXPECT_EQ(version.major, 2u);
    EXPECT_EQ(version.minor, 1u);
    EXPECT_EQ(version.patch, 5u);
    EXPECT_EQ(version.build, 0u);
}

// The index is stored as int64, so 0x80000000 reads back as 2147483648 and 0xFFFFFFFF as
// 4294967295 instead of negative values.
TEST(Factory, ForcedAdapterKeepsTheFullIndex)
{
    RHIFactoryImpl factory;
    EXPECT_EQ(factory.GetAdapterIndex(), AUTO_SELECTED_ADAPTER);
    const uint32_t indices[] = {0u, 3u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    for (uint32_t index : indices) {
        ASSERT_EQ(Velmar_RHI_RHIFactory_UseForcedAdapter(&factory, index), VRHI_SUCCESS);
        EXPECT_EQ(factory.GetAdapterIndex(), int64_t(index)) << index;
    }
    // Going back to automatic selection restores AUTO_SELECTED_ADAPTER.
    ASSERT_EQ(Velmar_RHI_RHIFactory_UseAutoSelectedAdapter(&factory), VRHI_SUCCESS);
    EXPECT_EQ(factory.GetAdapterIndex(), AUTO_SELECTED_ADAPTER);
    ASSERT_EQ(Velmar_RHI_RHIFactory_ForceSoftwareDevice(&factory), VRHI_SUCCESS);
    EXPECT_TRUE(factory.IsSoftwareDeviceForced());
}

// ---- Host GFX core tables ----

struct FakeCoreHost {
    // api defaults to 4, the value the cases below pair with a Vulkan proxy; calls counts how
    // often the table was asked for its API.
    uint8_t api = 4;
    int calls = 0;
};

// The table's only entry: it counts the call and answers whatever api the host currently holds.
GFXAPI VELMAR_CALL AnswerApi(void* userData)
{
    auto* host = static_cast<FakeCoreHost*>(userData);
    ++host->calls;
    return GFXAPI(host->api);
}

// Only user_data and GetGFXAPI are set; every other entry of the table stays zero.
VulkanGFXCoreVT VulkanTableFor(FakeCoreHost& host)
{
    VulkanGFXCoreVT table{};
    table.user_data = &host;
    table.GetGFXAPI = AnswerApi;
    return table;
}

struct CoreAnswerCase {
    uint8_t api;
    ReturnCode status;
};

class FactoryUseGFXCore : public testing::TestWithParam<CoreAnswerCase> {};

// UseGFXCore asks the table for its API exactly once, and that answer alone decides the result.
TEST_P(FactoryUseGFXCore, AnswerOfTheTableDecides)
{
    const CoreAnswerCase& c = GetParam();
    FakeCoreHost host;
    host.api = c.api;
    const VulkanGFXCoreVT table = VulkanTableFor(host);
    RHIFactoryImpl factory;

    EXPECT_EQ(Velmar_RHI_RHIFactory_UseGFXCore(&factory, &table), c.status);
    EXPECT_EQ(host.calls, 1);
    if (c.status == VRHI_SUCCESS && c.api == uint8_t(GFXAPI::Vulkan)) {
        // The dynamic_cast checks that a Vulkan answer produced the Vulkan proxy, and that the
        // proxy kept the host's user_data.
        auto* proxy = dynamic_cast<CAPI::VulkanGFXCoreVTProxy*>(factory.GetGFXCore().get());
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->GetTable().user_data, &host);
        EXPECT_EQ(proxy->GetGFXAPI(), GFXAPI::Vulkan);
#if defined(_WIN32)
    } else if (c.status == VRHI_SUCCESS) {
        // The table's answer picks the proxy: a Direct3D 12 core table.
        auto* proxy = dynamic_cast<CAPI::D3D12GFXCoreVTProxy*>(factory.GetGFXCore().get());
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->GetTable().user_data, &host);
#endif
    } else {
        // On any refusal the factory is left without a core.
        EXPECT_EQ(factory.GetGFXCore(), nullptr);
    }
}

#if defined(_WIN32)
constexpr ReturnCode D3D12_CORE_STATUS = VRHI_SUCCESS;
#else
constexpr ReturnCode D3D12_CORE_STATUS = VRHI_NOT_SUPPORTED;
#endif

// Api 0 succeeds as a runtime API but is refused as a core, and 64 is refused as a core too; 100
// and 255 are invalid, as they are for SetGFXAPI.
INSTANTIATE_TEST_SUITE_P(Answers, FactoryUseGFXCore,
                         testing::Values(CoreAnswerCase{0, VRHI_NOT_SUPPORTED}, CoreAnswerCase{2, D3D12_CORE_STATUS},
                                         CoreAnswerCase{4, VRHI_SUCCESS}, CoreAnswerCase{64, VRHI_NOT_SUPPORTED},
                                         CoreAnswerCase{100, VRHI_INVALID_ARGUMENT},
                                         CoreAnswerCase{255, VRHI_INVALID_ARGUMENT},
                                         CoreAnswerCase{7, VRHI_NOT_SUPPORTED}),
                         [](const auto& info) { return "Api" + std::to_string(info.param.api); });

// Both a null table and a zeroed table without a GetGFXAPI entry are refused as invalid before
// anything is stored.
TEST(FactoryUseGFXCoreRefusals, NullTableOrEmptyApiEntryLeaveTheFactoryAlone)
{
    RHIFactoryImpl factory;
    EXPECT_EQ(Velmar_RHI_RHIFactory_UseGFXCore(&factory, nullptr), VRHI_INVALID_ARGUMENT);
    VulkanGFXCoreVT empty{};
    EXPECT_EQ(Velmar_RHI_RHIFactory_UseGFXCore(&factory, &empty), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(factory.GetGFXCore(), nullptr);

    // A refused table does not replace a core already in use either.
    FakeCoreHost host;
    const VulkanGFXCoreVT good = VulkanTableFor(host);
    ASSERT_EQ(Velmar_RHI_RHIFactory_UseGFXCore(&factory, &good), VRHI_SUCCESS);
    const auto before = factory.GetGFXCore();
    // Changing the answer to 100 makes the same table invalid; the core accepted earlier must stay
    // in place, at the same pointer.
    host.api = 100;
    EXPECT_EQ(Velmar_RHI_RHIFactory_UseGFXCore(&factory, &good), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(factory.GetGFXCore(), before);
}

// Under LeakSanitizer every replaced proxy must have been freed.
TEST(FactoryUseGFXCoreOwnership, RepeatedCallsDoNotLeakAndTheTableIsCopied)
{
    RHIFactory* factory = nullptr;
    ASSERT_EQ(Velmar_RHI_CreateRHIFactory(&factory), VRHI_SUCCESS);
    FakeCoreHost host;
    for (int i = 0; i < 3; ++i) {
        VulkanGFXCoreVT table = VulkanTableFor(host);
        ASSERT_EQ(Velmar_RHI_RHIFactory_UseGFXCore(factory, &table), VRHI_SUCCESS);
        // The caller's table is wiped after each call; the core still answering Vulkan below shows
        // that the proxy kept its own copy of the entries, while host stays alive for user_data.
        std::memset(&table, 0, sizeof(table));
    }
    EXPECT_EQ(static_cast<RHIFactoryImpl*>(factory)->GetGFXCore()->GetGFXAPI(), GFXAPI::Vulkan);
    Velmar_RHI_RHIFactory_Release(factory);
}

TEST(Factory, CoreMustMatchTheRequestedApi)
{
    FakeCoreHost host;
    const VulkanGFXCoreVT table = VulkanTableFor(host);
    RHIFactory* factory = nullptr;
    ASSERT_EQ(Velmar_RHI_CreateRHIFactory(&factory), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_RHI_RHIFactory_UseGFXCore(factory, &table), VRHI_SUCCESS);

    RHIRuntime* runtime = nullptr;
    // The factory still holds Auto, which is refused against a Vulkan core, and so is Null; both
    // leave runtime null.
    EXPECT_EQ(Velmar_RHI_RHIFactory_Create(factory, &runtime), VRHI_INVALID_ARGUMENT) << "Auto never matches a core";
    ASSERT_EQ(Velmar_RHI_RHIFactory_SetGFXAPI(factory, GFXAPI::Null), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_RHI_RHIFactory_Create(factory, &runtime), VRHI_INVALID_ARGUMENT);
    EXPECT_EQ(runtime, nullptr);

    ASSERT_EQ(Velmar_RHI_RHIFactory_SetGFXAPI(factory, GFXAPI::Vulkan), VRHI_SUCCESS);
    // Once the requested API matches the core, Create may succeed or be refused only as not
    // supported.
    const ReturnCode status = Velmar_RHI_RHIFactory_Create(factory, &runtime);
    ASSERT_TRUE(status == VRHI_SUCCESS || status == VRHI_NOT_SUPPORTED) << status;
    if (status == VRHI_SUCCESS) {
        EXPECT_EQ(Velmar_RHI_RHIRuntime_GetGFXAPI(runtime), GFXAPI::Vulkan);
        Velmar_RHI_RHIRuntime_Release(runtime);
    }
    Velmar_RHI_RHIFactory_Release(factory);
}

// ---- VRHI_DEBUG_LAYER ----

struct EnvCase {
    const char* name;
    std::optional<std::string> value;
    bool enabled;
};

class DebugLayerEnvironment : public testing::TestWithParam<EnvCase> {};

// Only "ON" and "1" enable the layer: the match is case-sensitive and nothing is trimmed, as the
// "on" and "ON " cases show.
TEST_P(DebugLayerEnvironment, OnlyExactOnOrOneEnables)
{
    const EnvCase& c = GetParam();
    if (c.value) {
        ASSERT_TRUE(Testing::SetTestEnvironment("VRHI_DEBUG_LAYER", c.value->c_str()));
    } else {
        ASSERT_TRUE(Testing::SetTestEnvironment("VRHI_DEBUG_LAYER", nullptr));
    }
    EXPECT_EQ(IsEnvDebugLayerEnabled(), c.enabled);

    RHIFactoryImpl factory;
    EXPECT_EQ(factory.IsDebugLayerRequested(), c.enabled);
    ASSERT_EQ(factory.SetGFXAPI(GFXAPI::Null), VRHI_SUCCESS);
    RHIRuntime* runtime = nullptr;
    // With or without the layer wrapping it, the null runtime must still initialize and report
    // Null.
    ASSERT_EQ(factory.Create(&runtime), VRHI_SUCCESS);
    ASSERT_EQ(runtime->Initialize(), VRHI_SUCCESS);
    EXPECT_EQ(runtime->GetGFXAPI(), GFXAPI::Null);
    runtime->Release();

    // Read at every Create: a change after the factory was made counts.
    ASSERT_TRUE(Testing::SetTestEnvironment("VRHI_DEBUG_LAYER", "1"));
    // The environment is read each time the request is checked, not once when the factory was
    // built.
    EXPECT_TRUE(factory.IsDebugLayerRequested());
    ASSERT_TRUE(Testing::SetTestEnvironment("VRHI_DEBUG_LAYER", nullptr));
    EXPECT_FALSE(factory.IsDebugLayerRequested());
    // ForceEnableDebugLayer requests the layer even with the variable unset, which it stays for
    // the tests that follow.
    ASSERT_EQ(factory.ForceEnableDebugLayer(), VRHI_SUCCESS);
    EXPECT_TRUE(factory.IsDebugLayerRequested());
}

INSTANTIATE_TEST_SUITE_P(Values, DebugLayerEnvironment,
                         testing::Values(EnvCase{"UpperOn", "ON", true}, EnvCase{"One", "1", true},
                                         EnvCase{"LowerOn", "on", false}, EnvCase{"True", "true", false},
                                         EnvCase{"TrailingSpace", "ON ", false}, EnvCase{"Empty", "", false},
                                         EnvCase{"Unset", std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A host drives a runtime the factory made through the runtime exports only.
TEST(RuntimeExports, HostDrivesANullRuntime)
{
    RHIFactory* factory = nullptr;
    ASSERT_EQ(Velmar_RHI_CreateRHIFactory(&factory), VRHI_SUCCESS);
    ASSERT_EQ(Velmar_RHI_RHIFactory_SetGFXAPI(factory, GFXAPI::Null), VRHI_SUCCESS);
    RHIRuntime* runtime = nullptr;
    ASSERT_EQ(Velmar_RHI_RHIFactory_Create(factory, &runtime), VRHI_SUCCESS);
    // The factory is released before the runtime is used; the runtime does not depend on it.
    Velmar_RHI_RHIFactory_Release(factory);

    EXPECT_EQ(Velmar_RHI_RHIRuntime_Initialize(runtime), VRHI_SUCCESS);
    Buffer* buffer = nullptr;
    // The null runtime accepts the request; the buffer it gives back is not checked here.
    EXPECT_EQ(Velmar_RHI_RHIRuntime_CreateBuffer(runtime, 64, ResourceHeapType::Default, ResourceUsage::CopyDest, 0,
                                                 "buffer", &buffer),
              VRHI_SUCCESS);
    EXPECT_EQ(Velmar_RHI_RHIRuntime_StartRecording(runtime), VRHI_SUCCESS);
    EXPECT_EQ(Velmar_RHI_RHIRuntime_StopRecording(runtime), VRHI_SUCCESS);
    // The null runtime answers garbage collection with VRHI_ITEMS_PENDING, not VRHI_SUCCESS.
    EXPECT_EQ(Velmar_RHI_RHIRuntime_GarbageCollect(runtime), VRHI_ITEMS_PENDING);
    const TimestampCalibrationInfo info = Velmar_RHI_RHIRuntime_GetTimestampCalibration(runtime);
    // The null runtime's calibration is expected to add up to zero.
    EXPECT_EQ(info.cpuTimestamp + info.gpuTimestamp + info.cpuTimestampFrequency, 0u);
    Velmar_RHI_RHIRuntime_Release(runtime);
}

} // namespace
} // namespace Velmar::RHI
