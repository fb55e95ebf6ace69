# velmar_add_kernel_table(<target> LIST <list file> NAME <table> NAMESPACE <namespace> [ENUM <enum>]
#                         [UNIFORMS <template>] [SOURCE_DIR <dir>] [INCLUDE_DIRS <dir>...])
#
# Builds the bytecode table of one family of compute pipelines from its one list, so that ids, binding
# counts, local sizes, uniform words and programs are written down once. Each kernel line of the list is
#
#   <id> <storage buffers> [<local size>] <file.comp> [<MACRO>=<value>...] [words <name>...]
#
# ('#' starts a comment; ids run 0, 1, 2, ... in order; a relative file is relative to SOURCE_DIR, by
# default the list's folder, so a list may name programs kept in several folders below one; the
# local size is <x>x<y>x<z>, given on every line or on none; the words are the 32-bit uniform words that
# a dispatch passes, in order). A list may also hold records of 32-bit words that the host and the
# programs share:
#
#   record <Name> <type>:<field>...    (type: uint, int or float)
#
# Every distinct (file, definitions) pair is compiled once with glslc (velmar_compile_shader), with
# INCLUDE_DIRS on its include path, so one source compiled with -DMACRO=value may serve many ids. Generated
# into the build tree and added to <target>:
#
#   <table>.h    namespace <namespace> {
#                  struct <Name> { WORD_COUNT; <fields> };  // each record
#                  struct <table>Entry { const uint32_t* spirv; uint64_t spirvSize; uint32_t storageBufferCount;
#                                        uint32_t localSize[3]; uint32_t uniformWordCount; };  // the last two with local sizes
#                  inline constexpr size_t <table>Count = <number of ids>;
#                  extern const <table>Entry <table>[<table>Count + 1];  // indexed by id, then all zero
#                  enum class <enum> : uint64_t { <FileStem> = <id>, ..., Count };  // with ENUM only
#                  template <<enum>> struct <template>;  // with UNIFORMS: for each named kernel
#                  template <> struct <template><<enum>::<FileStem>> { WORD_COUNT; uint32_t <word>; ... };
#                }
#   <table>.cpp  the table, including the generated "<stem>.spv.h" headers.
#
# With local sizes, each program is also compiled with two generated GLSL headers on its include path:
# "KernelWords.glsl" defines KERNEL_WORDS as the declarations of the program's uniform words (uint each,
# in order), for its constant block; "KernelRecords.glsl" declares the records as GLSL structs.
#
# With ENUM, an id whose file no other id shares gets an enumerator named after the file's stem; uniform
# words need such an id. Editing the list reconfigures; editing a program recompiles only that program.
# The whitespace-separated fields of one line of a table file, without its '#' comment; empty for a
# blank or comment-only line. Shared by the kernel and binding tables.
function(velmar_table_fields line out)
  string(REGEX REPLACE "#.*$" "" line "${line}")
  string(STRIP "${line}" line)
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  set(${out} "${fields}" PARENT_SCOPE)
endfunction()

