// What the post passes share: their three inputs and the depth terms.
layout(set = 0, binding = 0) uniform sampler2D input0;
layout(set = 0, binding = 1) uniform sampler2D input1;
layout(set = 0, binding = 2) uniform sampler2D input2;

// Distance from the eye of a depth-buffer value, for a camera whose terms
// are a = -near * far / (far - near), b = far / (near - far); 0 for the
// cleared far plane or without usable planes.
float view_distance(float depth, float a, float b) {
    if (depth >= 1.0 || a == 0.0) return 0.0;
    return a / (depth + b);
}

float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
