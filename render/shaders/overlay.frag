#version 450

// The guides' colour, premultiplied; the second target is left as it is.
layout(location = 0) in vec4 in_colour;
layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_second;

void main() {
    out_colour = in_colour;
    out_second = vec4(0.0);
}
