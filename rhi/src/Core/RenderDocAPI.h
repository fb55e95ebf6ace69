/*
 * Declares the function-pointer table of RenderDoc's in-application API and the type of the
 * function that hands it out. RenderDocCapture.cpp calls that function with API_VERSION_1_6_0,
 * takes the returned pointer as an API_1_6_0, and calls only StartFrameCapture, SetCaptureTitle,
 * IsFrameCapturing and EndFrameCapture through it.
 */
#pragma once

#include <cstdint>

// RenderDoc's in-application API, version 1.6.0, as the library's own declaration of the
// function table that RENDERDOC_GetAPI fills. Only the capture entries are called; the others keep
// the table's layout.
namespace Velmar::RHI::RenderDoc {

inline constexpr int API_VERSION_1_6_0 = 10600;

using GetAPIVersionFn = void (*)(int* major, int* minor, int* patch);
using SetCaptureOptionU32Fn = int (*)(int option, uint32_t value);
using SetCaptureOptionF32Fn = int (*)(int option, float value);
using GetCaptureOptionU32Fn = uint32_t (*)(int option);
using GetCaptureOptionF32Fn = float (*)(int option);
using SetKeysFn = void (*)(int* keys, int count);
using GetOverlayBitsFn = uint32_t (*)();
using MaskOverlayBitsFn = void (*)(uint32_t andMask, uint32_t orMask);
using VoidFn = void (*)();
using SetCaptureFilePathTemplateFn = void (*)(const char* pathTemplate);
using GetCaptureFilePathTemplateFn = const char* (*)();
using GetNumCapturesFn = uint32_t (*)();
using GetCaptureFn = uint32_t (*)(uint32_t index, char* fileName, uint32_t* pathLength, uint64_t* timestamp);
using IsTargetControlConnectedFn = uint32_t (*)();
using LaunchReplayUIFn = uint32_t (*)(uint32_t connectTargetControl, const char* commandLine);
using DeviceWindowFn = void (*)(void* device, void* window);
using IsFrameCapturingFn = uint32_t (*)();
using EndFrameCaptureFn = uint32_t (*)(void* device, void* window);
using TriggerMultiFrameCaptureFn = void (*)(uint32_t frames);
using SetCaptureFileCommentsFn = void (*)(const char* filePath, const char* comments);
using ShowReplayUIFn = uint32_t (*)();
using SetCaptureTitleFn = void (*)(const char* title);

// The library's table is read by position, so members must keep exactly this order and count.
// Inserting, removing or reordering one would make every later call land on the wrong function.
struct API_1_6_0 {
    GetAPIVersionFn GetAPIVersion;
    SetCaptureOptionU32Fn SetCaptureOptionU32;
    SetCaptureOptionF32Fn SetCaptureOptionF32;
    GetCaptureOptionU32Fn GetCaptureOptionU32;
    GetCaptureOptionF32Fn GetCaptureOptionF32;
    SetKeysFn SetFocusToggleKeys;
    SetKeysFn SetCaptureKeys;
    GetOverlayBitsFn GetOverlayBits;
    MaskOverlayBitsFn MaskOverlayBits;
    VoidFn RemoveHooks;
    VoidFn UnloadCrashHandler;
    SetCaptureFilePathTemplateFn SetCaptureFilePathTemplate;
    GetCaptureFilePathTemplateFn GetCaptureFilePathTemplate;
    GetNumCapturesFn GetNumCaptures;
    GetCaptureFn GetCapture;
    VoidFn TriggerCapture;
    IsTargetControlConnectedFn IsTargetControlConnected;
    LaunchReplayUIFn LaunchReplayUI;
    DeviceWindowFn SetActiveWindow;
    DeviceWindowFn StartFrameCapture;
    IsFrameCapturingFn IsFrameCapturing;
    EndFrameCaptureFn EndFrameCapture;
    TriggerMultiFrameCaptureFn TriggerMultiFrameCapture;
    SetCaptureFileCommentsFn SetCaptureFileComments;
    EndFrameCaptureFn DiscardFrameCapture;
    ShowReplayUIFn ShowReplayUI;
    SetCaptureTitleFn SetCaptureTitle;
};
// Every member is a plain function pointer, so the size counts the entries. An added or dropped
// entry fails the build instead of shifting the calls made through the table.
static_assert(sizeof(API_1_6_0) == 27 * sizeof(void*), "RenderDoc 1.6.0 table has 27 entries");

using GetAPIFn = int (*)(int version, void** outAPIPointers);

} // namespace Velmar::RHI::RenderDoc
