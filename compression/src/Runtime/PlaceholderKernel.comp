#version 460
#extension GL_GOOGLE_include_directive : require
// The placeholder for every kernel id that the table reserves but no program dispatches: a valid program
// with the layout of every kernel (the constant block and the id's BINDING_COUNT storage buffers, 1 to
// 11) that does nothing.

layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

#include "Runtime/KernixCommon.glsl"

#ifndef BINDING_COUNT
#error BINDING_COUNT must be defined
#endif

#define DECLARE_BINDING(j) layout(set = 1, binding = j, std430) buffer Binding##j { uint words[]; } binding##j;
// Touched in a branch no dispatch takes, so that the binding stays declared in the SPIR-V (the group
// index reads the constant block).
#define TOUCH_BINDING(j) binding##j.words[0] = 0u;

#if BINDING_COUNT > 0
DECLARE_BINDING(0)
#endif
#if BINDING_COUNT > 1
DECLARE_BINDING(1)
#endif
#if BINDING_COUNT > 2
DECLARE_BINDING(2)
#endif
#if BINDING_COUNT > 3
DECLARE_BINDING(3)
#endif
#if BINDING_COUNT > 4
DECLARE_BINDING(4)
#endif
#if BINDING_COUNT > 5
DECLARE_BINDING(5)
#endif
#if BINDING_COUNT > 6
DECLARE_BINDING(6)
#endif
#if BINDING_COUNT > 7
DECLARE_BINDING(7)
#endif
#if BINDING_COUNT > 8
DECLARE_BINDING(8)
#endif
#if BINDING_COUNT > 9
DECLARE_BINDING(9)
#endif
#if BINDING_COUNT > 10
DECLARE_BINDING(10)
#endif
#if BINDING_COUNT > 11
#error at most 11 bindings
#endif

void main()
{
    if (KXGroupIndex() == 0xFFFFFFFFu) {
#if BINDING_COUNT > 0
        TOUCH_BINDING(0)
#endif
#if BINDING_COUNT > 1
        TOUCH_BINDING(1)
#endif
#if BINDING_COUNT > 2
        TOUCH_BINDING(2)
#endif
#if BINDING_COUNT > 3
        TOUCH_BINDING(3)
#endif
#if BINDING_COUNT > 4
        TOUCH_BINDING(4)
#endif
#if BINDING_COUNT > 5
        TOUCH_BINDING(5)
#endif
#if BINDING_COUNT > 6
        TOUCH_BINDING(6)
#endif
#if BINDING_COUNT > 7
        TOUCH_BINDING(7)
#endif
#if BINDING_COUNT > 8
        TOUCH_BINDING(8)
#endif
#if BINDING_COUNT > 9
        TOUCH_BINDING(9)
#endif
#if BINDING_COUNT > 10
        TOUCH_BINDING(10)
#endif
    }
}