function(velmar_add_kernel_table target)
  cmake_parse_arguments(ARG "" "LIST;NAME;NAMESPACE;ENUM;UNIFORMS;SOURCE_DIR" "INCLUDE_DIRS" ${ARGN})
  foreach(required LIST NAME NAMESPACE)
    if(NOT ARG_${required})
      message(FATAL_ERROR "velmar_add_kernel_table: ${required} is required")
    endif()
  endforeach()
  if(ARG_UNIFORMS AND NOT ARG_ENUM)
    message(FATAL_ERROR "velmar_add_kernel_table: UNIFORMS needs ENUM")
  endif()
  get_filename_component(list_path ${ARG_LIST} ABSOLUTE)
  get_filename_component(list_dir ${list_path} DIRECTORY)
  set(source_dir ${list_dir})
  if(ARG_SOURCE_DIR)
    get_filename_component(source_dir ${ARG_SOURCE_DIR} ABSOLUTE)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_path})
  file(STRINGS ${list_path} lines)

  # First pass: the records and each kernel line's fields, checked.
  set(records "")
  set(ids "")
  set(next_id 0)
  set(programs "")
  set(local_sizes "")  # ON or OFF once the first kernel line is read
  foreach(line ${lines})
    velmar_table_fields("${line}" fields)
    if(fields STREQUAL "")
      continue()
    endif()
    list(LENGTH fields field_count)
    list(GET fields 0 word)
    if(word STREQUAL "record")
      if(field_count LESS 3)
        message(FATAL_ERROR "${list_path}: '${line}' needs a name and fields")
      endif()
      list(GET fields 1 record)
      list(SUBLIST fields 2 -1 record_fields)
      foreach(field ${record_fields})
        if(NOT field MATCHES "^(uint|int|float):[A-Za-z_][A-Za-z0-9_]*$")
          message(FATAL_ERROR "${list_path}: record ${record}: '${field}' is not <uint|int|float>:<name>")
        endif()
      endforeach()
      set(record_${record}_fields ${record_fields})
      list(APPEND records ${record})
      continue()
    endif()
    if(field_count LESS 3)
      message(FATAL_ERROR "${list_path}: '${line}' needs an id, a storage-buffer count and a file")
    endif()
    list(GET fields 0 id)
    list(GET fields 1 count)
    list(GET fields 2 file)
    set(rest_first 3)
    set(local_size "")
    if(file MATCHES "^([0-9]+)x([0-9]+)x([0-9]+)$")
      set(local_size ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
      if(field_count LESS 4)
        message(FATAL_ERROR "${list_path}: '${line}' needs a file after the local size")
      endif()
      list(GET fields 3 file)
      set(rest_first 4)
    endif()
    if(local_sizes STREQUAL "")
      if(local_size STREQUAL "")
        set(local_sizes OFF)
      else()
        set(local_sizes ON)
      endif()
    elseif((local_sizes AND local_size STREQUAL "") OR (NOT local_sizes AND NOT local_size STREQUAL ""))
      message(FATAL_ERROR "${list_path}: id ${id}: the local size is given on every kernel line or on none")
    endif()
    set(defines "")
    set(words "")
    set(in_words OFF)
    if(field_count GREATER rest_first)
      list(SUBLIST fields ${rest_first} -1 rest)
      foreach(field ${rest})
        if(field STREQUAL "words")
          set(in_words ON)
        elseif(in_words)
          if(NOT field MATCHES "^[a-z][A-Za-z0-9]*$" OR field IN_LIST words OR field STREQUAL "groupOffset")
            message(FATAL_ERROR "${list_path}: id ${id}: the uniform word '${field}' is malformed or repeated")
          endif()
          list(APPEND words ${field})
        else()
          list(APPEND defines ${field})
        endif()
      endforeach()
    endif()
    if(NOT id EQUAL next_id)
      message(FATAL_ERROR "${list_path}: id ${id} found where ${next_id} was expected")
    endif()
    if(NOT count MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${list_path}: id ${id} has the storage-buffer count '${count}'")
    endif()
    if(NOT words STREQUAL "" AND NOT local_sizes)
      message(FATAL_ERROR "${list_path}: id ${id}: uniform words need local sizes in the list")
    endif()
    get_filename_component(file_stem ${file} NAME_WE)
    # A compiled program is named after its file and its definitions.
    set(program ${file_stem})
    foreach(define ${defines})
      string(MAKE_C_IDENTIFIER "${define}" suffix)
      string(APPEND program "_${suffix}")
    endforeach()
    if(program IN_LIST programs)
      if(NOT "${words}" STREQUAL "${program_${program}_words}")
        message(FATAL_ERROR "${list_path}: id ${id}: ${program} is listed with other uniform words before")
      endif()
    else()
      list(APPEND programs ${program})
      string(MAKE_C_IDENTIFIER "${program}" symbol)
      string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" symbol ${symbol})
      string(TOUPPER "${symbol}_SPIRV" symbol)
      set(program_${program}_symbol ${symbol})
      set(program_${program}_words "${words}")
      if(NOT IS_ABSOLUTE ${file})
        set(file ${source_dir}/${file})
      endif()
      if(NOT EXISTS ${file})
        message(FATAL_ERROR "${list_path}: id ${id}: no program ${file}")
      endif()
      set(program_${program}_file ${file})
      set(program_${program}_defines ${defines})
    endif()
    set(id_${id}_program ${program})
    set(id_${id}_count ${count})
    set(id_${id}_stem ${file_stem})
    set(id_${id}_local_size ${local_size})
    set(id_${id}_words "${words}")
    list(APPEND file_users_${file_stem} ${id})
    list(APPEND ids ${id})
    math(EXPR next_id "${next_id} + 1")
  endforeach()
  if(next_id EQUAL 0)
    message(FATAL_ERROR "${list_path} lists no kernel")
  endif()

  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_shaders)
  set(glsl_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_kernel_glsl)
  get_filename_component(list_name ${list_path} NAME)
  set(generated "Generated from ${list_name} by velmar_add_kernel_table; do not edit.")

  # The programs, each with its generated GLSL headers when the list has local sizes.
  if(local_sizes)
    set(glsl "// ${generated}\n")
    foreach(record ${records})
      string(APPEND glsl "struct ${record} {\n")
      foreach(field ${record_${record}_fields})
        string(REPLACE ":" ";" typed ${field})
        list(GET typed 0 type)
        list(GET typed 1 name)
        string(APPEND glsl "    ${type} ${name};\n")
      endforeach()
      string(APPEND glsl "};\n")
    endforeach()
    file(CONFIGURE OUTPUT ${glsl_dir}/KernelRecords.glsl CONTENT "${glsl}" @ONLY)
  endif()
  foreach(program ${programs})
    set(include_dirs ${ARG_INCLUDE_DIRS})
    if(local_sizes)
      set(declarations "")
      foreach(word ${program_${program}_words})
        string(APPEND declarations " uint ${word};")
      endforeach()
      file(CONFIGURE OUTPUT ${glsl_dir}/${program}/KernelWords.glsl
           CONTENT "// ${generated}\n// The uniform words of ${program}, in the order a dispatch passes them.\n#define KERNEL_WORDS${declarations}\n"
           @ONLY)
      list(APPEND include_dirs ${glsl_dir}/${program} ${glsl_dir})
    endif()
    velmar_compile_shader(${target} ${program_${program}_file} header STEM ${program} SYMBOL ${program_${program}_symbol}
                          DEFINES ${program_${program}_defines} INCLUDE_DIRS ${include_dirs})
  endforeach()

  set(header "/* ${generated} */
#pragma once
#include <cstddef>
#include <cstdint>

namespace ${ARG_NAMESPACE} {
")
  foreach(record ${records})
    list(LENGTH record_${record}_fields record_words)
    string(APPEND header "\nstruct ${record} {\n    static constexpr uint32_t WORD_COUNT = ${record_words};\n")
    set(record_bytes 0)
    foreach(field ${record_${record}_fields})
      string(REPLACE ":" ";" typed ${field})
      list(GET typed 0 type)
      list(GET typed 1 name)
      string(REPLACE "uint" "uint32_t" type ${type})
      string(REGEX REPLACE "^int$" "int32_t" type ${type})
      string(APPEND header "    ${type} ${name} = 0;\n")
      math(EXPR record_bytes "${record_bytes} + 4")
    endforeach()
    string(APPEND header "};\nstatic_assert(sizeof(${record}) == ${record_bytes});\n")
  endforeach()
  string(APPEND header "
struct ${ARG_NAME}Entry {
    const uint32_t* spirv;
    uint64_t spirvSize;
    uint32_t storageBufferCount;
")
  if(local_sizes)
    string(APPEND header "    uint32_t localSize[3];      // x, y, z
    uint32_t uniformWordCount;  // without the group offset
")
  endif()
  string(APPEND header "};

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
  if(ARG_UNIFORMS)
    string(APPEND header "
// The uniform words of each named kernel, in the order its constant buffer holds them.
template <${ARG_ENUM} Kernel>
struct ${ARG_UNIFORMS};
")
    foreach(id ${ids})
      list(LENGTH file_users_${id_${id}_stem} users)
      list(LENGTH id_${id}_words word_count)
      if(NOT users EQUAL 1)
        if(word_count GREATER 0)
          message(FATAL_ERROR "${list_path}: id ${id} has uniform words but no name: its file serves other ids too")
        endif()
        continue()
      endif()
      string(APPEND header "template <>\nstruct ${ARG_UNIFORMS}<${ARG_ENUM}::${id_${id}_stem}> {\n"
                           "    static constexpr uint32_t WORD_COUNT = ${word_count};\n")
      foreach(word ${id_${id}_words})
        string(APPEND header "    uint32_t ${word};\n")
      endforeach()
      string(APPEND header "};\n")
    endforeach()
  endif()
  string(APPEND header "\n} // namespace ${ARG_NAMESPACE}\n")

  set(source "/* ${generated} */
#include \"${ARG_NAME}.h\"

")
  foreach(program ${programs})
    string(APPEND source "#include \"${program}.spv.h\"\n")
  endforeach()
  string(APPEND source "\nnamespace ${ARG_NAMESPACE} {\n\nconst ${ARG_NAME}Entry ${ARG_NAME}[${ARG_NAME}Count + 1] = {\n")
  foreach(id ${ids})
    set(symbol ${program_${id_${id}_program}_symbol})
    set(extra "")
    if(local_sizes)
      list(JOIN id_${id}_local_size ", " size)
      list(LENGTH id_${id}_words word_count)
      set(extra ", {${size}}, ${word_count}")
    endif()
    string(APPEND source "    {${symbol}, sizeof(${symbol}), ${id_${id}_count}${extra}}, // ${id}\n")
  endforeach()
  if(local_sizes)
    string(APPEND source "    {nullptr, 0, 0, {0, 0, 0}, 0},\n};\n\n} // namespace ${ARG_NAMESPACE}\n")
  else()
    string(APPEND source "    {nullptr, 0, 0},\n};\n\n} // namespace ${ARG_NAMESPACE}\n")
  endif()

  file(CONFIGURE OUTPUT ${out_dir}/${ARG_NAME}.h CONTENT "${header}" @ONLY)
  file(CONFIGURE OUTPUT ${out_dir}/${ARG_NAME}.cpp CONTENT "${source}" @ONLY)
  target_sources(${target} PRIVATE ${out_dir}/${ARG_NAME}.h ${out_dir}/${ARG_NAME}.cpp)
  velmar_add_generated_includes(${target} ${out_dir})
endfunction()
