# Windows cross-build stand-in for CMake's FindVulkan: the host's Vulkan headers only. The Windows
# programs never link a Vulkan loader; the library loads "vulkan-1.dll" at run time.
if(NOT TARGET Vulkan::Headers)
  add_library(Vulkan::Headers INTERFACE IMPORTED)
  set_target_properties(Vulkan::Headers PROPERTIES INTERFACE_LINK_LIBRARIES velmar_cross_vulkan_headers)
endif()
if(NOT TARGET Vulkan::Vulkan)
  add_library(Vulkan::Vulkan INTERFACE IMPORTED)
  set_target_properties(Vulkan::Vulkan PROPERTIES INTERFACE_LINK_LIBRARIES Vulkan::Headers)
endif()
set(Vulkan_FOUND TRUE)
set(Vulkan_INCLUDE_DIRS ${VELMAR_CROSS_INCLUDE_DIR})
