# velmar_add_shaders(<target> <file.comp>...)
# Compiles each GLSL compute shader with glslc for Vulkan 1.2 (SPIR-V 1.5: the devices enable no
# features, and SPIR-V 1.6's LocalSizeId would need one) at build time, into a generated header
# "<Stem>.spv.h" that holds `static const uint32_t <STEM>_SPIRV[]` (CamelCase stem in upper snake case,
# e.g. DecodeChannelBlocks.comp -> DECODE_CHANNEL_BLOCKS_SPIRV). The headers live in the build tree
# only; <target> gets their folder as a public include directory and rebuilds when a shader or one of
# its #includes changes.
find_program(VELMAR_GLSLC glslc REQUIRED)

function(velmar_add_shaders target)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_shaders)
  file(MAKE_DIRECTORY ${out_dir})
  set(headers "")
  foreach(shader ${ARGN})
    get_filename_component(shader_path ${shader} ABSOLUTE)
    get_filename_component(shader_dir ${shader_path} DIRECTORY)
    get_filename_component(stem ${shader_path} NAME_WE)
    string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" symbol ${stem})
    string(TOUPPER "${symbol}_SPIRV" symbol)
    set(spv ${out_dir}/${stem}.spv)
    set(header ${out_dir}/${stem}.spv.h)
    add_custom_command(
      OUTPUT ${header}
      COMMAND ${VELMAR_GLSLC} --target-env=vulkan1.2 -fshader-stage=comp -I ${shader_dir}
              -MD -MF ${spv}.d -MT ${header} -o ${spv} ${shader_path}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${spv} -DOUTPUT=${header} -DSYMBOL=${symbol}
              -P ${VELMAR_SHADERS_TO_HEADER}
      DEPENDS ${shader_path} ${VELMAR_SHADERS_TO_HEADER}
      DEPFILE ${spv}.d
      COMMENT "Compiling compute shader ${stem}"
      VERBATIM)
    list(APPEND headers ${header})
  endforeach()
  target_sources(${target} PRIVATE ${headers})
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()

set(VELMAR_SHADERS_TO_HEADER ${CMAKE_CURRENT_LIST_DIR}/VelmarSpirvToHeader.cmake)
