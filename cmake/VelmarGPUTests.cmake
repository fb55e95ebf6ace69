# GPU tests on lavapipe with the Khronos validation layer.
#
# velmar_add_gpu_test(<target> SOURCES ... [LIBS ...] [ENV ...] [SYNC_VALIDATION] [D3D12])
#   velmar_add_test with the environment of a GPU test: lavapipe as the only driver, XDG_RUNTIME_DIR,
#   the validation layer, and VK_LAYER_SETTINGS_PATH naming the repository's layer settings (with
#   SYNC_VALIDATION the variant that also enables synchronization validation; its test names then start
#   with "Sync."), and LeakSanitizer told
#   to ignore what the driver and layers keep. The executable links `velmar_vulkan_test_support`
#   (testsupport/VulkanTesting):
#   - VulkanTesting/VulkanValidationLog.h: derive GPU fixtures from
#     `Velmar::RHI::Tests::VulkanValidatedTest`, whose SetUp sends the layer's errors and warnings to a
#     log file of the test and whose TearDown fails the test when that log is not empty;
#   - VulkanTesting/VulkanHarness.h: the standalone and host-core harnesses and the
#     `VulkanRuntimeTest` fixture that runs a test on both;
#   - VulkanTesting/VulkanComputeHarness.h: GPU programs straight on Vulkan, without the RHI.
#   With D3D12 (native Direct3D 12 tests on libvkd3d) it links `velmar_d3d12_test_support` instead, whose
#   library copy has the Direct3D 12 backend (D3D12Testing/D3D12HostCore.h); the validation log is the same.
#
# No test may skip for want of a device: a test that cannot create its device fails.

set(VELMAR_LAVAPIPE_ICD /usr/share/vulkan/icd.d/lvp_icd.x86_64.json)
set(VELMAR_VK_LAYER_SETTINGS ${PROJECT_SOURCE_DIR}/testsupport/VulkanTesting/vk_layer_settings.txt)
set(VELMAR_VK_LAYER_SETTINGS_SYNC ${PROJECT_SOURCE_DIR}/testsupport/VulkanTesting/vk_layer_settings_sync.txt)
set(VELMAR_LSAN_VULKAN_SUPPRESSIONS ${PROJECT_SOURCE_DIR}/testsupport/VulkanTesting/lsan_vulkan.supp)

function(velmar_add_gpu_test target)
  if(NOT VELMAR_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "SYNC_VALIDATION;D3D12" "" "SOURCES;LIBS;ENV" ${ARGN})
  set(support velmar_vulkan_test_support)
  if(ARG_D3D12)
    set(support velmar_d3d12_test_support)
  endif()

  set(settings ${VELMAR_VK_LAYER_SETTINGS})
  set(prefix "")
  if(ARG_SYNC_VALIDATION)
    set(settings ${VELMAR_VK_LAYER_SETTINGS_SYNC})
    set(prefix "Sync.")
  endif()
  set(runtime_dir ${CMAKE_BINARY_DIR}/xdg-runtime)
  file(MAKE_DIRECTORY ${runtime_dir})
  file(CHMOD ${runtime_dir} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

  velmar_add_test(${target}
    SOURCES ${ARG_SOURCES}
    LIBS ${ARG_LIBS} ${support}
    PREFIX "${prefix}"
    ENV
      VK_DRIVER_FILES=${VELMAR_LAVAPIPE_ICD}
      XDG_RUNTIME_DIR=${runtime_dir}
      VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation
      VK_LAYER_SETTINGS_PATH=${settings}
      LSAN_OPTIONS=suppressions=${VELMAR_LSAN_VULKAN_SUPPRESSIONS}
      VELMAR_VK_VALIDATION_LOG_DIR=${CMAKE_CURRENT_BINARY_DIR}/validation-logs/${target}
      ${ARG_ENV})
endfunction()
