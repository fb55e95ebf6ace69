// Shared by the compression kernels: the constant words, the group index and thread positions, index
// clamps, masked shifts, the power helper, the 8-point DCT butterflies and the block exponent code.
// Include it after the layout that fixes the thread-group size.
//
// Float constants are written as their bit patterns, so that every kernel and the CPU references use the
// same float32 values (as macros: glslang folds no bit cast in a constant). Arithmetic whose rounding the
// references reproduce is `precise`: the compiler may not contract a multiply and an add into one fused
// operation there.
//
// Every kernel binds its constant buffer at set 0, binding 0 and its tensors at set 1, bindings 0 to n - 1.
// The constant buffer holds the dispatch's uniform words; the last of them is the group offset, which the
// kernel adds to its group index first, so that a grid larger than one dispatch allows can be recorded as
// several dispatches.
#ifndef KERNIX_COMMON_GLSL
#define KERNIX_COMMON_GLSL

#include "KernelWords.glsl"   // generated from KernelList.txt: KERNEL_WORDS, this kernel's uniform words
#include "KernelRecords.glsl" // generated from KernelList.txt: the records the host shares

// The dispatch's uniform words by the names the kernel list gives them, then the group offset. std140
// places scalar members 4 bytes apart, as the host writes them.
layout(set = 0, binding = 0, std140) uniform KXConstants {
    KERNEL_WORDS
    uint groupOffset;
} kx;

// The linear group index: the dispatch's group plus the group offset.
uint KXGroupIndex()
{
    return gl_WorkGroupID.x + kx.groupOffset;
}

// The thread's position in a grid whose last shape entries, innermost first, are `extents`, covered by
// groups of gl_WorkGroupSize: the group index is read as a mixed-radix number, the innermost tile fastest
// (the inverse of how the host counts the groups). `outer` receives what remains: the index over the
// leading shape entries, outermost first. A position at or beyond `extents` (or an `outer` beyond the
// leading entries) lies outside the grid; the caller tests it.
uvec3 KXThreadPosition(uint g, uvec3 extents, out uint outer)
{
    uvec3 tiles = (extents + gl_WorkGroupSize - 1u) / gl_WorkGroupSize;
    uvec3 tile;
    tile.x = g % tiles.x;
    g /= tiles.x;
    tile.y = g % tiles.y;
    g /= tiles.y;
    tile.z = g % tiles.z;
    outer = g / tiles.z;
    return tile * gl_WorkGroupSize + gl_LocalInvocationID;
}

// An index into a tensor dimension of `extent` elements, clamped into [0, extent - 1].
uint KXClampIndex(int index, uint extent)
{
    return uint(clamp(index, 0, max(int(extent) - 1, 0)));
}

uint KXClampIndex(uint index, uint extent)
{
    return min(index, max(extent, 1u) - 1u);
}

// A flat index, such as the parameter index 9 x channel + k, clamped as a whole into [0, count - 1].
uint KXClampFlat(int index, uint count)
{
    return KXClampIndex(index, count);
}

// Shifts whose count is taken modulo 32, as on the host: GLSL leaves counts of 32 and more undefined.
uint KXShl(uint value, uint count)
{
    return value << (count & 31u);
}

uint KXShr(uint value, uint count)
{
    return value >> (count & 31u);
}

int KXShl(int value, uint count)
{
    return int(uint(value) << (count & 31u));
}

// Arithmetic (sign-extending) shift.
int KXSar(int value, uint count)
{
    return value >> int(count & 31u);
}

// x^y as 2^(y log2 x); 0 for x = 0 and y > 0, where log2 is undefined. A negative base, or 0 with y <= 0,
// lies outside every caller's parameters: it gives 0 too instead of taking the logarithm of a
// non-positive value, so that no NaN or infinity reaches a result.
float KXPow(float x, float y)
{
    if (!(x > 0.0)) {
        return 0.0;
    }
    return exp2(y * log2(x));
}

// 1 / (8 sqrt(3)): the normalised radius of a coefficient is its radial frequency times this.
#define KX_RADIUS_SCALE uintBitsToFloat(0x3D93CD3Au) // 0.072168782

