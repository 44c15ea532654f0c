#version 450

// Closes the layer's depth where the splats drawn so far are opaque, so that
// the later (farther) chunks are not drawn there.
layout(set = 0, binding = 0) uniform sampler2D layer;
// fullscreen.vert's coordinates (drawn with an unflipped viewport, so that
// they name the layer's texels as they lie).
layout(location = 0) in vec2 uv;

void main() {
    float alpha = texture(layer, uv).a;
    if (alpha < 0.996) discard;
    gl_FragDepth = 0.0;
}
