// Text drawn with real glyphs: measuring, line breaking, colour tags, the
// pixels of a banner, and what happens without a font.

#include "platform/engine/ui/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/render/font.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/screen.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/screen_capture.h"
#include "platform/engine/ui/text_layout.h"
#include "platform/engine/ui/ui_test_util.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"

using engine::Color;
using engine::Color32;
using engine::Font;
using engine::Rect;
using engine::Text;
using engine::TextAnchor;
using engine::Vector2;
using engine::ui_test::Element;
using engine::ui_test::MakeOverlay;

namespace {

// Advances of `text`'s characters at `size`, read from the font file with
// FreeType alone (no shaping), so the layout is checked against the font and
// not against itself.
float FreeTypeWidth(const std::string& path, const std::u32string& text, float size) {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&lib), 0);
    EXPECT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0);
    float units = 0.0f;
    FT_UInt previous = 0;
    for (char32_t c : text) {
        const FT_UInt glyph = FT_Get_Char_Index(face, c);
        EXPECT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE), 0);
        units += static_cast<float>(face->glyph->advance.x);
        FT_Vector kerning{0, 0};
        if (previous && FT_HAS_KERNING(face) &&
            FT_Get_Kerning(face, previous, glyph, FT_KERNING_UNSCALED, &kerning) == 0) {
            units += static_cast<float>(kerning.x);
        }
        previous = glyph;
    }
    const float em = static_cast<float>(face->units_per_EM);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return units * size / em;
}

class TextTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        font = Font::Default();
        ASSERT_NE(font, nullptr) << Font::DefaultError();
        engine::Screen::SetResolution(480, 200);
        canvas = MakeOverlay();
    }

    // A banner as the meeting shows them: a dark frame with a centred text.
    Text* Banner(const std::string& text, Vector2 size, int fontSize = 30) {
        auto* frame = Element<engine::Image>(canvas->transform(), "Banner", {0.5f, 0.5f}, {0.5f, 0.5f}, size);
        frame->SetColor(Color(0.2f, 0.2f, 0.2f, 1.0f));
        auto* label = Element<Text>(frame->transform(), "Text", {0, 0}, {1, 1});
        label->SetFontSize(fontSize);
        label->SetAlignment(TextAnchor::MiddleCenter);
        label->SetText(text);
        return label;
    }

    std::shared_ptr<engine::RenderTexture> Capture() {
        auto shot = engine::ScreenCapture::Capture();
        EXPECT_NE(shot, nullptr);
        return shot;
    }

    // Pixels of a screen box (in pixels, clamped) satisfying `pred`.
    template <typename P>
    static int Count(const engine::RenderTexture& shot, Rect box, P pred) {
        int n = 0;
        const int x0 = std::max(0, static_cast<int>(std::floor(box.xMin())));
        const int x1 = std::min(shot.width(), static_cast<int>(std::ceil(box.xMax())));
        const int y0 = std::max(0, static_cast<int>(std::floor(box.yMin())));
        const int y1 = std::min(shot.height(), static_cast<int>(std::ceil(box.yMax())));
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) n += pred(shot.GetPixel32(x, y)) ? 1 : 0;
        }
        return n;
    }

    // The screen box of a laid-out glyph's cell: its advance, ascender to
    // descender (the canvas is unscaled, so UI units are pixels).
    Rect Cell(Text* t, size_t glyph, float advance) {
        const Rect r = t->rectTransform()->rect();
        const Vector2 origin = t->layout().glyphs[glyph].origin;
        const engine::Vector3 world = t->rectTransform()->localToWorldMatrix().MultiplyPoint3x4(
            engine::Vector3(r.x + origin.x, r.y + origin.y, 0));
        const auto m = font->GetMetrics(static_cast<float>(t->fontSize()));
        return Rect(world.x, world.y + m.descender, advance, m.ascender - m.descender);
    }

    std::shared_ptr<Font> font;
    engine::Canvas* canvas = nullptr;
};

