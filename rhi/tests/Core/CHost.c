/* A C host: table entries with records by value, and a null runtime driven through the exports. */
#include <string.h>

#include "CHost.h"

/* user_data is the CHostLog that CHostMakeTable stored; the entry records its table number (4) and
   the pointer it received, so the test can see user_data arrive unchanged. */
static GFXAPI VELMAR_CALL HostGetGFXAPI(void* user_data)
{
    CHostLog* log = (CHostLog*)user_data;
    log->lastOperation = 4;
    log->lastUserData = user_data;
    return GFXAPI_Vulkan;
}

/* Shared by both view entries; the view arrives by value and its fields are copied out as
   received, with structuredStride read for both view types, which CHostTest expects to yield the
   format for a formatted view. */
static void RecordView(CHostLog* log, int operation, BufferViewDesc view, uint64_t count,
                       const DescriptorLocation* locations)
{
    log->lastOperation = operation;
    log->lastUserData = log;
    log->viewType = view.type;
    log->viewStrideOrFormat = view.structuredStride;
    log->locationsCount = count;
    log->locations = locations;
}

/* The buffer is not recorded; 2900 is a number no status uses, so the test can tell the host's
   answer came back verbatim. */
static ReturnCode VELMAR_CALL HostSRVBuffer(void* user_data, Buffer* buffer, BufferViewDesc view, uint64_t count,
                                            const DescriptorLocation* locations)
{
    (void)buffer;
    RecordView((CHostLog*)user_data, 29, view, count, locations);
    return 2900;
}

static ReturnCode VELMAR_CALL HostUAVBuffer(void* user_data, Buffer* buffer, BufferViewDesc view, uint64_t count,
                                            const DescriptorLocation* locations)
{
    (void)buffer;
    RecordView((CHostLog*)user_data, 32, view, count, locations);
    return 3200;
}

/* Each field gets its own repeating byte pattern, so a swapped or shifted field of the returned
   record shows up as a wrong value. */
static TimestampCalibrationInfo VELMAR_CALL HostCalibration(void* user_data)
{
    TimestampCalibrationInfo info;
    ((CHostLog*)user_data)->lastOperation = 54;
    info.cpuTimestamp = 0x1111111111111111ull;
    info.gpuTimestamp = 0x2222222222222222ull;
    info.cpuTimestampFrequency = 0x3333333333333333ull;
    return info;
}

/* Both the table and the log are zeroed first, so every entry not set below stays null and the log
   starts with no operation; the log becomes the table's user_data. */
void CHostMakeTable(CHostLog* log, void* runtimeTable)
{
    RHIRuntimeVT* table = (RHIRuntimeVT*)runtimeTable;
    memset(table, 0, sizeof(*table));
    memset(log, 0, sizeof(*log));
    table->user_data = log;
    table->GetGFXAPI = HostGetGFXAPI;
    table->InitializeSRV_B = HostSRVBuffer;
    table->InitializeUAV_B = HostUAVBuffer;
    table->GetTimestampCalibration = HostCalibration;
}

int CHostDriveNullRuntime(void)
{
    RHIFactory* factory = NULL;
    RHIRuntime* runtime = NULL;
    Buffer* buffer = NULL;
    TimestampCalibrationInfo info;
    BufferViewDesc view;
    Version version = Velmar_RHI_GetVersion();

    if (version.major != 2 || version.minor != 1 || version.patch != 5 || version.build != 0) return 1;
    if (Velmar_RHI_CreateRHIFactory(&factory) != VRHI_SUCCESS) return 2;
    if (Velmar_RHI_RHIFactory_SetGFXAPI(factory, GFXAPI_Null) != VRHI_SUCCESS) return 3;
    if (Velmar_RHI_RHIFactory_Create(factory, &runtime) != VRHI_SUCCESS || runtime == NULL) return 4;
    /* The factory is released as soon as the runtime exists; the runtime is used alone from here
       on. */
    Velmar_RHI_RHIFactory_Release(factory);

    if (Velmar_RHI_RHIRuntime_Initialize(runtime) != VRHI_SUCCESS) return 5;
    if (Velmar_RHI_RHIRuntime_GetGFXAPI(runtime) != GFXAPI_Null) return 6;
    if (Velmar_RHI_RHIRuntime_QueryFeatureSupport(runtime, Feature_Timestamp)) return 7;
    /* The null runtime accepts the request yet hands back no buffer, so a non-null buffer counts
       as a failure. */
    if (Velmar_RHI_RHIRuntime_CreateBuffer(runtime, 64, ResourceHeapType_Default,
                                           ResourceUsage_UnorderedAccess | ResourceUsage_CopySource, 4, "b",
                                           &buffer) != VRHI_SUCCESS || buffer != NULL) return 8;
    /* Only the type and the stride are set; the call with a null buffer and no locations must
       still succeed. */
    view.type = BufferViewType_Structured;
    view.structuredStride = 4;
    if (Velmar_RHI_RHIRuntime_InitializeUAV_B(runtime, buffer, view, 0, NULL) != VRHI_SUCCESS) return 9;
    info = Velmar_RHI_RHIRuntime_GetTimestampCalibration(runtime);
    /* The null runtime answers calibration with all three fields zero. */
    if (info.cpuTimestamp != 0 || info.gpuTimestamp != 0 || info.cpuTimestampFrequency != 0) return 10;
    if (Velmar_RHI_RHIRuntime_GarbageCollect(runtime) != VRHI_ITEMS_PENDING) return 11;
    /* The capture calls return nothing that is checked; they only have to be callable from C. */
    Velmar_RHI_RHIRuntime_StartFrameCapture(runtime, "capture");
    Velmar_RHI_RHIRuntime_StopFrameCapture(runtime);
    Velmar_RHI_RHIRuntime_Release(runtime);
    return 0;
}
