#pragma once

// The backend never links the Vulkan loader: every command is reached through a pointer.
#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan_core.h>
