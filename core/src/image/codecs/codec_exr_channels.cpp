// The channel choice of OpenEXR files: layers, spectral bands, default and
// requested views.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "tarnwick/image/codecs/exr.h"

namespace tarnwick {

namespace {

// Decides which channels of an EXR file become red, green and blue, working on names alone and
// never on pixels. choose_channels sorts the usable channels into groups by layer, lists the views
// they allow, builds a default one and then swaps in the requested view if it is on the list. A
// view is three lists of weighted channels plus a key such as "S0|spectrum" or "ch|Z", and the key
// is what a later request passes back as its mode. Spectral views get their weights from
// cie_weights. In a group, channels and wavelengths run in parallel by index.
struct ChannelGroup {
    std::string name;
    std::vector<std::string> channels;
    std::vector<float> wavelengths;  // nm, 0 when the name carries none
    uint64_t spectral_count = 0;
};

// The part after the last dot: "light.key.R" gives "R", and a name without a dot is returned
// whole. layer_of gives the other part, "light.key", or an empty layer.
std::string_view last_component(std::string_view name) {
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

std::string_view layer_of(std::string_view name) {
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(0, dot);
}

std::vector<ChannelGroup> group_channels(const std::vector<ExrChannel>& channels) {
    std::vector<ChannelGroup> groups;
    for (const ExrChannel& c : channels) {
        // Only a plain "A" is left out as alpha. A layer's own alpha such as "diffuse.A" stays in
        // its group as an ordinary channel.
        if (!c.usable || c.name == "A") continue;
        std::string_view layer = layer_of(c.name);
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const ChannelGroup& g) { return g.name == layer; });
        if (it == groups.end()) {
            groups.push_back(ChannelGroup{std::string(layer), {}, {}, 0});
            // Adding a group can move the vector's storage, so the iterator is taken afresh.
            it = groups.end() - 1;
        }
        float wl = wavelength_of(c.name);
        it->channels.push_back(c.name);
        it->wavelengths.push_back(wl);
        if (wl > 0) ++it->spectral_count;
    }
    return groups;
}

// The most spectral bands win, then the most channels, and a full tie keeps the earlier group. A
// layer with 2 bands therefore beats one with 10 plain channels. The list must not be empty.
const ChannelGroup& best_group(const std::vector<ChannelGroup>& groups) {
    const ChannelGroup* best = &groups.front();
    for (const ChannelGroup& g : groups) {
        if (g.spectral_count > best->spectral_count ||
            (g.spectral_count == best->spectral_count && g.channels.size() > best->channels.size()))
            best = &g;
    }
    return *best;
}

// Keeps the channels that have a wavelength, in rising order, as cie_weights needs because it
// works with the distance between neighbours. Bands stored as 550, 450, 650 come out as 450, 550,
// 650.
ChannelGroup spectral_subset(const ChannelGroup& group) {
    std::vector<size_t> order;
    for (size_t i = 0; i < group.channels.size(); ++i)
        if (group.wavelengths[i] > 0) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return group.wavelengths[a] < group.wavelengths[b];
    });
    ChannelGroup out;
    out.name = group.name;
    for (size_t i : order) {
        out.channels.push_back(group.channels[i]);
        out.wavelengths.push_back(group.wavelengths[i]);
    }
    out.spectral_count = order.size();
    return out;
}

// Sets the three colours only; key and description are left to the caller.
void set_grey(ChannelChoice& c, const std::string& channel) {
    c.red = {{channel, 1.0f}};
    c.green = {{channel, 1.0f}};
    c.blue = {{channel, 1.0f}};
}

// Needs a sorted subset with at least one band. Replaces the colours, key and description and
// leaves alpha and the list of views as they were.
void spectrum_view(ChannelChoice& c, const ChannelGroup& subset) {
    std::vector<float> w = cie_weights(subset.wavelengths);
    c.red.clear();
    c.green.clear();
    c.blue.clear();
    for (size_t i = 0; i < subset.channels.size(); ++i) {
        // The weights come three to a band, so band i has red, green and blue at i * 3, i * 3 + 1
        // and i * 3 + 2.
        c.red.push_back({subset.channels[i], w[i * 3 + 0]});
        c.green.push_back({subset.channels[i], w[i * 3 + 1]});
        c.blue.push_back({subset.channels[i], w[i * 3 + 2]});
    }
    c.key = subset.name + "|spectrum";
    c.description = format_wavelength(subset.wavelengths.front()) + "-" +
                    format_wavelength(subset.wavelengths.back()) + " nm through the CIE curves";
}

