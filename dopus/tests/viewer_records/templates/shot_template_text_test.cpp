#include <gtest/gtest.h>

#include <string>

#include "tarnwick/viewer_records/templates/shot_template_text.h"

namespace tarnwick::dopus {
namespace {

ShotTemplate sample_template() {
    ShotTemplate t;
    t.name = L"Store hero \u00e9";
    t.cite = "https://example.org/rules";
    t.revision = 3;
    t.from = L"Web still";
    t.from_revision = 2;
    t.caption = "{name} = by {credit}\n";
    t.credit = true;
    t.caption_limit = 280;
    t.caption_unit = 1;
    t.note = L" padded ";
    TemplateShot hero(L"hero", 7, 2048, 2048, shot_format_jpeg);
    hero.ceiling = 5000000000ull;
    hero.rule_size = 5;
    hero.rule_width = hero.rule_height = 2048;
    hero.rule_source = "https://example.org/sizes";
    hero.azimuth = -12.5f;
    hero.fill = 0.9f;
    hero.pivot[2] = 0.25f;
    hero.clip = -2;
    hero.to = 1.5f;
    hero.capture_shadow = false;
    hero.sprite_snap = true;
    hero.settings = {{"look.bloom", "0.2"}, {"", "empty key"}, {"floor.kind", "grid"}};
    t.shots.push_back(hero);
    TemplateShot spin(L"", 0, 1080, 1350, shot_format_mp4);
    spin.frames = 120;
    spin.deliver = 2;
    spin.on = false;
    t.shots.push_back(spin);
    return t;
}

void expect_same(const TemplateShot& a, const TemplateShot& b) {
    EXPECT_EQ(a.role, b.role);
    EXPECT_EQ(a.on, b.on);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.encoding, b.encoding);
    EXPECT_EQ(a.deliver, b.deliver);
    EXPECT_EQ(a.ceiling, b.ceiling);
    EXPECT_EQ(a.rule_size, b.rule_size);
    EXPECT_EQ(a.rule_width, b.rule_width);
    EXPECT_EQ(a.rule_source, b.rule_source);
    EXPECT_EQ(a.aim, b.aim);
    EXPECT_EQ(a.azimuth, b.azimuth);
    EXPECT_EQ(a.fill, b.fill);
    EXPECT_EQ(a.pivot[2], b.pivot[2]);
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.clip, b.clip);
    EXPECT_EQ(a.to, b.to);
    EXPECT_EQ(a.capture_shadow, b.capture_shadow);
    EXPECT_EQ(a.sprite_snap, b.sprite_snap);
    EXPECT_EQ(a.settings, b.settings);
}

TEST(ShotTemplateText, RoundTrip) {
    const ShotTemplate t = sample_template();
    const std::string text = format_shot_templates({t});
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("\nversion = 1\n"), std::string::npos);
    EXPECT_NE(text.find("f.s0.rule_src = https://example.org/sizes\n"), std::string::npos);
    EXPECT_NE(text.find("f.s0.clip = -2\n"), std::string::npos);
    EXPECT_NE(text.find("f.s0.set.look.bloom = 0.2\n"), std::string::npos);
    const auto back = parse_shot_templates(text);
    ASSERT_EQ(back.size(), 1u);
    const ShotTemplate& r = back[0];
    EXPECT_EQ(r.name, t.name);
    EXPECT_EQ(r.cite, t.cite);
    EXPECT_EQ(r.revision, 3u);
    EXPECT_EQ(r.from, t.from);
    EXPECT_EQ(r.from_revision, 2u);
    EXPECT_EQ(r.caption, t.caption);
    EXPECT_TRUE(r.credit);
    EXPECT_EQ(r.caption_limit, 280u);
    EXPECT_EQ(r.caption_unit, 1u);
    EXPECT_EQ(r.note, t.note);
    ASSERT_EQ(r.shots.size(), 2u);
    for (size_t i = 0; i < 2; ++i) expect_same(r.shots[i], t.shots[i]);
    EXPECT_EQ(format_shot_templates(back), text);
}

TEST(ShotTemplateText, LimitsAndMerging) {
    ShotTemplate big;
    big.name = L"Forty";
    for (int i = 0; i < 40; ++i) big.shots.emplace_back(L"s" + std::to_wstring(i), 0, 64, 64, 0);
    auto back = parse_shot_templates(format_shot_templates({big}));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].shots.size(), 32u);
    EXPECT_EQ(back[0].shots[31].role, L"s31");

    std::vector<ShotTemplate> many(70);
    for (int i = 0; i < 70; ++i) many[i].name = L"t" + std::to_wstring(i);
    back = parse_shot_templates(format_shot_templates(many));
    ASSERT_EQ(back.size(), 64u);
    EXPECT_EQ(back.front().name, L"t6");

    const std::string two = "# c\nversion = 1\n\nname = Hero\nf.note = first\n\nname = x\n\nname = hero\nf.note = second\n";
    back = parse_shot_templates(two);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, L"hero");
    EXPECT_EQ(back[0].note, L"second");
    EXPECT_TRUE(parse_shot_templates("version = 2\n\nname = a\n").empty());
}

