/*
 * Holds the HLSL text of the colour conversion as one string, from which each entry point is
 * compiled by name. vsMain turns vertex ids 0, 1 and 2 into the corners (-1, 1), (3, 1) and (-1,
 * -3), a triangle that covers the target. The pixel shaders then read srcTex and pass colours
 * through toSrgb, which leaves mode 0 alone and otherwise divides by SDR white, limits the peak to
 * 1 and encodes as sRGB. psY and psUV apply the matrix last, so white gives luma 16 + 219 = 235.
 * ColorParams must be filled before a draw.
 */
#include "capture/capture_session/color_conversion_shader.h"

namespace brindle {

// Desktop frame to NV12: BT.709 matrix, limited range (Y 16-235, C 16-240), 4:2:0 chroma sited
// left. HDR frames (scRGB linear light or PQ with BT.2020 primaries) are tone-mapped to SDR first.
const char kColorConversionShaderSource[] = R"hlsl(Texture2D<float4> srcTex : register(t0);
SamplerState srcSampler : register(s0);

cbuffer ColorParams : register(b0)
{
    uint mode;            // 0 SDR, 1 scRGB, 2 PQ
    float sdrWhiteScale;  // the display's SDR white as a multiple of 80 nits
    float dstWidth;       // the luma size for psY and psUV, the frame size for psTonemap
    float dstHeight;
};

struct VSOut
{
    float4 pos : SV_Position;
};

// One triangle that covers the whole target: no vertex buffer, the vertex id is the position.
VSOut vsMain(uint id : SV_VertexID)
{
    VSOut o;
    float u = (float)((id << 1) & 2);
    float v = (float)(id & 2);
    o.pos = float4(2.0 * u - 1.0, 1.0 - 2.0 * v, 0.0, 1.0);
    return o;
}

// IEC 61966-2-1.
float3 linearToSrgb(float3 c)
{
    c = saturate(c);
    float3 lo = 12.92 * c;
    float3 hi = 1.055 * pow(max(c, 0.0031308), 1.0 / 2.4) - 0.055;
    return (c < 0.0031308) ? lo : hi;
}

// SMPTE ST 2084 EOTF: code value to nits.
float3 pqToLinearNits(float3 pq)
{
    const float m1 = 2610.0 / 16384.0;
    const float m2 = 2523.0 / 32.0;
    const float c1 = 3424.0 / 4096.0;
    const float c2 = 2413.0 / 128.0;
    const float c3 = 2392.0 / 128.0;
    float3 p = pow(clamp(pq, 0.0, 1.0), 1.0 / m2);
    return 10000.0 * pow(max(p - c1, 0.0) / max(c2 - c3 * p, 0.000001), 1.0 / m1);
}

float3 toSrgb(float3 rgb)
{
    if (mode == 0)
        return rgb;
    float white = max(sdrWhiteScale, 1.0);
    if (mode == 1)
    {
        rgb = max(rgb, 0.0) / white;
    }
    else
    {
        const float3x3 bt2020To709 = float3x3(
            1.6604910, -0.5876411, -0.0728499,
            -0.1245505, 1.1328999, -0.0083494,
            -0.0181508, -0.1005789, 1.1187297);
        rgb = max(mul(bt2020To709, pqToLinearNits(rgb)), 0.0) / (white * 80.0);
    }
    // Above white, scale all three channels alike so that saturated colours keep their hue.
    float peak = max(rgb.r, max(rgb.g, rgb.b));
    if (peak > 1.0)
        rgb /= peak;
    return linearToSrgb(rgb);
}

bool sameSize()
{
    uint w, h;
    srcTex.GetDimensions(w, h);
    return w == (uint)dstWidth && h == (uint)dstHeight;
}

float psY(VSOut i) : SV_Target
{
    float3 c;
    if (sameSize())
        c = srcTex.Load(int3(int2(i.pos.xy), 0)).rgb;
    else
        c = srcTex.SampleLevel(srcSampler, i.pos.xy / float2(dstWidth, dstHeight), 0).rgb;
    c = toSrgb(c);
    return saturate((16.0 + 219.0 * dot(c, float3(0.2126, 0.7152, 0.0722))) / 255.0);
}

float3 loadSrgb(int x, int y)
{
    return toSrgb(srcTex.Load(int3(x, y, 0)).rgb);
}

float2 psUV(VSOut i) : SV_Target
{
    float2 p = floor(i.pos.xy);
    float3 c;
    if (!sameSize())
    {
        float2 dst = float2(dstWidth, dstHeight);
        float3 a = toSrgb(srcTex.SampleLevel(srcSampler, float2(2.0 * p.x, 2.0 * p.y + 1.0) / dst, 0).rgb);
        float3 b = toSrgb(srcTex.SampleLevel(srcSampler, float2(2.0 * p.x + 1.0, 2.0 * p.y + 1.0) / dst, 0).rgb);
        c = 0.5 * (a + b);
    }
    else if (mode == 0)
    {
        // Between texel centres the linear sampler gives the left-sited 1/4, 1/2, 1/4 filter over
        // columns 2x - 1, 2x, 2x + 1 and 1/2, 1/2 over rows 2y, 2y + 1.
        uint w, h;
        srcTex.GetDimensions(w, h);
        float2 size = float2(w, h);
        float3 a = srcTex.SampleLevel(srcSampler, float2(2.0 * p.x, 2.0 * p.y + 1.0) / size, 0).rgb;
        float3 b = srcTex.SampleLevel(srcSampler, float2(2.0 * p.x + 1.0, 2.0 * p.y + 1.0) / size, 0).rgb;
        c = 0.5 * (a + b);
    }
    else
    {
        // HDR: the same weights, each texel tone-mapped before it is weighted.
        uint w, h;
        srcTex.GetDimensions(w, h);
        int x = (int)p.x;
        int y = (int)p.y;
        int xl = max(2 * x - 1, 0);
        int xc = min(2 * x, (int)w - 1);
        int xr = min(2 * x + 1, (int)w - 1);
        int yt = min(2 * y, (int)h - 1);
        int yb = min(2 * y + 1, (int)h - 1);
        float3 top = 0.25 * loadSrgb(xl, yt) + 0.5 * loadSrgb(xc, yt) + 0.25 * loadSrgb(xr, yt);
        float3 bottom = 0.25 * loadSrgb(xl, yb) + 0.5 * loadSrgb(xc, yb) + 0.25 * loadSrgb(xr, yb);
        c = 0.5 * (top + bottom);
    }
    float cb = (128.0 + 224.0 * dot(c, float3(-0.114572, -0.385428, 0.5))) / 255.0;
    float cr = (128.0 + 224.0 * dot(c, float3(0.5, -0.454153, -0.045847))) / 255.0;
    return saturate(float2(cb, cr));
}

float4 psTonemap(VSOut i) : SV_Target
{
    return float4(toSrgb(srcTex.Load(int3(int2(i.pos.xy), 0)).rgb), 1.0);
}
)hlsl";

// sizeof counts the zero byte that ends the literal, and a compiler given that byte would see it
// as part of the program; subtracting 1 leaves the text alone, as "abc" has size 4 and length 3.
// The length has to be taken here, where the array's size is known: the header declares the array
// without a bound, so sizeof would not compile there. The value follows the text by itself when
// the shader is edited. Both constants are external only because the header, included above,
// declares them extern; without that, const would make them local to this source.
const std::size_t kColorConversionShaderSourceLength = sizeof kColorConversionShaderSource - 1;

}  // namespace brindle
