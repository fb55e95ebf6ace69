# velmar_add_shaders(<target> <file.comp>...)
# Compiles each GLSL compute shader with glslc for Vulkan 1.2 (SPIR-V 1.5: the devices enable no
# features, and SPIR-V 1.6's LocalSizeId would need one) at build time, into a generated header
# "<Stem>.spv.h" that holds `static const uint32_t <STEM>_SPIRV[]` (CamelCase stem in upper snake case,
# e.g. DecodeChannelBlocks.comp -> DECODE_CHANNEL_BLOCKS_SPIRV). The headers live in the build tree
# only; <target> gets their folder as an include directory (velmar_add_generated_includes) and rebuilds
# when a shader or one of its #includes changes.
find_program(VELMAR_GLSLC glslc REQUIRED)

# velmar_compile_shader(<target> <file.comp> <header-var> [SYMBOL <name>] [STEM <stem>] [DEFINES <NAME=value>...]
#                       [INCLUDE_DIRS <dir>...])
# The step behind velmar_add_shaders for one program, with preprocessor definitions and include folders
# besides the program's own: writes the header
# "<stem>.spv.h" (stem: the file's, unless given) into <target>'s shader folder, adds it to <target> and
# returns its path in <header-var>. One source compiled with different DEFINES needs a different STEM.
function(velmar_compile_shader target shader header_var)
  cmake_parse_arguments(ARG "" "SYMBOL;STEM" "DEFINES;INCLUDE_DIRS" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_shaders)
  file(MAKE_DIRECTORY ${out_dir})
  get_filename_component(shader_path ${shader} ABSOLUTE)
  get_filename_component(shader_dir ${shader_path} DIRECTORY)
  set(stem ${ARG_STEM})
  if(NOT stem)
    get_filename_component(stem ${shader_path} NAME_WE)
  endif()
  set(symbol ${ARG_SYMBOL})
  if(NOT symbol)
    string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" symbol ${stem})
    string(TOUPPER "${symbol}_SPIRV" symbol)
  endif()
  set(define_flags "")
  foreach(define ${ARG_DEFINES})
    list(APPEND define_flags -D${define})
  endforeach()
  set(include_flags -I ${shader_dir})
  foreach(dir ${ARG_INCLUDE_DIRS})
    list(APPEND include_flags -I ${dir})
  endforeach()
  set(spv ${out_dir}/${stem}.spv)
  set(header ${out_dir}/${stem}.spv.h)
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${VELMAR_GLSLC} --target-env=vulkan1.2 -fshader-stage=comp ${include_flags} ${define_flags}
            -MD -MF ${spv}.d -MT ${header} -o ${spv} ${shader_path}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${spv} -DOUTPUT=${header} -DSYMBOL=${symbol}
            -P ${VELMAR_SHADERS_TO_HEADER}
    DEPENDS ${shader_path} ${VELMAR_SHADERS_TO_HEADER}
    DEPFILE ${spv}.d
    COMMENT "Compiling compute shader ${stem}"
    VERBATIM)
  target_sources(${target} PRIVATE ${header})
  velmar_add_generated_includes(${target} ${out_dir})
  set(${header_var} ${header} PARENT_SCOPE)
endfunction()

function(velmar_add_shaders target)
  foreach(shader ${ARGN})
    velmar_compile_shader(${target} ${shader} header)
  endforeach()
endfunction()

set(VELMAR_SHADERS_TO_HEADER ${CMAKE_CURRENT_LIST_DIR}/VelmarSpirvToHeader.cmake)

include(${CMAKE_CURRENT_LIST_DIR}/VelmarKernelTable.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/VelmarBindingTable.cmake)