TEST_F(TextTest, PreferredSizesAreTheGlyphAdvances) {
    struct Case {
        std::string text;
        std::u32string chars;
        int fontSize;
    };
    for (const Case& c : {Case{"Hello, world", U"Hello, world", 20}, Case{"成员列表", U"成员列表", 30},
                          Case{"成员(3)", U"成员(3)", 30}, Case{"Mute 已连接", U"Mute 已连接", 24}}) {
        auto* t = Element<Text>(canvas->transform(), "T", {0, 0}, {0, 0}, {1000, 100});
        t->SetText(c.text);
        t->SetFontSize(c.fontSize);
        // Shaped advances are kept in 1/64 units: at most half of one off per glyph.
        EXPECT_NEAR(t->preferredWidth(), FreeTypeWidth(font->path(), c.chars, static_cast<float>(c.fontSize)),
                    static_cast<float>(c.chars.size()) / 128.0f)
            << c.text;
        const auto m = font->GetMetrics(static_cast<float>(c.fontSize));
        EXPECT_NEAR(t->preferredHeight(), m.ascender - m.descender, 0.01f) << c.text;
    }
    // Chinese characters are one em wide; Latin letters are narrower than
    // the old model of one font size per character.
    auto* cjk = Element<Text>(canvas->transform(), "C", {0, 0}, {0, 0}, {1000, 100});
    cjk->SetFontSize(30);
    cjk->SetText("屏幕已冻结");
    EXPECT_NEAR(cjk->preferredWidth(), 150.0f, 0.01f);
    cjk->SetText("abc");
    EXPECT_LT(cjk->preferredWidth(), 90.0f);
    // Shaping applies the font's pair adjustments ("W" and "i" move closer).
    cjk->SetText("Wi");
    EXPECT_LT(cjk->preferredWidth(), FreeTypeWidth(font->path(), U"Wi", 30) - 0.1f);
    // Tags take no room; a second line adds one line height; nothing is nothing.
    cjk->SetText("<color=red>屏幕</color>已冻结");
    EXPECT_NEAR(cjk->preferredWidth(), 150.0f, 0.01f);
    cjk->SetText("屏幕\n已冻结");
    const auto m = font->GetMetrics(30);
    EXPECT_NEAR(cjk->preferredWidth(), 90.0f, 0.01f);
    EXPECT_NEAR(cjk->preferredHeight(), m.ascender - m.descender + m.lineHeight, 0.01f);
    cjk->SetText("");
    EXPECT_EQ(cjk->preferredWidth(), 0.0f);
}

TEST_F(TextTest, LongTextsBreakIntoLinesInsideTheWidth) {
    engine::TextSettings s;
    s.fontSize = 20;
    s.verticalOverflow = engine::VerticalWrapMode::Overflow;
    auto lines = [&](const std::string& text, float width) {
        std::vector<std::string> out;
        const auto layout = engine::LayoutText(*font, text, s, Rect(0, 0, width, 100));
        for (const auto& l : layout.lines) {
            if (s.horizontalOverflow == engine::HorizontalWrapMode::Wrap) {
                EXPECT_LE(l.width, width + 0.01f) << text;
            }
            out.push_back(layout.plain.substr(l.begin, l.end - l.begin));
        }
        return out;
    };
    using ::testing::ElementsAre;
    // Ten characters of 20 fit in 200; Chinese breaks between any two.
    EXPECT_THAT(lines("会议人数已达上限请稍后再试屏幕已冻结请等待共享者释放", 200),
                ElementsAre("会议人数已达上限请稍", "后再试屏幕已冻结请等", "待共享者释放"));
    // A comma never starts a line: it takes the character before it along.
    EXPECT_THAT(lines("一二三四五六七八九十，一二三", 200), ElementsAre("一二三四五六七八九", "十，一二三"));
    // An opening bracket stays with what follows it.
    EXPECT_THAT(lines("一二三四五六七八九（十）", 200), ElementsAre("一二三四五六七八九", "（十）"));
    // Latin words stay whole; the space at the break is dropped.
    const float fit = FreeTypeWidth(font->path(), U"the quick brown", 20);
    EXPECT_THAT(lines("the quick brown fox jumps", fit + 1), ElementsAre("the quick brown", "fox jumps"));
    // A word longer than the line is cut where it passes; newlines always break.
    const auto cut = lines("abcdefghijklmnopqrstuvwxyz", 100);
    EXPECT_GE(cut.size(), 2u);
    std::string joined;
    for (const auto& l : cut) joined += l;
    EXPECT_EQ(joined, "abcdefghijklmnopqrstuvwxyz");
    EXPECT_THAT(lines("成员\n已冻结", 1000), ElementsAre("成员", "已冻结"));
    // Mixed text: Latin runs stay whole beside Chinese.
    EXPECT_THAT(lines("上传图片：photo.jpg 成功", 150), ElementsAre("上传图片：", "photo.jpg 成功"));

    // Without wrapping one line runs past the width; truncation keeps what fits.
    s.horizontalOverflow = engine::HorizontalWrapMode::Overflow;
    EXPECT_THAT(lines("一二三四五六七八九十一二三", 200), ElementsAre("一二三四五六七八九十一二三"));
    s.horizontalOverflow = engine::HorizontalWrapMode::Wrap;
    s.verticalOverflow = engine::VerticalWrapMode::Truncate;
    const auto m = font->GetMetrics(20);
    const auto two = engine::LayoutText(*font, "一二三四五六七八九十一二三四五六七八九十一二三", s,
                                        Rect(0, 0, 200, m.ascender - m.descender + m.lineHeight + 1));
    EXPECT_EQ(two.lines.size(), 2u);
}

