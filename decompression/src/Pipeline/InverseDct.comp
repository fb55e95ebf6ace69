#version 460
#extension GL_GOOGLE_include_directive : require
// One invocation per channel block, 64 blocks per group: dequantises the coded coefficients with a
// per-channel table of steps and the channel's magnitude curve, runs the separable 3D inverse DCT,
// maps the result to the channel's range and writes the voxels and the block maximum code. The
// arithmetic of every value is that of a group of 8 x 8 invocations per block (same operations in the
// same order); only its distribution over invocations differs, which on CPU devices saves the
// barriers, the shared transposes and the per-coefficient square roots and powers. There, a read at an
// index that differs between invocations costs one memory access per invocation, so the coefficient
// order and the block's steps are copied once into private memory and read at shared indices.

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

#include "InverseDctBindings.glsl"

const uint CHANNELS = 8u;        // a frame has at most eight channels
const uint RADII = 148u;         // x^2 + y^2 + z^2 for x, y, z in 0..7
const uint LARGEST_MAGNITUDE = 256u;
// step = (P1 / sqrt 192 x R + P2)^P3 by R^2, per channel.
shared float stepTable[CHANNELS * RADII];

const uint DCT_PARAMETERS_COUNT = 9u;
const float INV_SQRT_192 = 0.0721687824;
const float LOG2_10000 = 13.2877121;
const float CODE_SCALE = 2029.71948;
const float CODE_STEP = 0.000492678897;

// out_n = in_0 / sqrt 8 + 1/2 sum_k in_k cos((2n + 1) k pi / 16)
const float C1 = 0.49039264, C2 = 0.46193977, C3 = 0.41573481, C4 = 0.35355339;
const float C5 = 0.27778512, C6 = 0.19134172, C7 = 0.09754516;

void InverseDct8(inout float v[8])
{
    float e0 = C4 * (v[0] + v[4]);
    float e1 = C4 * (v[0] - v[4]);
    float e2 = C6 * v[2] - C2 * v[6];
    float e3 = C2 * v[2] + C6 * v[6];
    float a0 = e0 + e3, a3 = e0 - e3, a1 = e1 + e2, a2 = e1 - e2;
    float b0 = C1 * v[1] + C3 * v[3] + C5 * v[5] + C7 * v[7];
    float b1 = C3 * v[1] - C7 * v[3] - C1 * v[5] - C5 * v[7];
    float b2 = C5 * v[1] - C1 * v[3] + C7 * v[5] + C3 * v[7];
    float b3 = C7 * v[1] - C5 * v[3] + C3 * v[5] - C1 * v[7];
    v[0] = a0 + b0;
    v[7] = a0 - b0;
    v[1] = a1 + b1;
    v[6] = a1 - b1;
    v[2] = a2 + b2;
    v[5] = a2 - b2;
    v[3] = a3 + b3;
    v[4] = a3 - b3;
}

uint MaximumCode(float m)
{
    float code = ceil((log2(m + 0.0001) + LOG2_10000) * CODE_SCALE);
    return uint(clamp(code, 0.0, 65534.0));
}

