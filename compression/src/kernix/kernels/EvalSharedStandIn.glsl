// Stand-in for the shared power helper, DCT butterfly and exponent constants until the shared include
// provides them.
#ifndef EVAL_SHARED_STAND_IN_GLSL
#define EVAL_SHARED_STAND_IN_GLSL
float KXPower(float x, float y) { return exp2(y * log2(x)); }
const float KX_RADIUS_SCALE = 0.072168782;
const float KX_LOG2_10000 = 13.287712;
const float KX_CODE_SCALE = 2029.7195;
const float KX_CODE_STEP = 0.0004926789;
void KXForwardDct8(inout float v[8])
{
    float s07 = v[0] + v[7], s16 = v[1] + v[6], s25 = v[2] + v[5], s34 = v[3] + v[4];
    float d07 = v[0] - v[7], d16 = v[1] - v[6], d25 = v[2] - v[5], d34 = v[3] - v[4];
    float h0 = s07 + s34, h1 = s16 + s25, h2 = s16 - s25, h3 = s07 - s34;
    float X0 = h0 + h1, X4 = h0 - h1;
    float z1 = (h2 + h3) * 0.70710677;
    float X2 = h3 + z1, X6 = h3 - z1;
    float o0 = d34 + d25, o1 = d25 + d16, o2 = d16 + d07;
    float z5 = (o0 - o2) * 0.38268343;
    float z2 = 0.5411961 * o0 + z5;
    float z4 = 1.3065629 * o2 + z5;
    float z3 = o1 * 0.70710677;
    float z11 = d07 + z3, z13 = d07 - z3;
    float X5 = z13 + z2, X3 = z13 - z2, X1 = z11 + z4, X7 = z11 - z4;
    v[0] = X0 * 0.35355338; v[1] = X1 * 0.2548978; v[2] = X2 * 0.27059805; v[3] = X3 * 0.30067244;
    v[4] = X4 * 0.35355338; v[5] = X5 * 0.4499881; v[6] = X6 * 0.65328145; v[7] = X7 * 1.2814577;
}
#endif
