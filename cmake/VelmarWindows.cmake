# The Windows cross-build (cmake/toolchains/mingw-w64-x86_64.cmake): the host's header-only
# dependencies made visible to the cross compiler, and GoogleTest built from the Debian source package.
# Included by the top-level CMakeLists.txt before any package is looked up.

# Only the named header folders of the host, never /usr/include itself, whose C library headers would
# shadow MinGW's.
set(VELMAR_CROSS_INCLUDE_DIR ${CMAKE_BINARY_DIR}/cross-include)
file(MAKE_DIRECTORY ${VELMAR_CROSS_INCLUDE_DIR})
foreach(folder vulkan vk_video nlohmann)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: run scripts/setup-windows.sh")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${VELMAR_CROSS_INCLUDE_DIR}/${folder} SYMBOLIC)
endforeach()

add_library(velmar_cross_vulkan_headers INTERFACE)
target_include_directories(velmar_cross_vulkan_headers SYSTEM INTERFACE ${VELMAR_CROSS_INCLUDE_DIR})
# find_package(Vulkan) answers with these headers (cmake/windows/FindVulkan.cmake).
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/windows)

# find_package looks in the redirects folder first; these stand-ins answer for the host packages.
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/nlohmann_json-config.cmake
  "if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${VELMAR_CROSS_INCLUDE_DIR})
endif()
")
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/nlohmann_json-config-version.cmake
  "set(PACKAGE_VERSION 3.11.2)
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION OR NOT PACKAGE_FIND_VERSION_MAJOR EQUAL 3)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
")

if(VELMAR_BUILD_TESTS)
  set(VELMAR_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
  if(NOT EXISTS ${VELMAR_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "${VELMAR_GOOGLETEST_SOURCE} is missing: run scripts/setup-windows.sh")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${VELMAR_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake "set(GTest_FOUND TRUE)\n")
endif()

# Every program runs in the build's own wine prefix, whoever starts it (CTest, test discovery, a
# custom command).
set(CMAKE_CROSSCOMPILING_EMULATOR
  ${CMAKE_COMMAND} -E env VELMAR_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh)

# Programs beside the DLL that they load (Windows looks in the program's own folder first).
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Test programs cross-built and run under wine: those whose behaviour is the same on both platforms,
# or whose expectations follow the platform. Every other test program is declared (so that the
# directories' own settings still apply) but neither built by default nor registered with CTest.
set(VELMAR_WINDOWS_TESTS
  encoding_tests
  rhi_core_tests
  rhi_layers_tests
  decoder_entry_points_tests
  decompression_pipeline_tests
  velmar_kernel_reference_tests
  networkrequest_tests
  networkrequest_trust_ca
  analytics_tests
  VulkanUnitTests
  D3D12UnitTests
  D3D12PixUntrustedPathTests
  sdk_sample_sequence
  sdk_c_host)

# Leaves out of the default build every test-side target that no Windows test program needs.
function(velmar_windows_prune_tests directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(source_dir ${target} SOURCE_DIR)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND source_dir MATCHES "/(tests|testsupport|benchmarks|fuzz)(/|$)"
       AND NOT target IN_LIST VELMAR_WINDOWS_TESTS)
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    velmar_windows_prune_tests(${subdirectory})
  endforeach()
endfunction()

# GCC 12 warns about std::string concatenation that it inlines at -O2 (a known false positive of its
# libstdc++, GCC bug 105329); the Linux builds never see it.
target_compile_options(velmar_warnings INTERFACE -Wno-restrict)
