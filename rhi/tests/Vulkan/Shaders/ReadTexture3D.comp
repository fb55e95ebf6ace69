#version 450
// Copies the bits of a single-channel float 3D texture into a buffer, x fastest.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

layout(set = 0, binding = 0) uniform texture3D volume;
layout(set = 0, binding = 1) uniform sampler pointSampler;
layout(set = 0, binding = 2) writeonly buffer Texels { uint values[]; } texels;

void main()
{
    ivec3 size = textureSize(sampler3D(volume, pointSampler), 0);
    ivec3 p = ivec3(gl_GlobalInvocationID);
    if (all(lessThan(p, size))) {
        texels.values[(p.z * size.y + p.y) * size.x + p.x] =
            floatBitsToUint(texelFetch(sampler3D(volume, pointSampler), p, 0).r);
    }
}
