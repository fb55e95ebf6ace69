/* A host written in C: its table entries and its calls into the exports are compiled by a C compiler. */
#ifndef VELMAR_TESTS_C_HOST_H
#define VELMAR_TESTS_C_HOST_H

#include <Velmar/VelmarRHI.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CHostLog {
    int lastOperation;
    void* lastUserData;
    uint32_t viewType;
    uint32_t viewStrideOrFormat;
    uint64_t locationsCount;
    const void* locations;
} CHostLog;

/* Fills entries 4 (GetGFXAPI), 29 and 32 (buffer views, BufferViewDesc by value) and 54 (calibration
   returned by value); every other entry is left empty. */
void CHostMakeTable(CHostLog* log, void* runtimeTable); /* an RHIRuntimeVT */

/* Drives a null runtime through the exports only; returns 0 when every answer was as expected, otherwise
   the number of the first step that failed. */
int CHostDriveNullRuntime(void);

#ifdef __cplusplus
}
#endif

#endif