// The radial frequency sqrt(u^2 + v^2 + w^2) of coefficient (u, v, w), from the integer sum of squares.
float KXRadialFrequency(uint u, uint v, uint w)
{
    return sqrt(float(u * u + v * v + w * w));
}

// Orthonormal 8-point DCT-II, X[u] = c(u) sum_t x[t] cos((2t + 1) u pi / 16), c(0) = sqrt(1/8), else 1/2.
#define KX_DCT_C4 uintBitsToFloat(0x3F3504F3u)      // 0.70710677
#define KX_DCT_C6 uintBitsToFloat(0x3EC3EF15u)      // 0.38268343
#define KX_DCT_NEG_C2_MINUS_C6 uintBitsToFloat(0xBF0A8BD4u) // -0.5411961
#define KX_DCT_C2_PLUS_C6 uintBitsToFloat(0x3FA73D74u)     // 1.3065629

void KXForwardDct8(inout float x[8])
{
    // Output scales S[0..7]: 0.35355338, 0.2548978, 0.27059805, 0.30067244, 0.35355338, 0.4499881,
    // 0.65328145, 1.2814577.
    const float scale[8] = float[8](uintBitsToFloat(0x3EB504F3u), uintBitsToFloat(0x3E8281F7u),
                                    uintBitsToFloat(0x3E8A8BD4u), uintBitsToFloat(0x3E99F1BDu),
                                    uintBitsToFloat(0x3EB504F3u), uintBitsToFloat(0x3EE664D7u),
                                    uintBitsToFloat(0x3F273D74u), uintBitsToFloat(0x3FA406CEu));
    precise float s07 = x[0] + x[7];
    precise float s16 = x[1] + x[6];
    precise float s25 = x[2] + x[5];
    precise float s34 = x[3] + x[4];
    precise float d07 = x[0] - x[7];
    precise float d16 = x[1] - x[6];
    precise float d25 = x[2] - x[5];
    precise float d34 = x[3] - x[4];

    precise float h0 = s07 + s34;
    precise float h1 = s16 + s25;
    precise float h2 = s16 - s25;
    precise float h3 = s07 - s34;

    precise float X0 = h0 + h1;
    precise float X4 = h0 - h1;
    precise float z1 = (h2 + h3) * KX_DCT_C4;
    precise float X2 = h3 + z1;
    precise float X6 = h3 - z1;

    precise float o0 = d34 + d25;
    precise float o1 = d25 + d16;
    precise float o2 = d16 + d07;
    precise float z5 = (o0 - o2) * KX_DCT_C6;
    // 0.5411961 x o0 + z5, with the constant held negated: the same float either way, since negation is exact.
    precise float z2 = -(KX_DCT_NEG_C2_MINUS_C6 * o0 - z5);
    precise float z4 = KX_DCT_C2_PLUS_C6 * o2 + z5;
    precise float z3 = o1 * KX_DCT_C4;
    precise float z11 = d07 + z3;
    precise float z13 = d07 - z3;

    precise float X5 = z13 + z2;
    precise float X3 = z13 - z2;
    precise float X1 = z11 + z4;
    precise float X7 = z11 - z4;

    x[0] = X0 * scale[0];
    x[1] = X1 * scale[1];
    x[2] = X2 * scale[2];
    x[3] = X3 * scale[3];
    x[4] = X4 * scale[4];
    x[5] = X5 * scale[5];
    x[6] = X6 * scale[6];
    x[7] = X7 * scale[7];
}

// Orthonormal 8-point DCT-III (the inverse of KXForwardDct8), x[t] = sum_u c(u) X[u] cos((2t + 1) u pi / 16).
#define KX_IDCT_A1 uintBitsToFloat(0x407B14BEu)   // 3.923141
#define KX_IDCT_A2 uintBitsToFloat(0x406C835Eu)   // 3.695518
#define KX_IDCT_A3 uintBitsToFloat(0x4054DB31u)   // 3.3258784
#define KX_IDCT_A5 uintBitsToFloat(0x400E39DAu)   // 2.222281
#define KX_IDCT_A6 uintBitsToFloat(0x3FC3EF15u)   // 1.5307337
#define KX_IDCT_A7 uintBitsToFloat(0x3F47C5C2u)   // 0.7803613
#define KX_IDCT_SQRT2 uintBitsToFloat(0x3FB504F3u) // 1.4142135
#define KX_IDCT_Z uintBitsToFloat(0x3E43EF15u)    // 0.19134171
#define KX_IDCT_F53 uintBitsToFloat(0x3F273D74u)  // 0.65328145
#define KX_IDCT_F17 uintBitsToFloat(0x3E8A8BD4u)  // 0.27059805
#define KX_IDCT_O2 uintBitsToFloat(0x3EB504F3u)   // 0.35355338
#define KX_IDCT_T uintBitsToFloat(0x3F3504F3u)    // 0.70710677