TEST(ShotTemplateText, ValuesReadKeyByKey) {
    const std::string text =
        "version = 1\n\nname = t\nf.shots = 5\nf.s0.w = 12abc\nf.s0.h = -5\nf.s0.clip = -2\nf.s0.on =\n"
        "f.s1.on = 0yes\nf.s2.on = yes\nf.s3.frames = 0\nf.s4.frames = 250000\nf.s4.w = 1\nf.s4.w = 2\n";
    const auto back = parse_shot_templates(text);
    ASSERT_EQ(back.size(), 1u);
    const auto& s = back[0].shots;
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0].width, 12u);
    EXPECT_EQ(s[0].height, 1080u);  // -5 is not read: the default stays
    EXPECT_EQ(s[0].clip, -2);
    EXPECT_FALSE(s[0].on);
    EXPECT_FALSE(s[1].on);
    EXPECT_TRUE(s[2].on);
    EXPECT_EQ(s[3].frames, 0u);
    EXPECT_TRUE(shot_is_single(s[3]));
    EXPECT_EQ(shot_frame_count(s[4]), 100000u);
    EXPECT_EQ(s[4].width, 1u);  // the first occurrence counts
}

TEST(ShotTemplateRules, DeliveryAndFits) {
    TemplateShot shot(L"spin", 0, 1080, 1080, shot_format_mp4);
    shot.frames = 150;
    set_shot_delivery(shot, 1);
    EXPECT_EQ(shot.encoding, shot_format_png_sequence);
    set_shot_delivery(shot, 0);
    EXPECT_EQ(shot.encoding, shot_format_mp4);
    shot.encoding = shot_format_gif;
    set_shot_delivery(shot, 2);
    EXPECT_EQ(shot.encoding, shot_format_gif);
    EXPECT_EQ(shot_format_label(shot), "MP4+PNG");
    TemplateShot single(L"still", 0, 10, 10, shot_format_png);
    set_shot_delivery(single, 0);
    EXPECT_EQ(single.deliver, 1u);

    shot.rule_size = 5;
    shot.rule_width = shot.rule_height = 1080;
    shot.rule_alt_width = shot.rule_alt_height = 2160;
    EXPECT_TRUE(shot_size_fits(shot));
    shot.width = shot.height = 1440;
    EXPECT_FALSE(shot_size_fits(shot));
    shot.rule_size = 3;
    shot.rule_size_exclusive = true;
    shot.rule_width = shot.rule_height = 400;
    shot.rule_alt_width = shot.rule_alt_height = 10000;
    shot.width = 400;
    EXPECT_FALSE(shot_size_fits(shot));
    shot.rule_bytes = 2;
    shot.rule_bytes_limit = 1000;
    shot.ceiling = 0;
    EXPECT_FALSE(shot_bytes_fit(shot));
    shot.law = shot_law_format | shot_law_size;
    refresh_shot_law(shot);
    EXPECT_EQ(shot.law, shot_law_format);
}

TEST(ShotTemplateRules, ShotOperations) {
    ShotTemplate t;
    TemplateShot hero(L"hero", 0, 10, 10, 0);
    hero.rule_size = 4;
    hero.law = 1;
    ASSERT_TRUE(add_template_shot(t, hero));
    EXPECT_EQ(t.shots[0].rule_size, 0u);
    t.shots[0].rule_size = 4;
    ASSERT_TRUE(duplicate_template_shot(t, 0));
    EXPECT_EQ(t.shots[1].role, L"hero copy");
    EXPECT_EQ(t.shots[1].rule_size, 0u);
    EXPECT_EQ(t.shots[0].rule_size, 4u);
    EXPECT_TRUE(move_template_shot(t, 1, 0));
    EXPECT_EQ(t.shots[0].role, L"hero copy");
    EXPECT_FALSE(move_template_shot(t, 0, 2));
    EXPECT_FALSE(remove_template_shot(t, 2));
    while (t.shots.size() < template_shot_limit) t.shots.push_back(hero);
    EXPECT_FALSE(add_template_shot(t, hero));
    EXPECT_FALSE(duplicate_template_shot(t, 0));
    const ShotTemplate copy = derive_template(t, L"");
    EXPECT_EQ(copy.from, t.name);
}

}  // namespace
}  // namespace tarnwick::dopus
