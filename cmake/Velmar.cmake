# Shared build helpers for every subsystem.

add_library(velmar_warnings INTERFACE)
target_compile_options(velmar_warnings INTERFACE -Wall -Wextra)

add_library(velmar_public_headers INTERFACE)
target_include_directories(velmar_public_headers INTERFACE ${PROJECT_SOURCE_DIR}/include)

if(VELMAR_FUZZ)
  # Coverage instrumentation for every library a fuzz target links, and the sanitizers that turn
  # silent memory errors into findings.
  set(VELMAR_SANITIZE ON)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(VELMAR_SANITIZE AND VELMAR_THREAD_SANITIZE)
  message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer: choose one of VELMAR_SANITIZE and VELMAR_THREAD_SANITIZE")
endif()

if(VELMAR_THREAD_SANITIZE)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(VELMAR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# velmar_add_subsystem(<target> SOURCES ... [DEPS ...])
# A static library that the shared SDK library links whole. Its folder holds up to three kinds of header,
# each kept at the relative path its include lines use:
#   src/            the subsystem's own;
#   interface/      what other subsystems may use of it: the one public include path of <target>; its
#                   headers include nothing from src/;
#   testinterface/  what the shared test support and other subsystems' tests may use besides, through
#                   <target>_test_interface (include paths only: link <target>, or a test copy of it,
#                   beside it); the library itself uses these headers too.
# <target>_internals carries every include path of the subsystem's own sources (the three folders and
# its generated headers). The subsystem's tests, benchmarks and fuzz targets get it from
# velmar_link_subsystem_internals; cmake/VelmarInterfaces.cmake checks that nothing else does.
function(velmar_add_subsystem target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  add_library(${target} STATIC ${ARG_SOURCES})
  add_library(${target}_internals INTERFACE)
  if(EXISTS ${dir}/interface)
    target_include_directories(${target} PUBLIC ${dir}/interface)
    target_include_directories(${target}_internals INTERFACE ${dir}/interface)
  endif()
  if(EXISTS ${dir}/testinterface)
    add_library(${target}_test_interface INTERFACE)
    target_include_directories(${target}_test_interface INTERFACE ${dir}/testinterface)
    target_include_directories(${target}_internals INTERFACE ${dir}/testinterface)
  endif()
  target_include_directories(${target}_internals INTERFACE ${dir}/src)
  target_link_libraries(${target} PUBLIC velmar_public_headers ${ARG_DEPS} PRIVATE velmar_warnings ${target}_internals)
  # The SDK library is made of these archives: whatever they export must be marked for export (on
  # Windows dllexport, which also keeps every other symbol out of the DLL's export table). Programs that
  # link an archive directly (tests) have the definitions in their own binary and must not import them.
  target_compile_definitions(${target} PUBLIC VELMAR_BUILDING_SDK)
  set_property(GLOBAL APPEND PROPERTY VELMAR_SUBSYSTEMS ${target})
endfunction()

# velmar_add_generated_includes(<target> <dir>)
# A folder of headers generated for <target>: private to a subsystem, like its src/; public for any
# other target.
function(velmar_add_generated_includes target dir)
  if(TARGET ${target}_internals)
    target_include_directories(${target}_internals INTERFACE ${dir})
  else()
    target_include_directories(${target} PUBLIC ${dir})
  endif()
endfunction()

# velmar_add_test(<target> SOURCES ... [LIBS ...] [ENV ...] [PREFIX <prefix>] [RESOURCE_LOCK <name>])
# One gtest executable; each case runs in its own process because much of the SDK state is process-wide.
# Cases that share a RESOURCE_LOCK never run at the same time.
function(velmar_add_test target)
  if(NOT VELMAR_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "PREFIX;RESOURCE_LOCK" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} velmar_test_main GTest::gtest GTest::gmock velmar_warnings)
  # The Windows build runs only the programs listed in cmake/VelmarWindows.cmake.
  if(WIN32 AND NOT target IN_LIST VELMAR_WINDOWS_TESTS)
    return()
  endif()
  # Listing the cases of a program under wine on a busy machine can take longer than the default 5 s.
  set(lock "")
  if(ARG_RESOURCE_LOCK)
    set(lock PROPERTIES RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_PREFIX "${ARG_PREFIX}"
    ${lock})
  # The environment is applied by a script that runs after discovery: gtest_discover_tests of this
  # CMake version splits a list-valued property into separate arguments and keeps only its first entry.
  if(ARG_ENV)
    set(env_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake)
    file(GENERATE OUTPUT ${env_script} CONTENT
      "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${ARG_ENV}]==])\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_script})
  endif()
endfunction()