void KXInverseDct8(inout float X[8])
{
    precise float a1 = X[1] * KX_IDCT_A1;
    precise float a2 = X[2] * KX_IDCT_A2;
    precise float a3 = X[3] * KX_IDCT_A3;
    precise float a5 = X[5] * KX_IDCT_A5;
    precise float a6 = X[6] * KX_IDCT_A6;
    precise float a7 = X[7] * KX_IDCT_A7;

    precise float m53 = a5 - a3;
    precise float m17 = a1 - a7;
    precise float s17 = a1 + a7;
    precise float s35 = a3 + a5;
    precise float h = (s17 + s35) * 0.25;
    precise float c26 = (a2 + a6) * 0.5;
    precise float d17 = s17 - s35;
    precise float e26 = a2 - a6;

    precise float E0 = (X[0] + X[4]) * KX_IDCT_SQRT2;
    precise float E1 = (X[0] - X[4]) * KX_IDCT_SQRT2;

    precise float z = (m53 - m17) * KX_IDCT_Z;
    precise float f53 = m53 * KX_IDCT_F53 - z;
    precise float f17 = m17 * KX_IDCT_F17 - z;

    precise float o1 = f17 - h;
    precise float o2 = d17 * KX_IDCT_O2 - o1;
    precise float o3 = f53 - o2;
    precise float t = e26 * KX_IDCT_T - c26;

    precise float A0 = (E0 + c26) * 0.5;
    precise float A1 = (E1 + t) * 0.5;
    precise float A2 = (E1 - t) * 0.5;
    precise float A3 = (E0 - c26) * 0.5;

    X[0] = (A0 + h) * 0.5;
    X[1] = (A1 + o1) * 0.5;
    X[2] = (A2 + o2) * 0.5;
    X[3] = (A3 + o3) * 0.5;
    X[4] = (A3 - o3) * 0.5;
    X[5] = (A2 - o2) * 0.5;
    X[6] = (A1 - o1) * 0.5;
    X[7] = (A0 - h) * 0.5;
}

// Block exponent: a block maximum m between 10^-4 and 2^19 maps linearly in log2 onto 0..65535, rounded
// up and capped at 65534. KXExponentAmplitude turns a code back into the magnitude it stands for
// (at least the encoded maximum, up to float rounding, since the code was rounded up).
#define KX_EXPONENT_BIAS uintBitsToFloat(0x38D1B717u)     // 0.0001
#define KX_EXPONENT_LOG2_RANGE uintBitsToFloat(0x41549A78u) // 13.287712 = log2 10^4
#define KX_EXPONENT_SCALE uintBitsToFloat(0x44FDB706u)    // 2029.7195 = 65535 / (19 + log2 10^4)
#define KX_EXPONENT_STEP uintBitsToFloat(0x3A01271Fu)     // 0.0004926789 = 1 / 2029.7195
const int KX_EXPONENT_MAX = 65534;

int KXExponentCode(float magnitude)
{
    precise float scaled = (log2(magnitude + KX_EXPONENT_BIAS) + KX_EXPONENT_LOG2_RANGE) * KX_EXPONENT_SCALE;
    // Clamped as a float: an infinite magnitude has no integer, but its code is the largest.
    return int(clamp(ceil(scaled), 0.0, float(KX_EXPONENT_MAX)));
}

float KXExponentAmplitude(int code)
{
    precise float exponent = float(code) * KX_EXPONENT_STEP - KX_EXPONENT_LOG2_RANGE;
    precise float amplitude = exp2(exponent) - KX_EXPONENT_BIAS;
    return amplitude;
}

#endif
