/*
 * Checks the rules that turn a list of channel names into a picture choice, with no file bytes
 * involved. choose_channels takes the channels and a view key, and gives back the key it settled
 * on, the weighted terms for red, green and blue, the alpha channel, the views on offer and a
 * sentence describing the choice. A key reads layer|kind, with nothing before the bar outside a
 * named layer, or ch|name for one channel. The small helpers build channel lists and reduce
 * results to keys or source names.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/image/codecs/exr.h"

using namespace tarnwick;

namespace {

// Keeps the names in the order given, which matters: the first-three guess and the nearest-band
// tie both depend on list order.
std::vector<ExrChannel> usable(std::initializer_list<const char*> names) {
    std::vector<ExrChannel> list;
    for (const char* n : names) list.push_back({n, true});
    return list;
}

std::vector<std::string> keys(const ChannelChoice& c) {
    std::vector<std::string> k;
    for (const ChannelView& v : c.views) k.push_back(v.key);
    return k;
}

// Drops the weights, so a weight has to be checked on the term itself.
std::vector<std::string> sources(const std::vector<ChannelTerm>& terms) {
    std::vector<std::string> s;
    for (const ChannelTerm& t : terms) s.push_back(t.source);
    return s;
}

std::vector<ExrChannel> spectral_31() {
    std::vector<ExrChannel> list;
    // Both ends are included: (700 - 400) / 10 + 1 = 31 bands.
    for (int nm = 400; nm <= 700; nm += 10) list.push_back({std::to_string(nm) + "nm", true});
    return list;
}

}  // namespace

TEST(ExrChannels, WavelengthOfNames) {
    // Zero stands for "not a wavelength". A decimal comma counts as a point, a layer prefix is
    // skipped, and the unit scales the number: 0,45um and 5,5e-7m give 450 and 550. A bare number
    // has no unit, 1200nm is out of range, and x550nm does not start with its number.
    const std::pair<const char*, float> cases[] = {
        {"550nm", 550.0f}, {"S.612,5nm", 612.5f}, {"0,45um", 450.0f}, {"700", 0.0f},
        {"1200nm", 0.0f},  {"nm", 0.0f},          {"5,5e-7m", 550.0f}, {"layer.R", 0.0f},
        {"x550nm", 0.0f},
    };
    for (const auto& [name, nm] : cases) EXPECT_FLOAT_EQ(wavelength_of(name), nm) << name;
}

TEST(ExrChannels, FormatWavelength) {
    EXPECT_EQ(format_wavelength(550.0f), "550");
    EXPECT_EQ(format_wavelength(612.5f), "612.5");
}

TEST(ExrChannels, PlainRgbOffersNoViews) {
    ChannelChoice c = choose_channels(usable({"B", "G", "R"}), "");
    EXPECT_EQ(c.key, "|rgb");
    EXPECT_EQ(c.description, "the file's own R, G and B channels");
    EXPECT_TRUE(c.views.empty());
    EXPECT_TRUE(c.alpha.empty());
    ChannelChoice a = choose_channels(usable({"A", "B", "G", "R"}), "");
    EXPECT_EQ(a.key, "|rgb");
    EXPECT_EQ(a.alpha, "A");
    EXPECT_TRUE(a.views.empty());
}

TEST(ExrChannels, RgbWithExtraChannel) {
    ChannelChoice c = choose_channels(usable({"B", "G", "R", "Z"}), "");
    EXPECT_EQ(keys(c), (std::vector<std::string>{"|rgb", "|luminance", "ch|Z"}));
    EXPECT_EQ(c.views[0].label, "RGB");
    EXPECT_EQ(c.views[1].label, "Average of all channels");
    EXPECT_EQ(c.views[2].label, "Z");
    EXPECT_EQ(c.key, "|rgb");
    // Asking for another view changes the terms but not the list of views, so the same choices
    // stay on offer.
    ChannelChoice z = choose_channels(usable({"B", "G", "R", "Z"}), "ch|Z");
    EXPECT_EQ(sources(z.red), std::vector<std::string>{"Z"});
    EXPECT_EQ(z.description, "channel Z, replicated across RGB");
    EXPECT_EQ(keys(z), keys(c));
}

TEST(ExrChannels, SingleChannels) {
    ChannelChoice y = choose_channels(usable({"Y"}), "");
    EXPECT_EQ(y.key, "ch|Y");
    EXPECT_EQ(y.description, "the file's only data channel, Y");
    EXPECT_EQ(keys(y), std::vector<std::string>{"ch|Y"});

    // A lone A is shown as data, so the alpha field stays empty.
    ChannelChoice a = choose_channels(usable({"A"}), "");
    EXPECT_EQ(a.key, "ch|A");
    EXPECT_EQ(a.description, "the file's only channel, A");
    EXPECT_TRUE(a.views.empty());
    EXPECT_TRUE(a.alpha.empty());
}

TEST(ExrChannels, Errors) {
    EXPECT_EQ(choose_channels({}, "").error, "EXR file has no channels");
    // The false flag marks a channel that cannot be read as colour. With no usable channel left,
    // the error carries the count and the key and terms stay empty.
    ChannelChoice c = choose_channels({{"depth", false}, {"id", false}}, "");
    EXPECT_EQ(c.error, "none of the 2 channels can be read as colour (integer or subsampled data)");
    EXPECT_TRUE(c.key.empty());
    EXPECT_TRUE(c.red.empty());
}

TEST(ExrChannels, SpectralFile) {
    ChannelChoice c = choose_channels(spectral_31(), "");
    EXPECT_EQ(c.key, "|spectrum");
    EXPECT_EQ(c.description, "400-700 nm through the CIE curves");
    // 31 single channels plus the spectrum, bands and luminance views.
    ASSERT_EQ(c.views.size(), 34u);
    EXPECT_EQ(c.views[0].label, "Spectrum (31 bands, CIE)");
    EXPECT_EQ(c.views[1].key, "|bands");
    EXPECT_EQ(c.views[1].label, "Nearest bands as RGB");
    EXPECT_EQ(c.views[2].key, "|luminance");
    EXPECT_EQ(c.views[3].key, "ch|400nm");
    EXPECT_EQ(c.red.size(), 31u);

    ChannelChoice b = choose_channels(spectral_31(), "|bands");
    EXPECT_EQ(sources(b.red), std::vector<std::string>{"610nm"});
    EXPECT_EQ(sources(b.green), std::vector<std::string>{"550nm"});
    EXPECT_EQ(sources(b.blue), std::vector<std::string>{"460nm"});
    EXPECT_EQ(b.description, "the bands nearest red, green and blue (610nm, 550nm, 460nm)");
}

// The weights are stored as three per wavelength, red, green, blue. Each colour's weights must sum
// to 1, so that a spectrum of the same value v in all bands comes out as (v, v, v).
TEST(ExrChannels, EqualEnergyIsWhite) {
    std::vector<float> wl;
    for (int nm = 380; nm <= 780; nm += 5) wl.push_back(float(nm));
    std::vector<float> w = cie_weights(wl);
    for (int c = 0; c < 3; ++c) {
        float sum = 0;
        for (size_t i = 0; i < wl.size(); ++i) sum += w[i * 3 + c];
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
    }
    // The curves' peaks sit where the fit puts them.
    EXPECT_NEAR(cie_y_bar(555.0f), 1.0f, 0.01f);
    EXPECT_GT(cie_x_bar(600.0f), 1.0f);
    EXPECT_GT(cie_z_bar(445.0f), 1.7f);
    // 500 nm lies in the dip between the two humps of the x curve.
    EXPECT_LT(cie_x_bar(500.0f), 0.01f);
}

TEST(ExrChannels, GuessesAndLayers) {
    ChannelChoice f = choose_channels(usable({"beauty.B", "beauty.G", "beauty.R"}), "");
    EXPECT_EQ(f.key, "beauty|first3");
    // Position decides here, not the suffix: beauty.B is listed first and so becomes red.
    EXPECT_EQ(sources(f.red), std::vector<std::string>{"beauty.B"});
    EXPECT_EQ(sources(f.blue), std::vector<std::string>{"beauty.R"});
    EXPECT_EQ(f.description,
              "the first three channels (beauty.B, beauty.G, beauty.R) taken as red, green and blue "
              "- a guess, the names do not say");

    auto layered = usable({"B", "G", "R", "diffuse.B", "diffuse.G", "diffuse.R"});
    ChannelChoice l = choose_channels(layered, "");
    EXPECT_EQ(l.key, "|rgb");
    // The top-level B, G and R get no single-channel entries of their own, while the diffuse
    // channels do. The layer's average comes before its channels.
    EXPECT_EQ(keys(l), (std::vector<std::string>{"|rgb", "|luminance", "diffuse|luminance",
                                                  "ch|diffuse.B", "ch|diffuse.G", "ch|diffuse.R"}));
    EXPECT_EQ(l.views[2].group, "diffuse");
    EXPECT_EQ(l.views[3].label, "B");
    ChannelChoice d = choose_channels(layered, "diffuse|luminance");
    EXPECT_EQ(d.key, "diffuse|luminance");
    EXPECT_EQ(d.description, "the average of all 3 channels in diffuse");
    EXPECT_FLOAT_EQ(d.red[0].weight, 1.0f / 3.0f);
    // A key that is not on offer falls back to the default view, even diffuse|rgb, which looks
    // plausible but is not in the list above.
    for (const char* mode : {"nonsense", "diffuse|foo", "diffuse|rgb"})
        EXPECT_EQ(choose_channels(layered, mode).key, "|rgb") << mode;
    EXPECT_EQ(choose_channels(usable({"a", "b", "c", "d"}), "|rgb").key, "|luminance");

    ChannelChoice four = choose_channels(usable({"a", "b", "c", "d"}), "");
    EXPECT_EQ(four.description, "the average of all 4 channels");

    // Two layers of one channel each: the default is the first layer's average and does not mix
    // the layers.
    ChannelChoice two = choose_channels(usable({"a.x", "b.y"}), "");
    EXPECT_EQ(two.key, "a|luminance");
    EXPECT_EQ(two.description, "the average of all 1 channels in a");
}

TEST(ExrChannels, NearestBandTies) {
    auto list = usable({"548nm", "550nm", "600nm"});
    ChannelChoice b = choose_channels(list, "|bands");
    // 548nm beats 550nm, so green's target is at most 549 nm; at exactly 549 the two tie and the
    // first listed wins. One band may serve two colours, as 548nm does for blue too.
    EXPECT_EQ(sources(b.green), std::vector<std::string>{"548nm"});
    EXPECT_EQ(sources(b.red), std::vector<std::string>{"600nm"});
    EXPECT_EQ(sources(b.blue), std::vector<std::string>{"548nm"});
    // Two wavelengths are too few for either spectral view; the three above were enough for the
    // bands.
    ChannelChoice two = choose_channels(usable({"500nm", "600nm"}), "");
    for (const ChannelView& v : two.views) {
        EXPECT_NE(v.key, "|spectrum");
        EXPECT_NE(v.key, "|bands");
    }
}

TEST(ExrChannels, UnusableChannelsJoinNoGroup) {
    std::vector<ExrChannel> list = {{"B", true}, {"G", true}, {"R", true}, {"id", false}};
    ChannelChoice c = choose_channels(list, "");
    EXPECT_EQ(c.key, "|rgb");
    EXPECT_TRUE(c.views.empty());  // three usable channels in all: plain RGB
}