void main()
{
    // The coefficient order is the same for every block. Read here, at the top and at constant
    // indices, the reads are uniform (one per group of invocations on CPU devices, not one per
    // invocation); the loops below then index the private copy with values uniform across blocks.
    uint order[512];
#define ORDER(n) order[(n)] = inverseOrder[(n)] & 511u; order[(n) + 1u] = inverseOrder[(n) + 1u] & 511u;
#define ORDER8(n) ORDER(n) ORDER((n) + 2u) ORDER((n) + 4u) ORDER((n) + 6u)
#define ORDER64(n) ORDER8(n) ORDER8((n) + 8u) ORDER8((n) + 16u) ORDER8((n) + 24u) \
                   ORDER8((n) + 32u) ORDER8((n) + 40u) ORDER8((n) + 48u) ORDER8((n) + 56u)
    ORDER64(0u) ORDER64(64u) ORDER64(128u) ORDER64(192u) ORDER64(256u) ORDER64(320u) ORDER64(384u) ORDER64(448u)

    uint parameterCount = uint(channelParameters.length());
    uint channels = min(parameterCount / DCT_PARAMETERS_COUNT, CHANNELS);
    for (uint e = gl_LocalInvocationIndex; e < channels * RADII; e += gl_WorkGroupSize.x) {
        uint base = DCT_PARAMETERS_COUNT * (e / RADII);
        float radius = sqrt(float(e % RADII));
        stepTable[e] = exp2(channelParameters[base + 3u] *
                            log2(channelParameters[base + 1u] * INV_SQRT_192 * radius + channelParameters[base + 2u]));
    }
    barrier();

    uint b = dct.chunkStart + gl_GlobalInvocationID.x;
    if (b >= dct.channelBlocksCount) {
        return;
    }
    uint dataBase = outputs.perChannelBlockDataOffset + 512u * b;
    uint dataSize = uint(imageSize(decompressionPerChannelBlockData));
    uint info = outputs.perChannelBlockInfoOffset + b;
    bool infoInside = info < uint(perChannelBlockInfo.length());

    // A block without a known channel, or outside the buffers, decodes to zeros.
    uint channel = 2u * b < uint(channelBlockDecodeInfo.length()) ? (channelBlockDecodeInfo[2u * b] >> 24u) & 15u : 15u;
    uint parameterBase = DCT_PARAMETERS_COUNT * channel;
    bool usable = channel < CHANNELS && parameterBase + DCT_PARAMETERS_COUNT <= parameterCount && infoInside && dataBase < dataSize &&
                  dataSize - dataBase >= 512u;
    if (!usable) {
        for (uint e = 0u; e < 512u; ++e) {
            if (dataBase + e < dataSize) {
                imageStore(decompressionPerChannelBlockData, int(dataBase + e), vec4(0.0));
            }
        }
        if (infoInside) {
            perChannelBlockInfo[info] = 0u;
        }
        return;
    }

    float p4 = channelParameters[parameterBase + 4u];
    float p5 = channelParameters[parameterBase + 5u];
    float p7 = channelParameters[parameterBase + 7u];
    float p8 = channelParameters[parameterBase + 8u];
    float scale = max(exp2(float(perChannelBlockInfo[info]) * CODE_STEP - LOG2_10000) - 0.0001, 0.000001);
    uint steps = RADII * channel;

    // This block's 148 steps, so that the 512 reads below use an index uniform across blocks.
    float blockSteps[RADII];
    for (uint r = 0u; r < RADII; ++r) {
        blockSteps[r] = stepTable[steps + r];
    }

    // Natural index n = x + 8i + 64y, as the three passes of an 8 x 8 group see it.
    float grid[512];
    float line[8];
    for (uint y = 0u; y < 8u; ++y) {
        for (uint x = 0u; x < 8u; ++x) {
            for (uint i = 0u; i < 8u; ++i) {
                uint n = x + 8u * i + 64u * y;
                float q = imageLoad(decompressionPerChannelBlockData, int(dataBase + order[n])).r;
                float step = blockSteps[x * x + i * i + y * y];
                // ln(1 - P4 |q| / 127) / ln(1 - P4): computing it costs less than a read at an index that
                // differs between blocks.
                float magnitude = log2(1.0 - p4 * float(min(uint(abs(q)), LARGEST_MAGNITUDE)) / 127.0) / log2(1.0 - p4);
                line[i] = q == 0.0 ? 0.0 : scale * step * magnitude * sign(q);
            }
            InverseDct8(line);
            for (uint j = 0u; j < 8u; ++j) {
                grid[x + 8u * j + 64u * y] = line[j];
            }
        }
    }
    for (uint y = 0u; y < 8u; ++y) {
        for (uint x = 0u; x < 8u; ++x) {
            for (uint j = 0u; j < 8u; ++j) {
                line[j] = grid[64u * y + 8u * x + j];
            }
            InverseDct8(line);
            for (uint j = 0u; j < 8u; ++j) {
                grid[64u * y + 8u * x + j] = line[j];
            }
        }
    }

    bool isUnsigned = floatBitsToUint(p7) == 0u; // +0.0 only
    float largestT = -1.0;
    float largestMagnitude = 0.0;
    for (uint y = 0u; y < 8u; ++y) {
        for (uint x = 0u; x < 8u; ++x) {
            for (uint j = 0u; j < 8u; ++j) {
                line[j] = grid[8u * y + x + 64u * j];
            }
            InverseDct8(line);
            for (uint j = 0u; j < 8u; ++j) {
                float v = line[j];
                float t;
                float value;
                if (isUnsigned) {
                    t = v > 0.0 ? clamp(exp2(log2(v) / p5), 0.0, 1.0) : 0.0;
                    value = t * p8;
                } else {
                    t = clamp(v, -1.0, 1.0);
                    value = (t + 1.0) * p8 - p8;
                }
                imageStore(decompressionPerChannelBlockData, int(dataBase + 8u * y + x + 64u * j), vec4(value));
                largestT = max(largestT, t);
                largestMagnitude = max(largestMagnitude, abs(t));
            }
        }
    }
    // The formula needs a positive logarithm argument; only where it has none (largest value at or
    // below -0.0001) is the block measured by its largest magnitude instead.
    perChannelBlockInfo[info] = largestT + 0.0001 > 0.0 ? MaximumCode(largestT) : MaximumCode(largestMagnitude);
}
