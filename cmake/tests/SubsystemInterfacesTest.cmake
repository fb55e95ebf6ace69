# The subsystem boundary check (cmake/VelmarInterfaces.cmake) on a project of two subsystems: alpha, and
# beta, which depends on it. Each case adds a few lines to the project and says whether the configure
# (and, for the cases that build, the build) must pass, and what the refusal must name.
#
#   cmake -DVELMAR_CMAKE_DIR=<repo>/cmake -DWORK_DIR=<dir> -DGENERATOR=<generator> -DCXX_COMPILER=<c++>
#         -P SubsystemInterfacesTest.cmake

cmake_minimum_required(VERSION 3.25)

foreach(required VELMAR_CMAKE_DIR WORK_DIR GENERATOR CXX_COMPILER)
  if(NOT ${required})
    message(FATAL_ERROR "${required} is required")
  endif()
endforeach()

set(project ${WORK_DIR}/project)
file(REMOVE_RECURSE ${WORK_DIR})

file(WRITE ${project}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(Boundaries LANGUAGES CXX)
list(APPEND CMAKE_MODULE_PATH ${VELMAR_CMAKE_DIR})
include(Velmar)
include(VelmarInterfaces)
add_subdirectory(alpha)
add_subdirectory(beta)
add_subdirectory(shared)
include(\${CMAKE_SOURCE_DIR}/case.cmake)
velmar_link_subsystem_internals()
velmar_check_subsystem_interfaces()
")
file(WRITE ${project}/alpha/CMakeLists.txt "velmar_add_subsystem(alpha SOURCES src/Alpha.cpp)\nadd_subdirectory(tests)\n")
file(WRITE ${project}/alpha/interface/Alpha.h "#pragma once\nint Alpha();\n")
file(WRITE ${project}/alpha/testinterface/AlphaTesting.h "#pragma once\nint AlphaForTests();\n")
file(WRITE ${project}/alpha/src/AlphaPrivate.h "#pragma once\ninline int AlphaPrivate() { return 1; }\n")
file(WRITE ${project}/alpha/src/Alpha.cpp "#include \"Alpha.h\"
#include \"AlphaPrivate.h\"
#include \"AlphaTesting.h\"
int Alpha() { return AlphaPrivate(); }
int AlphaForTests() { return 2; }
")
# The subsystem's own test sees its src/ without asking.
file(WRITE ${project}/alpha/tests/CMakeLists.txt "add_executable(alpha_tests AlphaTests.cpp)\ntarget_link_libraries(alpha_tests PRIVATE alpha)\n")
file(WRITE ${project}/alpha/tests/AlphaTests.cpp "#include \"AlphaPrivate.h\"\nint main() { return AlphaPrivate() == 1 ? 0 : 1; }\n")

file(WRITE ${project}/beta/CMakeLists.txt "velmar_add_subsystem(beta SOURCES src/Beta.cpp DEPS alpha)\nadd_subdirectory(tests)\n")
file(WRITE ${project}/beta/src/Beta.cpp "#include \"Alpha.h\"
#ifdef BETA_REACHES_ACROSS
#include \"AlphaPrivate.h\"
#endif
int Beta() { return Alpha() + 1; }
")
# Another subsystem's test may use its test interface.
file(WRITE ${project}/beta/tests/CMakeLists.txt "add_executable(beta_tests BetaTests.cpp)\ntarget_link_libraries(beta_tests PRIVATE beta alpha_test_interface)\n")
file(WRITE ${project}/beta/tests/BetaTests.cpp "#include \"AlphaTesting.h\"\nint main() { return AlphaForTests() == 2 ? 0 : 1; }\n")
file(WRITE ${project}/shared/CMakeLists.txt "add_library(shared_support INTERFACE)\n")

# name | lines added to the project | expected: BUILD (configure and build pass), FAIL_CONFIGURE or
# FAIL_BUILD | text the refusal must contain
set(cases
  "Clean|set(unused 0)|BUILD|"
  "IncludeFolderOfAnotherSubsystem|target_include_directories(beta PRIVATE \${CMAKE_SOURCE_DIR}/alpha/src)|FAIL_CONFIGURE|beta (beta) has ${project}/alpha/src on its include path, which is private to alpha"
  "SubfolderOfAnotherSubsystemsSources|target_include_directories(beta_tests PRIVATE \${CMAKE_SOURCE_DIR}/alpha/src/Detail)|FAIL_CONFIGURE|beta_tests (beta/tests) has ${project}/alpha/src/Detail on its include path"
  "InternalsOfAnotherSubsystem|target_link_libraries(beta PRIVATE alpha_internals)|FAIL_CONFIGURE|beta (beta) links alpha_internals"
  "InternalsThroughAnInterfaceLibrary|target_link_libraries(shared_support INTERFACE alpha_internals)\ntarget_link_libraries(beta_tests PRIVATE shared_support)|FAIL_CONFIGURE|beta_tests (beta/tests) links alpha_internals"
  "TestInterfaceInLibraryCode|target_link_libraries(beta PRIVATE alpha_test_interface)|FAIL_CONFIGURE|beta (beta) is not test code but links alpha_test_interface"
  "TestBuildOfAnotherSubsystemsSources|add_library(alpha_copy STATIC alpha/src/Alpha.cpp)\ntarget_link_libraries(alpha_copy PRIVATE alpha_internals)|BUILD|"
  "PrivateHeaderIncludedAcross|target_compile_definitions(beta PRIVATE BETA_REACHES_ACROSS)|FAIL_BUILD|AlphaPrivate.h"
)

# One build folder for every case: the compiler is looked up once, and each configure reads the
# lines of its case.
set(build ${WORK_DIR}/build)
set(failures "")
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 lines)
  list(GET fields 2 expected)
  list(LENGTH fields count)
  set(needle "")
  if(count GREATER 3)
    list(GET fields 3 needle)
  endif()
  file(WRITE ${project}/case.cmake "${lines}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${build} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
                  RESULT_VARIABLE configured OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(outcome "")
  if(expected STREQUAL "FAIL_CONFIGURE")
    if(configured EQUAL 0)
      set(outcome "the configure passed")
    endif()
  elseif(NOT configured EQUAL 0)
    set(outcome "the configure failed")
  elseif(expected MATCHES "BUILD")
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} RESULT_VARIABLE built OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(expected STREQUAL "BUILD" AND NOT built EQUAL 0)
      set(outcome "the build failed")
    elseif(expected STREQUAL "FAIL_BUILD" AND built EQUAL 0)
      set(outcome "the build passed")
    endif()
  endif()
  if(outcome STREQUAL "" AND needle)
    string(FIND "${output}" "${needle}" at)
    if(at EQUAL -1)
      set(outcome "the refusal does not name \"${needle}\"")
    endif()
  endif()
  if(outcome STREQUAL "")
    message(STATUS "${name}: ${expected} as expected")
  else()
    message(STATUS "${name}: expected ${expected}, but ${outcome}:\n${output}")
    list(APPEND failures ${name})
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "Cases that went wrong: ${failures}")
endif()
