# velmar_add_kernel_table(<target> LIST <list file> NAME <table> NAMESPACE <namespace> [ENUM <enum>]
#                         [INCLUDE_DIRS <dir>...])
#
# Builds the bytecode table of one family of compute pipelines from its one list, so that ids, binding
# counts and programs are written down once. Each line of the list is
#
#   <id> <storage buffers> <file.comp> [<MACRO>=<value>...]
#
# ('#' starts a comment; ids run 0, 1, 2, ... in order; a relative file is relative to the list). Every
# distinct (file, definitions) pair is compiled once with glslc (velmar_compile_shader), with INCLUDE_DIRS
# on its include path, so one source compiled with -DMACRO=value may serve many ids. Generated into the build tree and added to <target>:
#
#   <table>.h    namespace <namespace> {
#                  struct <table>Entry { const uint32_t* spirv; uint64_t spirvSize; uint32_t storageBufferCount; };
#                  inline constexpr size_t <table>Count = <number of ids>;
#                  extern const <table>Entry <table>[<table>Count + 1];  // indexed by id, then all zero
#                  enum class <enum> : uint64_t { <FileStem> = <id>, ..., Count };  // with ENUM only
#                }
#   <table>.cpp  the table, including the generated "<stem>.spv.h" headers.
#
# With ENUM, an id whose file no other id shares gets an enumerator named after the file's stem.
# Editing the list reconfigures; editing a program recompiles only that program.
# The whitespace-separated fields of one line of a table file, without its '#' comment; empty for a
# blank or comment-only line. Shared by the kernel and binding tables.
function(velmar_table_fields line out)
  string(REGEX REPLACE "#.*$" "" line "${line}")
  string(STRIP "${line}" line)
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  set(${out} "${fields}" PARENT_SCOPE)
endfunction()

function(velmar_add_kernel_table target)
  cmake_parse_arguments(ARG "" "LIST;NAME;NAMESPACE;ENUM" "INCLUDE_DIRS" ${ARGN})
  foreach(required LIST NAME NAMESPACE)
    if(NOT ARG_${required})
      message(FATAL_ERROR "velmar_add_kernel_table: ${required} is required")
    endif()
  endforeach()
  get_filename_component(list_path ${ARG_LIST} ABSOLUTE)
  get_filename_component(list_dir ${list_path} DIRECTORY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_path})
  file(STRINGS ${list_path} lines)

  set(ids "")
  set(next_id 0)
  set(programs "")
  foreach(line ${lines})
    velmar_table_fields("${line}" fields)
    if(fields STREQUAL "")
      continue()
    endif()
    list(LENGTH fields field_count)
    if(field_count LESS 3)
      message(FATAL_ERROR "${list_path}: '${line}' needs an id, a storage-buffer count and a file")
    endif()
    list(GET fields 0 id)
    list(GET fields 1 count)
    list(GET fields 2 file)
    set(defines "")
    if(field_count GREATER 3)
      list(SUBLIST fields 3 -1 defines)
    endif()
    if(NOT id EQUAL next_id)
      message(FATAL_ERROR "${list_path}: id ${id} found where ${next_id} was expected")
    endif()
    if(NOT count MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${list_path}: id ${id} has the storage-buffer count '${count}'")
    endif()
    get_filename_component(file_stem ${file} NAME_WE)
    # A compiled program is named after its file and its definitions.
    set(program ${file_stem})
    foreach(define ${defines})
      string(MAKE_C_IDENTIFIER "${define}" suffix)
      string(APPEND program "_${suffix}")
    endforeach()
    if(NOT program IN_LIST programs)
      list(APPEND programs ${program})
      string(MAKE_C_IDENTIFIER "${program}" symbol)
      string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" symbol ${symbol})
      string(TOUPPER "${symbol}_SPIRV" symbol)
      set(program_${program}_symbol ${symbol})
      if(NOT IS_ABSOLUTE ${file})
        set(file ${list_dir}/${file})
      endif()
      velmar_compile_shader(${target} ${file} header STEM ${program} SYMBOL ${symbol} DEFINES ${defines}
                            INCLUDE_DIRS ${ARG_INCLUDE_DIRS})
    endif()
    set(id_${id}_program ${program})
    set(id_${id}_count ${count})
    set(id_${id}_stem ${file_stem})
    list(APPEND file_users_${file_stem} ${id})
    list(APPEND ids ${id})
    math(EXPR next_id "${next_id} + 1")
  endforeach()
  if(next_id EQUAL 0)
    message(FATAL_ERROR "${list_path} lists no kernel")
  endif()

  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_shaders)
  set(header "/* Generated from ${ARG_LIST} by velmar_add_kernel_table; do not edit. */
#pragma once
#include <cstddef>
#include <cstdint>

namespace ${ARG_NAMESPACE} {

struct ${ARG_NAME}Entry {
    const uint32_t* spirv;
    uint64_t spirvSize;
    uint32_t storageBufferCount;
};

inline constexpr size_t ${ARG_NAME}Count = ${next_id};

// Indexed by id; one all-zero entry follows the last id.
extern const ${ARG_NAME}Entry ${ARG_NAME}[${ARG_NAME}Count + 1];
")
  if(ARG_ENUM)
    string(APPEND header "\nenum class ${ARG_ENUM} : uint64_t {\n")
    foreach(id ${ids})
      list(LENGTH file_users_${id_${id}_stem} users)
      if(users EQUAL 1)
        string(APPEND header "    ${id_${id}_stem} = ${id},\n")
      endif()
    endforeach()
    string(APPEND header "    Count = ${next_id},\n};\n")
  endif()
  string(APPEND header "\n} // namespace ${ARG_NAMESPACE}\n")

  set(source "/* Generated from ${ARG_LIST} by velmar_add_kernel_table; do not edit. */
#include \"${ARG_NAME}.h\"

")
  foreach(program ${programs})
    string(APPEND source "#include \"${program}.spv.h\"\n")
  endforeach()
  string(APPEND source "\nnamespace ${ARG_NAMESPACE} {\n\nconst ${ARG_NAME}Entry ${ARG_NAME}[${ARG_NAME}Count + 1] = {\n")
  foreach(id ${ids})
    set(symbol ${program_${id_${id}_program}_symbol})
    string(APPEND source "    {${symbol}, sizeof(${symbol}), ${id_${id}_count}}, // ${id}\n")
  endforeach()
  string(APPEND source "    {nullptr, 0, 0},\n};\n\n} // namespace ${ARG_NAMESPACE}\n")

  file(CONFIGURE OUTPUT ${out_dir}/${ARG_NAME}.h CONTENT "${header}" @ONLY)
  file(CONFIGURE OUTPUT ${out_dir}/${ARG_NAME}.cpp CONTENT "${source}" @ONLY)
  target_sources(${target} PRIVATE ${out_dir}/${ARG_NAME}.h ${out_dir}/${ARG_NAME}.cpp)
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
