#version 450

// The splat's Gaussian falloff (the axes reach three standard deviations),
// premultiplied.
layout(location = 0) in vec2 local;
layout(location = 1) in vec4 colour;
layout(location = 0) out vec4 result;

void main() {
    float r2 = dot(local, local);
    if (r2 > 1.0) discard;
    float alpha = colour.a * exp(-4.5 * r2);
    if (alpha < 1.0 / 255.0) discard;
    result = vec4(colour.rgb * alpha, alpha);
}
