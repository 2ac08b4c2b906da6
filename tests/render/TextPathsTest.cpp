// The text engine's fast paths (flat glyph tables, the plain-text and single-face shortcuts,
// the per-size extents) give exactly what the general path gives: the same glyphs, at the same
// places, from the same atlas pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/text/TextEngine.h"

using namespace engine;

namespace {

// Fonts() joins this folder to the file names in kVariants, so the trailing slash is part of the
// path.
const char* const kDir = "/usr/share/fonts/truetype/dejavu/";

struct Case {
    const char* what;
    // A std::string rather than a char pointer because one text must keep a zero byte: the
    // broken-bytes case passes length 15, which is 14 written bytes plus the literal's own
    // terminator.
    std::string text;
};

// Characters from..to, UTF-8, a space every 16: many glyph ids, over several table blocks.
std::string Range(char32_t from, char32_t to) {
    // Both ends are included. The longest form written is three bytes, so `to` must stay at or
    // below 0xFFFF.
    std::string out;
    for (char32_t c = from; c <= to; ++c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes hold 5 + 6 bits: 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three bytes hold 4 + 6 + 6 bits: 0x2190 becomes 0xE2 0x86 0x90.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        // Counted from `from`, not from zero, so the space follows the 16th, 32nd and later
        // characters. 0x21 to 0x7E is 94 characters and gets 5 spaces, which give the wrapping
        // variants places to break.
        if ((c - from) % 16 == 15) out += ' ';
    }
    return out;
}

// Built once, on the first call, and never changed. The tests depend on that fixed order: they
// match a result to its case purely by index.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"empty", ""},
        {"one space", " "},
        {"spaces only", "    "},
        {"a plain label", "Win 1234 coins!"},
        {"words that wrap", "one two three four five six seven eight nine ten"},
        {"a word longer than the box",
         "Supercalifragilisticexpialidocious antidisestablishmentarianism"},
        {"trailing spaces", "a  b   c    "},
        {"newlines and empty lines", "\n\nline one\nline two\n\nline four\n"},
        {"rich text", "<b>bold</b> and <i>it</i> <b><i>both</i></b> <color=#ff000080>red</color>"},
        {"sizes", "<size=30>big</size> small <size=8>tiny</size> again"},
        {"tags that do not parse", "a < b > c <bogus>x</bogus> </b> <color=#zz>y</color> <b>open"},
        {"combining marks", "e\xcc\x81 a\xcc\x88\xcc\x81 n\xcc\x83 o\xcc\xb8"},
        {"CJK (no face has it)", "\xe6\xbc\xa2\xe5\xad\x97 \xe3\x81\x8b\xe3\x81\xaa x"},
        {"right to left", "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"},
        {"missing glyphs and broken bytes", std::string("\xf0\x9f\x98\x80 \xff\xfe a \xf4\x8f\xbf\xbd", 15)},
        {"Latin-1 and Greek", "\xc3\xa9\xc3\xa8\xc3\xbc\xc3\x9f \xc2\xa9 \xc3\x98 \xce\xb1\xce\xb2\xce\xb3 fi AV"},
        {"ASCII, Latin, Greek, Cyrillic, arrows",
         Range(0x21, 0x7E) + Range(0xA1, 0x24F) + Range(0x391, 0x3C9) + Range(0x400, 0x4FF) +
             Range(0x2190, 0x21FF)},
        {"mixed scripts in rich text", "mixed \xe6\xbc\xa2 and <b>\xd8\xb3\xd9\x84 \xc3\xa9</b> x"},
    };
    return cases;
}

// kVariants fills this by position, so moving a field here silently changes the meaning of the
// rows there, where several neighbours share a type.
struct Variant {
    const char* what;
    // A file name below kDir when it is not null.
    const char* font;  // null: the fallback
    int size;
    text::FontStyle style;
    double width, height, scale;
    bool wrap, truncate, bestFit, rich;
};

// The row number is also the index into the vector from Fonts(). The last row turns rich text off,
// so the cases with tags also run with richText false, and it is the one with a zero width and
// height.
const Variant kVariants[] = {
    {"fallback font, wrapped", nullptr, 24, text::FontStyle::Normal, 200, 400, 1, true, true, false, true},
    {"bold italic, scaled, overflow", nullptr, 13, text::FontStyle::BoldAndItalic, 90, 60, 1.5, false, false, false, true},
    {"bold, best fit", nullptr, 20, text::FontStyle::Bold, 120, 50, 1, true, true, true, true},
    {"a game font lacking glyphs", "DejaVuSansMono.ttf", 18, text::FontStyle::Normal, 150, 300, 1, true, true, false, true},
    {"a game font, plain text", "DejaVuSerif.ttf", 30, text::FontStyle::Italic, 0, 0, 1, true, true, false, false},
};

