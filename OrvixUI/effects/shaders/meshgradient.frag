#version 440
// A mesh of three by three colour points blended smoothly: each point's colour weighs by a bell of its distance,
// so the colours flow into each other as the points move. Points may lie outside the unit square.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 p0;
    vec2 p1;
    vec2 p2;
    vec2 p3;
    vec2 p4;
    vec2 p5;
    vec2 p6;
    vec2 p7;
    vec2 p8;
    vec4 c0;
    vec4 c1;
    vec4 c2;
    vec4 c3;
    vec4 c4;
    vec4 c5;
    vec4 c6;
    vec4 c7;
    vec4 c8;
};

float meshWeight(vec2 uv, vec2 point)
{
    vec2 d = uv - point;
    return exp(-dot(d, d) / 0.12);
}

void main()
{
    vec2 uv = qt_TexCoord0;
    float w[9];
    w[0] = meshWeight(uv, p0); w[1] = meshWeight(uv, p1); w[2] = meshWeight(uv, p2);
    w[3] = meshWeight(uv, p3); w[4] = meshWeight(uv, p4); w[5] = meshWeight(uv, p5);
    w[6] = meshWeight(uv, p6); w[7] = meshWeight(uv, p7); w[8] = meshWeight(uv, p8);
    vec3 sum = c0.rgb * w[0] + c1.rgb * w[1] + c2.rgb * w[2] + c3.rgb * w[3] + c4.rgb * w[4]
        + c5.rgb * w[5] + c6.rgb * w[6] + c7.rgb * w[7] + c8.rgb * w[8];
    float total = w[0] + w[1] + w[2] + w[3] + w[4] + w[5] + w[6] + w[7] + w[8];
    fragColor = vec4(sum / max(total, 1e-6), 1.0) * qt_Opacity;
}
