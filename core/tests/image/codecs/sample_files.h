// Real sample pictures from Debian source packages (Pillow's Tests/images,
// libtiff's test/images, giflib's pic), fetched by
// tools/fetch-image-samples.sh; the lookup is testing/samples.h.
#pragma once

#include "samples.h"

// "pillow", "libtiff" or "giflib"; the test skips when they are not at hand.
#define TW_NEED_SAMPLES(var, package)                                                                   \
    const std::filesystem::path var = tw_test::sample_folder("samples-" package, "fetch-image-samples.sh"); \
    if (var.empty())                                                                                     \
        GTEST_SKIP() << "sample pictures of " package " not found under ~/.cache/tarnwick/src "          \
                        "(run tools/fetch-image-samples.sh)"