size_t nearest_band(const ChannelGroup& subset, float target) {
    size_t best = 0;
    // The strict comparison keeps the shorter wavelength on a tie: for 611, the bands 600 and 622
    // are equally far and 600 is taken.
    for (size_t i = 1; i < subset.wavelengths.size(); ++i)
        if (std::fabs(subset.wavelengths[i] - target) < std::fabs(subset.wavelengths[best] - target))
            best = i;
    return best;
}

// Bands at 450, 550 and 650 give 650, 550 and 450 for red, green and blue. Nothing stops one band
// from serving several colours: with 400, 410 and 420, all three take 420 and the view is grey.
void bands_view(ChannelChoice& c, const ChannelGroup& subset) {
    const std::string& r = subset.channels[nearest_band(subset, 611.0f)];
    const std::string& g = subset.channels[nearest_band(subset, 549.0f)];
    const std::string& b = subset.channels[nearest_band(subset, 464.0f)];
    c.red = {{r, 1.0f}};
    c.green = {{g, 1.0f}};
    c.blue = {{b, 1.0f}};
    c.key = subset.name + "|bands";
    c.description = fmt::format("the bands nearest red, green and blue ({}, {}, {})",
                                last_component(r), last_component(g), last_component(b));
}

// A plain mean, despite the key's name: four channels get 0.25 each in all three outputs, whether
// or not they carry a wavelength. The group must hold at least one channel.
void average_view(ChannelChoice& c, const ChannelGroup& group) {
    const size_t n = group.channels.size();
    const float w = 1.0f / float(n);
    c.red.clear();
    c.green.clear();
    c.blue.clear();
    for (const std::string& ch : group.channels) {
        c.red.push_back({ch, w});
        c.green.push_back({ch, w});
        c.blue.push_back({ch, w});
    }
    c.key = group.name + "|luminance";
    c.description = fmt::format("the average of all {} channels", n);
    if (!group.name.empty()) c.description += " in " + group.name;
}

// Takes the channels in the order they were given. The caller makes sure that there are three.
void first3_view(ChannelChoice& c, const ChannelGroup& group) {
    c.red = {{group.channels[0], 1.0f}};
    c.green = {{group.channels[1], 1.0f}};
    c.blue = {{group.channels[2], 1.0f}};
    c.key = group.name + "|first3";
    c.description = fmt::format(
        "the first three channels ({}, {}, {}) taken as red, green and blue - a guess, the "
        "names do not say",
        group.channels[0], group.channels[1], group.channels[2]);
}

// Gaussian lobe with different widths below and above its centre.
float lobe(float lambda, float mu, float sigma_below, float sigma_above) {
    // The lobe is 1 at its centre and falls to about 0.607 one width away. With centre 599.8 and
    // widths 37.9 and 31.0, that is at 561.9 and 630.8.
    float t = (lambda - mu) / (lambda < mu ? sigma_below : sigma_above);
    return std::exp(-0.5f * t * t);
}

}  // namespace

// Reads the last part of a name as a wavelength in nanometres, or gives 0. Since a dot separates
// layers, decimals have to be written with a comma: "S0.500,5nm" gives 500.5, while "S0.500.5nm"
// leaves only "5nm", which is out of range.
float wavelength_of(std::string_view name) {
    std::string_view comp = last_component(name);
    struct Suffix {
        std::string_view text;
        float factor;
    };
    static constexpr Suffix kSuffixes[] = {{"nm", 1.0f}, {"um", 1000.0f}, {"m", 1e9f}};
    for (const Suffix& s : kSuffixes) {
        // "550nm" also ends in "m", but the "550n" left over for that suffix is not a number, so a
        // name matches only under the unit it is written in.
        if (comp.size() <= s.text.size() || comp.substr(comp.size() - s.text.size()) != s.text)
            continue;
        std::string number(comp.substr(0, comp.size() - s.text.size()));
        std::replace(number.begin(), number.end(), ',', '.');
        float value = 0;
        auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        // The whole text before the unit must be a number, which keeps names such as "beam" or
        // "12am" from counting as wavelengths.
        if (ec != std::errc() || ptr != number.data() + number.size()) continue;
        float wl = value * s.factor;
        // The range is inclusive and tested after conversion to nanometres, so "0,55um" passes as
        // 550 and "5m" does not.
        if (wl >= 300.0f && wl <= 1000.0f) return wl;
    }
    return 0.0f;
}

