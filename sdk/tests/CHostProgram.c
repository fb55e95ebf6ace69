/* A host written in C against the shared library alone: versions, a null runtime through the RHI
 * exports, and the decoder entry points on a good sequence file and damaged copies of it.
 *   c_host_program <good sequence file> <scratch file> */
#include <Velmar/VelmarDecompression.h>
#include <Velmar/VelmarRHI.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int g_failures = 0;

/* Counts the failure and carries on rather than stopping, so one run reports every failed check.
   The do/while(0) wrapper lets it stand as a single statement, as in the unbraced if/else of
   OpenCopy. */
#define CHECK(condition)                                                          \
    do {                                                                          \
        if (!(condition)) {                                                       \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++g_failures;                                                         \
        }                                                                         \
    } while (0)

static int IsVersion(Version v, uint32_t major, uint32_t minor, uint32_t patch, uint32_t build)
{
    return v.major == major && v.minor == minor && v.patch == patch && v.build == build;
}

/* Returns the whole file in a malloc'd buffer that the caller frees, with its length in *size.
   Returns null when the file cannot be opened, is empty or cannot be read in full. */
static unsigned char* ReadAll(const char* path, size_t* size)
{
    FILE* file = fopen(path, "rb");
    unsigned char* bytes = NULL;
    long length;
    if (file == NULL)
        return NULL;
    if (fseek(file, 0, SEEK_END) == 0 && (length = ftell(file)) > 0 && fseek(file, 0, SEEK_SET) == 0) {
        bytes = (unsigned char*)malloc((size_t)length);
        if (bytes != NULL && fread(bytes, 1, (size_t)length, file) != (size_t)length) {
            free(bytes);
            bytes = NULL;
        }
        *size = (size_t)length;
    }
    fclose(file);
    return bytes;
}

/* Writes the bytes to the scratch path, opens a decoder on that copy and returns the decoder's
   status. A failed write gives VRHI_FAILED, which none of the caller's checks expect, so it
   appears as a failed check. After a decoder has been tried, the copy is removed. */
static ReturnCode OpenCopy(const char* scratch, const unsigned char* bytes, size_t size)
{
    VelmarFileDecoder* decoder = NULL;
    ReturnCode result;
    FILE* file = fopen(scratch, "wb");
    if (file == NULL || fwrite(bytes, 1, size, file) != size) {
        if (file != NULL)
            fclose(file);
        return VRHI_FAILED;
    }
    fclose(file);
    result = Velmar_QM_Decompression_CreateDecoder(scratch, &decoder);
    /* On success the decoder is released at once; on failure the export must have left the out
       pointer null. */
    if (result == VRHI_SUCCESS)
        Velmar_QM_Decompression_ReleaseDecoder(decoder);
    else
        CHECK(decoder == NULL);
    remove(scratch);
    return result;
}

/* Takes a factory through to an initialized runtime on the null API. It then checks that an
   out-of-range API selector is accepted by SetGFXAPI but refused by Create. */
static void NullRuntime(void)
{
    RHIFactory* factory = NULL;
    RHIRuntime* runtime = NULL;
    CHECK(Velmar_RHI_CreateRHIFactory(&factory) == VRHI_SUCCESS);
    if (factory == NULL)
        return;
    CHECK(Velmar_RHI_RHIFactory_SetGFXAPI(factory, GFXAPI_Null) == VRHI_SUCCESS);
    CHECK(Velmar_RHI_RHIFactory_Create(factory, &runtime) == VRHI_SUCCESS);
    if (runtime != NULL) {
        CHECK(Velmar_RHI_RHIRuntime_Initialize(runtime) == VRHI_SUCCESS);
        CHECK(Velmar_RHI_RHIRuntime_GetGFXAPI(runtime) == GFXAPI_Null);
        Velmar_RHI_RHIRuntime_Release(runtime);
    }
    /* Refused selectors. */
    CHECK(Velmar_RHI_RHIFactory_SetGFXAPI(factory, (GFXAPI)100) == VRHI_SUCCESS);
    /* Reset so that the check below shows Create wrote nothing, rather than seeing the earlier
       runtime pointer left over. */
    runtime = NULL;
    CHECK(Velmar_RHI_RHIFactory_Create(factory, &runtime) == VRHI_INVALID_ARGUMENT);
    CHECK(runtime == NULL);
    Velmar_RHI_RHIFactory_Release(factory);
}

/* Exits with 2 on bad usage, 1 when any check failed and 0 otherwise. */
int main(int argc, char** argv)
{
    size_t size = 0;
    unsigned char* bytes;
    VelmarFileDecoder* decoder = NULL;
    Version format;

    if (argc < 3) {
        fprintf(stderr, "usage: %s <sequence file> <scratch file>\n", argv[0]);
        return 2;
    }

    CHECK(IsVersion(Velmar_QM_Decompression_GetVersion(), 0, 9, 36, 0));
    CHECK(IsVersion(Velmar_RHI_GetVersion(), 2, 1, 5, 0));

    NullRuntime();

    CHECK(Velmar_QM_Decompression_CreateDecoder(argv[1], &decoder) == VRHI_SUCCESS);
    CHECK(decoder != NULL);
    if (decoder != NULL)
        Velmar_QM_Decompression_ReleaseDecoder(decoder);
    CHECK(Velmar_QM_Decompression_GetFileFormatVersion(&format) == VRHI_SUCCESS);
    decoder = NULL;
    CHECK(Velmar_QM_Decompression_CreateDecoder(NULL, &decoder) == VRHI_INVALID_ARGUMENT);
    /* The scratch path must not exist yet, because opening it has to fail before any copy is
       written there. */
    CHECK(Velmar_QM_Decompression_CreateDecoder(argv[2], &decoder) == VRHI_FILE_OPEN_FAILED);
    CHECK(decoder == NULL);

    bytes = ReadAll(argv[1], &size);
    /* The damaged copies below need a file longer than the 400 bytes the last copy is cut to. */
    CHECK(bytes != NULL && size > 400);
    if (bytes != NULL && size > 400) {
        CHECK(OpenCopy(argv[2], bytes, size) == VRHI_SUCCESS);
        bytes[3] ^= 0x40; /* the magic number */
        CHECK(OpenCopy(argv[2], bytes, size) == VRHI_INVALID_FILE);
        bytes[3] ^= 0x40;
        bytes[8] = 5; /* the major format version */
        CHECK(OpenCopy(argv[2], bytes, size) == VRHI_UNSUPPORTED_FILE_VERSION);
        /* The header is restored, so the 400-byte copy can fail only because of its length. */
        bytes[8] = 4;
        CHECK(OpenCopy(argv[2], bytes, 400) == VRHI_FILE_READ_FAILED);
    }
    free(bytes);

    if (g_failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", g_failures);
        return 1;
    }
    printf("C host: versions, null runtime and decoder entry points as expected\n");
    return 0;
}
