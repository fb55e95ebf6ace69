#version 450
// dst[i] = src[i] * multiplier + addend for the first count elements.
layout(local_size_x = 64) in;

layout(set = 0, binding = 0) uniform Params {
    uint multiplier;
    uint addend;
    uint count;
} params;
layout(set = 1, binding = 0) readonly buffer Source { uint values[]; } src;
layout(set = 1, binding = 1) writeonly buffer Destination { uint values[]; } dst;

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i < params.count) {
        dst.values[i] = src.values[i] * params.multiplier + params.addend;
    }
}
