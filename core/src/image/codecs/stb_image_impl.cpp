// The one unit that compiles stb_image's implementation (pictures and its
// zlib decoder). Everything else includes the header only.
// Its allocations go through the budget hooks of stb_budget.h.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif

#include "image/codecs/stb_budget.h"

// Every allocation of stb_image (pictures and its zlib decoder) is charged to
// the calling thread's budget.
#define STBI_MALLOC(size) tarnwick::stb_budget_malloc(size)
#define STBI_REALLOC(block, size) tarnwick::stb_budget_realloc(block, size)
#define STBI_FREE(block) tarnwick::stb_budget_free(block)
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
