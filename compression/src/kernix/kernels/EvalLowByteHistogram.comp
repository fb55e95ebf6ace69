#version 460
#extension GL_GOOGLE_include_directive : require
// Counts the low bytes of the block exponents of each parameter set.
// Stand-in with the kernel's bindings until its program is written.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "KernixCommon.glsl"

layout(set = 1, binding = 0, std430) buffer Binding0 { uint words[]; } binding0;
layout(set = 1, binding = 1, std430) buffer Binding1 { uint words[]; } binding1;

void main()
{
    // Touches every binding so that each stays declared in the SPIR-V; never true for a real dispatch.
    if (gl_WorkGroupID.x == 0xFFFFFFFFu) {
        binding0.words[0] = 0u;
        binding1.words[0] = 0u;
    }
}
