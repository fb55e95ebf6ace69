/* Types shared by every export family of the Voxtrel SDK. Plain C11; usable from C++. */
#ifndef VELMAR_COMMON_H
#define VELMAR_COMMON_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(VELMAR_BUILDING_SDK)
/* Exports the symbols when the SDK itself is built. */
#    define VELMAR_API __declspec(dllexport)
#  else
/* Hosts import the same declarations from the DLL. */
#    define VELMAR_API __declspec(dllimport)
#  endif
/* Fixes the calling convention so exports and host callbacks such as stream functions agree across
   the boundary. */
#  define VELMAR_CALL __cdecl
#else
/* Keeps the exports visible when the library is built with hidden default visibility. */
#  define VELMAR_API __attribute__((visibility("default")))
#  define VELMAR_CALL
#endif

#ifdef __cplusplus
/* Gives exports unmangled C names when the header is compiled as C++. */
#  define VELMAR_EXTERN_C extern "C"
/* Maps one assertion macro onto each language's own static assertion. */
#  define VELMAR_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#  define VELMAR_EXTERN_C
#  define VELMAR_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Status of every status-returning export and of the operations behind them. */
typedef uint32_t ReturnCode;
/* Codes are grouped in hundreds: 0 and 20 for success and pending, then general failures, memory,
   initialization, arguments, opening files and file contents. */
#define VRHI_SUCCESS                  ((ReturnCode)0)
#define VRHI_ITEMS_PENDING            ((ReturnCode)20)
#define VRHI_FAILED                   ((ReturnCode)100)
#define VRHI_OUT_OF_HOST_MEMORY       ((ReturnCode)120)
#define VRHI_OUT_OF_DEVICE_MEMORY     ((ReturnCode)121)
#define VRHI_NOT_INITIALIZED          ((ReturnCode)200)
#define VRHI_ALREADY_INITIALIZED      ((ReturnCode)201)
#define VRHI_INVALID_ARGUMENT         ((ReturnCode)300)
#define VRHI_INVALID_PARAMETERS       ((ReturnCode)301)
#define VRHI_NOT_SUPPORTED            ((ReturnCode)311)
#define VRHI_FILE_OPEN_FAILED         ((ReturnCode)400)
#define VRHI_INVALID_FILE             ((ReturnCode)500)
#define VRHI_UNSUPPORTED_FILE_VERSION ((ReturnCode)501)
#define VRHI_FILE_READ_FAILED         ((ReturnCode)503)

typedef struct Version {
    uint32_t major;
    uint32_t minor;
    uint32_t patch;
    uint32_t build;
} Version;
/* Checks that the struct has no padding, so C and C++ callers share its 16-byte layout. */
VELMAR_STATIC_ASSERT(sizeof(Version) == 16, "Version is four u32");

#endif /* VELMAR_COMMON_H */
