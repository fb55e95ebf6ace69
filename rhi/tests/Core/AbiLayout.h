/* One row per pinned field (or whole record): the layout the host sees, computed by a C and a C++ compiler. */
#ifndef VELMAR_TESTS_ABI_LAYOUT_H
#define VELMAR_TESTS_ABI_LAYOUT_H

#include <stddef.h>

typedef struct AbiRow {
    const char* record;
    const char* field;
    size_t expectedOffset;
    size_t expectedSize;
    size_t offset;
    size_t size;
} AbiRow;

#ifdef __cplusplus
extern "C" {
#endif
const AbiRow* AbiRowsAsC(size_t* count);
const AbiRow* AbiRowsAsCpp(size_t* count);
#ifdef __cplusplus
}
#endif

/* Expands AbiLayoutRows.inc into an AbiRow array. */
#define ABI_FIELD(R, f, off, sz) {#R, #f, off, sz, offsetof(R, f), sizeof(((R*)0)->f)},
#define ABI_RECORD(R, sz) {#R, "(record)", 0, sz, 0, sizeof(R)},

#endif
