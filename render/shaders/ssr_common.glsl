// Shared by the screen-space reflection shaders: the frame constants they
// read and the stored depth turned into view distance.
#include "frame_constants.glsl"

const uint frame_ssr_reach = 592u;
const uint frame_ssr_history = 596u;
const uint frame_ssr_capture_matrix = 624u;

// (A + B d) / (C + D d) with the frame's depth-linearisation constants.
float ssr_view_distance(float d, vec4 k) { return (k.x + k.y * d) / max(k.z + k.w * d, 1e-12); }