TEST_F(TextTest, ABannerHasInkWhereItsGlyphsStandAndNoneOutside) {
    Text* label = Banner("屏幕已冻结", Vector2(5 * 30 + 200, 85));
    auto shot = Capture();
    ASSERT_TRUE(shot);
    const auto& layout = label->layout();
    ASSERT_EQ(layout.glyphs.size(), 5u);
    auto ink = [](const Color32& p) { return p.r > 120; };
    for (size_t i = 0; i < 5; ++i) {
        // Every character leaves real strokes in its own cell.
        EXPECT_GT(Count(*shot, Cell(label, i, 30), ink), 40) << "glyph " << i;
    }
    // All ink lies inside the laid-out text block (centred in the banner).
    const engine::Rect frame(480 / 2 - 175, 200 / 2 - 42.5f, 350, 85);
    const float w = layout.width, h = layout.height;
    const Rect block(240 - w / 2 - 2, 100 - h / 2 - 2, w + 4, h + 4);
    const int inside = Count(*shot, block, ink);
    EXPECT_GT(inside, 300);
    EXPECT_EQ(Count(*shot, Rect(0, 0, 480, 200), ink), inside);
    // Outside the frame the screen is untouched.
    auto untouched = [](const Color32& p) { return p == Color32(0, 0, 0, 255); };
    const int below = static_cast<int>(frame.yMin()) - 1, left = static_cast<int>(frame.xMin()) - 1;
    EXPECT_EQ(Count(*shot, Rect(0, 0, 480, static_cast<float>(below)), untouched), 480 * below);
    EXPECT_EQ(Count(*shot, Rect(0, 0, static_cast<float>(left), 200), untouched), left * 200);

    // Left-aligned, the first glyph starts at the frame's left edge.
    label->SetAlignment(TextAnchor::MiddleLeft);
    shot = Capture();
    EXPECT_GT(Count(*shot, Rect(frame.xMin(), frame.yMin(), 30, 85), ink), 40);
    EXPECT_EQ(Count(*shot, Rect(frame.xMin() + 5 * 30 + 2, frame.yMin(), 190, 85), ink), 0);
}

TEST_F(TextTest, AColourTagChangesOnlyItsRun) {
    Text* label = Banner("白<color=#FF0000>红</color>白", Vector2(200, 80), 40);
    label->SetColor(Color::white);
    auto shot = Capture();
    ASSERT_TRUE(shot);
    ASSERT_EQ(label->layout().glyphs.size(), 3u);
    auto ink = [](const Color32& p) { return std::max({p.r, p.g, p.b}) > 120; };
    auto grey = [](const Color32& p) { return std::max({p.r, p.g, p.b}) > 120 && p.r == p.g && p.g == p.b; };
    auto red = [](const Color32& p) { return p.r > 120 && p.g < 60 && p.b < 60; };
    for (size_t i : {0u, 2u}) {
        const Rect cell = Cell(label, i, 40);
        EXPECT_GT(Count(*shot, cell, ink), 40);
        EXPECT_EQ(Count(*shot, cell, grey), Count(*shot, cell, ink)) << "glyph " << i;
    }
    const Rect middle = Cell(label, 1, 40);
    EXPECT_GT(Count(*shot, middle, red), 40);
    EXPECT_EQ(Count(*shot, middle, grey), 0);

    // Without rich text the tags are shown as written.
    label->SetSupportRichText(false);
    EXPECT_EQ(label->layout().plain, "白<color=#FF0000>红</color>白");
}