// Every layout of every case in every variant, with the preferred sizes, on one engine.
struct Results {
    // Ordered by variant, then alignment, then case, with the case changing fastest.
    std::vector<text::TextLayout> layouts;
    // Two entries for each layout: the width of layout i at 2 * i, the height at 2 * i + 1.
    std::vector<double> preferred;
};

// Makes 5 variants x 3 alignments (0, 4 and 8) x 18 cases = 270 layouts on the one engine passed
// in. Glyph images collect in that engine's atlas as it goes, so two engines can be compared page
// by page only if both run through this same sequence.
Results LayOut(text::TextEngine& te, const std::vector<text::FontPtr>& fonts) {
    Results r;
    for (std::size_t v = 0; v < std::size(kVariants); ++v)
        for (int align = 0; align < 9; align += 4)
            for (const Case& c : Cases()) {
                const Variant& var = kVariants[v];
                text::TextSettings s;
                // Needs one entry in `fonts` for each variant; a null entry selects the fallback.
                s.font = fonts[v];
                s.fontSize = var.size;
                s.style = var.style;
                s.width = var.width;
                s.height = var.height;
                s.scale = var.scale;
                s.wrap = var.wrap;
                s.truncate = var.truncate;
                s.bestFit = var.bestFit;
                // The size limits are set for every variant, though only the one with bestFit on
                // asks for a fitted size.
                s.minSize = 8;
                s.maxSize = 36;
                s.richText = var.rich;
                // Tied to the last alignment, so a second line spacing is covered without another
                // loop.
                s.lineSpacing = align == 8 ? 1.5f : 1.0f;
                s.alignment = static_cast<text::TextAnchor>(align);
                s.color = {0.5f, 0.25f, 1, 0.75f};
                r.layouts.push_back(te.Layout(s, c.text));
                r.preferred.push_back(te.PreferredWidth(s, c.text));
                r.preferred.push_back(te.PreferredHeight(s, c.text));
            }
    return r;
}

// A variant without a font still gets a null entry, which keeps the indices in step with
// kVariants.
std::vector<text::FontPtr> Fonts() {
    std::vector<text::FontPtr> fonts;
    for (const Variant& v : kVariants) {
        std::string err;
        fonts.push_back(v.font ? text::FontFace::FromFile(std::string(kDir) + v.font, &err)
                               : nullptr);
        // EXPECT, since ASSERT needs a function that returns void. The message is built only on
        // failure, and failure requires v.font to be set, so a null name is never streamed.
        EXPECT_TRUE(!v.font || fonts.back()) << v.font << ": " << err;
    }
    return fonts;
}

}  // namespace

TEST(TextPaths, FastPathsLayOutExactlyAsTheGeneralPath) {
    auto fonts = Fonts();
    // Each engine has its own atlas, while the font faces are shared, so any difference comes from
    // the path taken and not from the faces.
    text::TextEngine general, fast;
    ASSERT_TRUE(fast.fallback()) << "DejaVu Sans is missing";
    // Switched before the first layout, so nothing in this engine comes from a fast path.
    general.setGeneralPathsOnly(true);
    const Results want = LayOut(general, fonts), got = LayOut(fast, fonts);
    ASSERT_EQ(want.layouts.size(), got.layouts.size());
    std::size_t glyphs = 0;
    for (std::size_t i = 0; i < want.layouts.size(); ++i) {
        // Undoes the loop order of LayOut(). With 18 cases perVariant is 54, so i = 100 is variant
        // 1, case 10, and 46 / 18 * 4 = alignment 8.
        const std::size_t perVariant = 3 * Cases().size();
        const Case& c = Cases()[i % Cases().size()];
        SCOPED_TRACE(std::string(kVariants[i / perVariant].what) + ", " + c.what + ", alignment " +
                     std::to_string(i % perVariant / Cases().size() * 4));
        const text::TextLayout &a = want.layouts[i], &b = got.layouts[i];
        EXPECT_EQ(a.lines, b.lines);
        EXPECT_EQ(a.fontSize, b.fontSize);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        EXPECT_EQ(want.preferred[2 * i], got.preferred[2 * i]);
        EXPECT_EQ(want.preferred[2 * i + 1], got.preferred[2 * i + 1]);
        // ASSERT, because the loop below indexes both glyph lists with one counter.
        ASSERT_EQ(a.glyphs.size(), b.glyphs.size());
        for (std::size_t g = 0; g < a.glyphs.size(); ++g) {
            const text::PlacedGlyph &x = a.glyphs[g], &y = b.glyphs[g];
            // Compared with == and no tolerance: the shortcuts must reach the same numbers, not
            // close ones.
            EXPECT_TRUE(x.page == y.page && x.src.x == y.src.x && x.src.y == y.src.y &&
                        x.src.w == y.src.w && x.src.h == y.src.h && x.x == y.x && x.y == y.y &&
                        x.color == y.color)
                << "glyph " << g;
        }
        glyphs += a.glyphs.size();
    }
    // Keeps the test from passing on layouts that are equal only because they are empty.
    EXPECT_GT(glyphs, 1000u);
    // The same glyph images, rasterised in the same order into the same atlas.
    ASSERT_EQ(general.pageCount(), fast.pageCount());
    for (std::size_t p = 0; p < general.pageCount(); ++p) {
        const gfx::Bitmap &a = *general.page(static_cast<int>(p)), &b = *fast.page(static_cast<int>(p));
        for (int y = 0; y < a.height(); ++y)
            ASSERT_TRUE(std::equal(a.row8(y), a.row8(y) + a.width(), b.row8(y))) << "page " << p << " row " << y;
    }
}