// A sum of lobes that approximates the CIE curve, with one hump in the red and one in the blue.
// The third lobe is subtracted to deepen the dip between them.
float cie_x_bar(float l) {
    return 1.056f * lobe(l, 599.8f, 37.9f, 31.0f) + 0.362f * lobe(l, 442.0f, 16.0f, 26.7f) -
           0.065f * lobe(l, 501.1f, 20.4f, 26.2f);
}

float cie_y_bar(float l) {
    // Two overlapping lobes form a single peak: at 568.8 the first gives 0.821 and the second
    // about 0.136, together 0.957.
    return 0.821f * lobe(l, 568.8f, 46.9f, 40.5f) + 0.286f * lobe(l, 530.9f, 16.3f, 31.1f);
}

float cie_z_bar(float l) {
    return 1.217f * lobe(l, 437.0f, 11.8f, 36.0f) + 0.681f * lobe(l, 459.0f, 26.0f, 13.8f);
}

// Returns three weights per band, red, green and blue, for wavelengths in nanometres in rising
// order. An empty input gives an empty result, and single weights can be negative.
std::vector<float> cie_weights(std::span<const float> wl) {
    const size_t n = wl.size();
    std::vector<float> out(n * 3, 0.0f);
    if (n == 0) return out;
    std::vector<float> width(n, 1.0f);
    if (n > 1) {
        // Each band stands for the stretch of spectrum around it, so uneven spacing does not
        // favour crowded bands. Bands at 450, 500 and 600 get widths of 50, 75 and 100; a lone
        // band keeps 1.
        width[0] = wl[1] - wl[0];
        width[n - 1] = wl[n - 1] - wl[n - 2];
        for (size_t i = 1; i + 1 < n; ++i) width[i] = (wl[i + 1] - wl[i - 1]) / 2.0f;
    }
    std::vector<float> X(n), Y(n), Z(n);
    float sum_y = 0;
    for (size_t i = 0; i < n; ++i) {
        X[i] = cie_x_bar(wl[i]) * width[i];
        Y[i] = cie_y_bar(wl[i]) * width[i];
        Z[i] = cie_z_bar(wl[i]) * width[i];
        sum_y += Y[i];
    }
    // Scales the bands so that their Y values add up to 1. When the sum is not positive the factor
    // stays 1, which avoids dividing by zero.
    const float k = sum_y > 0 ? 1.0f / sum_y : 1.0f;
    // XYZ to linear sRGB (D65), the four-decimal matrix of IEC 61966-2-1.
    static constexpr float M[3][3] = {{3.2406f, -1.5372f, -0.4986f},
                                      {-0.9689f, 1.8758f, 0.0415f},
                                      {0.0557f, -0.2040f, 1.0570f}};
    float sums[3] = {0, 0, 0};
    for (size_t i = 0; i < n; ++i) {
        for (int r = 0; r < 3; ++r) {
            float v = k * (M[r][0] * X[i] + M[r][1] * Y[i] + M[r][2] * Z[i]);
            out[i * 3 + r] = v;
            sums[r] += v;
        }
    }
    // Makes each colour's weights add up to 1, so a spectrum with the same value in every band
    // comes out as neutral grey of that value. With a sum of 1.2, a weight of 0.3 becomes 0.25.
    for (int r = 0; r < 3; ++r) {
        if (!(sums[r] > 0)) continue;  // 0, negative or NaN: left as it is
        for (size_t i = 0; i < n; ++i) out[i * 3 + r] /= sums[r];
    }
    return out;
}

std::string format_wavelength(float nm) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", double(nm));
    std::string text(buf);
    // Drops a trailing ".0", so 550 prints as "550" and 500.5 keeps its decimal.
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
    return text;
}

