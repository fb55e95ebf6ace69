/* The layout rows as a C11 compiler lays the records out. */
#include <Velmar/VelmarCompressionTypes.h>
#include <Velmar/VelmarRHI.h>
#if defined(__has_include)
#if __has_include(<Velmar/VelmarStreams.h>)
#include <Velmar/VelmarStreams.h>
#endif
#endif

#include "AbiLayout.h"

static const AbiRow g_rows[] = {
#include "AbiLayoutRows.inc"
};

const AbiRow* AbiRowsAsC(size_t* count)
{
    *count = sizeof(g_rows) / sizeof(g_rows[0]);
    return g_rows;
}