// A label laid out again (a frame redrawn) gives the same result, and the engine's reused
// working state carries nothing from one label to the next.
TEST(TextPaths, ALabelLaysOutTheSameAfterAnyOther) {
    text::TextEngine te;
    ASSERT_TRUE(te.fallback()) << "DejaVu Sans is missing";
    text::TextSettings s;
    s.fontSize = 22;
    s.width = 160;
    s.height = 500;
    std::vector<text::TextLayout> first;
    // first[i] belongs to Cases()[i], which the reverse loop relies on.
    for (const Case& c : Cases()) first.push_back(te.Layout(s, c.text));
    // In reverse order, after a long label, a rich one and an empty one.
    te.Layout(s, std::string(3000, 'm') + " <b>x</b>");
    te.Layout(s, "");
    // The test and decrement are one step, so the body sees the last index down to 0 and the
    // unsigned counter is not used after it wraps.
    for (std::size_t i = Cases().size(); i-- > 0;) {
        SCOPED_TRACE(Cases()[i].what);
        text::TextLayout again = te.Layout(s, Cases()[i].text);
        ASSERT_EQ(again.glyphs.size(), first[i].glyphs.size());
        EXPECT_EQ(again.lines, first[i].lines);
        EXPECT_EQ(again.width, first[i].width);
        for (std::size_t g = 0; g < again.glyphs.size(); ++g)
            EXPECT_TRUE(again.glyphs[g].x == first[i].glyphs[g].x &&
                        again.glyphs[g].y == first[i].glyphs[g].y &&
                        again.glyphs[g].src.x == first[i].glyphs[g].src.x &&
                        again.glyphs[g].src.y == first[i].glyphs[g].src.y)
                << "glyph " << g;
    }
}

// Measuring (preferred sizes, the sizes best fit tries) puts no glyph into the atlas: a best
// fit label leaves the atlas exactly as a label laid out at the chosen size does.
TEST(TextPaths, MeasuringRasterisesNothing) {
    // One engine measures and fits, the other only lays out the final size, so extra glyphs in the
    // first atlas would show as a difference.
    text::TextEngine measured, plain;
    ASSERT_TRUE(measured.fallback()) << "DejaVu Sans is missing";
    text::TextSettings s;
    s.width = 150;
    s.height = 40;
    const std::string label = "Grand jackpot 12,345,678";
    EXPECT_GT(measured.PreferredWidth(s, label), 0);
    EXPECT_GT(measured.PreferredHeight(s, label), 0);
    // Not even an empty page may exist yet.
    EXPECT_EQ(measured.pageCount(), 0u);
    s.bestFit = true;
    s.minSize = 6;
    s.maxSize = 60;
    const text::TextLayout fitted = measured.Layout(s, label);
    // Strictly inside the limits, so the search had to reject sizes on both sides; a result at 6
    // or 60 could come from clamping alone.
    ASSERT_GT(fitted.fontSize, 6);
    ASSERT_LT(fitted.fontSize, 60);
    s.bestFit = false;
    // Everything else in `s` stays as it was, so both layouts differ only in how the size was
    // chosen.
    s.fontSize = fitted.fontSize;
    const text::TextLayout direct = plain.Layout(s, label);
    ASSERT_EQ(fitted.glyphs.size(), direct.glyphs.size());
    // With one page each, comparing page 0 covers the whole atlas.
    ASSERT_EQ(measured.pageCount(), 1u);
    ASSERT_EQ(plain.pageCount(), 1u);
    const gfx::Bitmap &a = *measured.page(0), &b = *plain.page(0);
    for (int y = 0; y < a.height(); ++y)
        ASSERT_TRUE(std::equal(a.row8(y), a.row8(y) + a.width(), b.row8(y))) << "row " << y;
}
