#version 450
// Copies a 2D texture's texels, packed as RGBA8, into a buffer row by row.
layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0) uniform texture2D image;
layout(set = 0, binding = 1) uniform sampler pointSampler;
layout(set = 0, binding = 2) writeonly buffer Texels { uint values[]; } texels;

void main()
{
    ivec2 size = textureSize(sampler2D(image, pointSampler), 0);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x < size.x && p.y < size.y) {
        texels.values[p.y * size.x + p.x] = packUnorm4x8(texelFetch(sampler2D(image, pointSampler), p, 0));
    }
}
