# cmake -DINPUT=<file.spv> -DOUTPUT=<header> -DSYMBOL=<name> -P VelmarSpirvToHeader.cmake
# Writes the SPIR-V words of INPUT as a uint32_t array named SYMBOL.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" length)
math(EXPR remainder "${length} % 8")
if(length EQUAL 0 OR NOT remainder EQUAL 0)
  message(FATAL_ERROR "${INPUT} is not a whole number of 32-bit words")
endif()
# Little-endian bytes b0 b1 b2 b3 become the word 0xb3b2b1b0.
string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1u," words "${hex}")
string(REPEAT "0x........u," 8 line)
string(REGEX REPLACE "(${line})" "\\1\n    " words "${words}")
get_filename_component(source_name ${INPUT} NAME)
file(WRITE ${OUTPUT}.tmp "/* Generated from ${source_name}; do not edit. */
#pragma once
#include <stdint.h>
static const uint32_t ${SYMBOL}[] = {
    ${words}
};
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