// Returns a choice with a non-empty error when nothing can be shown. A mode that the file does not
// offer is not an error: the default view comes back, and its key tells the caller which one it
// got.
ChannelChoice choose_channels(const std::vector<ExrChannel>& channels, std::string_view mode) {
    std::vector<ChannelGroup> groups = group_channels(channels);

    bool has_alpha = false;
    for (const ExrChannel& c : channels)
        if (c.usable && c.name == "A") has_alpha = true;
    bool has_rgb = false;
    size_t grouped = 0;
    for (const ChannelGroup& g : groups) {
        grouped += g.channels.size();
        auto has = [&](const char* n) {
            return std::find(g.channels.begin(), g.channels.end(), n) != g.channels.end();
        };
        // Channels keep their full names in a group, so "diffuse.R" does not match. Only the group
        // without a layer can supply R, G and B, which is why the key is "|rgb".
        if (has("R") && has("G") && has("B")) has_rgb = true;
    }
    const bool rgb_only = has_rgb && grouped == 3;

    ChannelChoice choice;
    if (has_rgb) choice.views.push_back({"|rgb", "", "RGB"});
    for (const ChannelGroup& g : groups) {
        // The views offered here are the ones a request can select later, so their keys must match
        // those that the view functions set.
        if (g.spectral_count >= 3) {
            choice.views.push_back({g.name + "|spectrum", g.name,
                                    fmt::format("Spectrum ({} bands, CIE)", g.spectral_count)});
            choice.views.push_back({g.name + "|bands", g.name, "Nearest bands as RGB"});
        }
        if (g.channels.size() >= 2)
            choice.views.push_back({g.name + "|luminance", g.name, "Average of all channels"});
        if (g.spectral_count == 0 && g.channels.size() >= 3 && !has_rgb)
            choice.views.push_back({g.name + "|first3", g.name, "First three as RGB (a guess)"});
        for (const std::string& ch : g.channels) {
            if (has_rgb && (ch == "R" || ch == "G" || ch == "B")) continue;
            choice.views.push_back({"ch|" + ch, g.name, std::string(last_component(ch))});
        }
    }
    // With nothing but R, G and B there is no other view to switch to, so the list is left empty.
    if (rgb_only) choice.views.clear();

    // The default view.
    if (groups.empty()) {
        // No groups means that A is the only usable channel or that there is none. Here A is shown
        // as grey and choice.alpha stays empty, so the same channel does not serve as transparency
        // too.
        if (has_alpha) {
            set_grey(choice, "A");
            choice.key = "ch|A";
            choice.description = "the file's only channel, A";
        } else {
            ChannelChoice failed;
            failed.error = channels.empty()
                               ? std::string("EXR file has no channels")
                               : fmt::format("none of the {} channels can be read as colour "
                                             "(integer or subsampled data)",
                                             channels.size());
            return failed;
        }
    } else {
        choice.alpha = has_alpha ? "A" : "";
        if (has_rgb) {
            choice.red = {{"R", 1.0f}};
            choice.green = {{"G", 1.0f}};
            choice.blue = {{"B", 1.0f}};
            choice.key = "|rgb";
            choice.description = "the file's own R, G and B channels";
        } else {
            // Three or more bands give the spectrum, a file's single channel gives grey, and three
            // channels without wavelengths are taken as RGB. The rest is averaged, for example
            // five plain channels or a group with only two bands.
            const ChannelGroup& best = best_group(groups);
            if (best.spectral_count >= 3) {
                spectrum_view(choice, spectral_subset(best));
            } else if (groups.size() == 1 && best.channels.size() == 1) {
                set_grey(choice, best.channels[0]);
                choice.key = "ch|" + best.channels[0];
                choice.description = "the file's only data channel, " + best.channels[0];
            } else if (best.spectral_count == 0 && best.channels.size() == 3) {
                first3_view(choice, best);
            } else {
                average_view(choice, best);
            }
        }
    }

    // A requested view.
    if (mode.empty() || mode == choice.key) return choice;
    bool offered = std::any_of(choice.views.begin(), choice.views.end(),
                               [&](const ChannelView& v) { return v.key == mode; });
    if (!offered) return choice;
    size_t bar = mode.find('|');
    // The split is at the first bar, so for "ch" the rest is the channel's full name, dots
    // included: "ch|diffuse.R" selects "diffuse.R".
    std::string_view prefix = mode.substr(0, bar);
    std::string_view suffix = bar == std::string_view::npos ? std::string_view() : mode.substr(bar + 1);
    if (prefix == "ch") {
        // Only the colours change; the alpha found for the default view stays in use.
        set_grey(choice, std::string(suffix));
        choice.key = std::string(mode);
        choice.description = "channel " + std::string(suffix) + ", replicated across RGB";
        return choice;
    }
    auto g = std::find_if(groups.begin(), groups.end(),
                          [&](const ChannelGroup& x) { return x.name == prefix; });
    if (suffix == "rgb" || g == groups.end()) return choice;
    // The view is built on a copy, so that a suffix that fits none of the cases can still return
    // the untouched default.
    ChannelChoice requested = choice;  // keeps alpha and views
    if (suffix == "spectrum" && g->spectral_count >= 3) spectrum_view(requested, spectral_subset(*g));
    else if (suffix == "bands" && g->spectral_count >= 3) bands_view(requested, spectral_subset(*g));
    else if (suffix == "luminance" && !g->channels.empty()) average_view(requested, *g);
    else if (suffix == "first3" && g->channels.size() >= 3) first3_view(requested, *g);
    else return choice;
    return requested;
}

}  // namespace tarnwick