TEST_F(TextTest, RichTextTags) {
    struct Case {
        std::string text, plain;
        std::vector<std::tuple<size_t, size_t, Color32>> spans;
    };
    const Color32 red(255, 0, 0, 255), blue(0, 0, 255, 255), purple(128, 0, 128, 255);
    for (const Case& c : std::vector<Case>{
             {"<color=red>a</color>b", "ab", {{0, 1, red}}},
             {"x<color=#0000FF80>y</color>", "xy", {{1, 2, Color32(0, 0, 255, 128)}}},
             {"<color=red>a<color=blue>b</color>c</color>", "abc", {{0, 1, red}, {1, 2, blue}, {2, 3, red}}},
             {"<color=\"purple\">成员</color>", "成员", {{0, 6, purple}}},
             {"<color=RED>a", "a", {{0, 1, red}}},
             {"<color=nope>a</color>", "<color=nope>a</color>", {}},
             {"<color=#12345>a", "<color=#12345>a", {}},
             {"</color>a<b>", "</color>a<b>", {}},
         }) {
        const auto rich = engine::ParseRichText(c.text);
        EXPECT_EQ(rich.plain, c.plain) << c.text;
        ASSERT_EQ(rich.spans.size(), c.spans.size()) << c.text;
        for (size_t i = 0; i < c.spans.size(); ++i) {
            EXPECT_EQ(rich.spans[i].begin, std::get<0>(c.spans[i])) << c.text;
            EXPECT_EQ(rich.spans[i].end, std::get<1>(c.spans[i])) << c.text;
            EXPECT_EQ(Color32(rich.spans[i].color), std::get<2>(c.spans[i])) << c.text;
        }
    }
}

TEST_F(TextTest, AnUnchangedTextIsNeitherShapedNorRasterizedAgain) {
    Text* label = Banner("成员(3) 屏幕已冻结", Vector2(400, 85));
    auto shot = Capture();
    const size_t cached = font->cachedGlyphs();
    const engine::TextLayout* before = &label->layout();
    const size_t glyphs = before->glyphs.size();
    shot = Capture();
    EXPECT_EQ(font->cachedGlyphs(), cached);
    // A new text with the same characters needs no new bitmaps either.
    label->SetText("屏幕已冻结 成员(3)");
    shot = Capture();
    EXPECT_EQ(font->cachedGlyphs(), cached);
    EXPECT_EQ(label->layout().glyphs.size(), glyphs);
}

// The font is looked up again with ORVEL_FONT set; the test puts it back.
class MissingFontTest : public testing_support::EngineFixture {
protected:
    void TearDown() override {
        unsetenv("ORVEL_FONT");
        Font::ResetDefault();
        EngineFixture::TearDown();
    }
};

TEST_F(MissingFontTest, AMissingFontIsAClearErrorNotACrash) {
    const std::string junk = (tempDir() / "junk.ttf").string();
    std::ofstream(junk) << "not a font";
    struct Case {
        std::string path, reason;
    };
    for (const Case& c : {Case{"/nonexistent/font.ttf", "no such font file"},
                          Case{junk, "not a font FreeType can read"}}) {
        setenv("ORVEL_FONT", c.path.c_str(), 1);
        Font::ResetDefault();
        const std::string expected = "no font for text: ORVEL_FONT=" + c.path + ": " + c.reason;
        EXPECT_EQ(Font::DefaultError(), expected);
        EXPECT_EQ(Font::Default(), nullptr);
        EXPECT_THAT(logs(), testing_support::HasLogOfType(engine::LogType::Error, expected));
    }
    // Texts still work as elements: they measure nothing and draw nothing.
    engine::Screen::SetResolution(100, 50);
    auto* canvas = MakeOverlay();
    auto* t = Element<Text>(canvas->transform(), "T", {0, 0}, {1, 1});
    t->SetText("屏幕已冻结");
    EXPECT_EQ(t->preferredWidth(), 0.0f);
    auto shot = engine::ScreenCapture::Capture();
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->GetPixel32(50, 25), Color32(0, 0, 0, 255));
    Step();

    unsetenv("ORVEL_FONT");
    Font::ResetDefault();
    EXPECT_EQ(Font::DefaultError(), "");
    EXPECT_NE(Font::Default(), nullptr);
}

}  // namespace
