/*
 * Turns UTF-8 labels into glyph rectangles placed on shared atlas pages, shaping with HarfBuzz and
 * rasterising with FreeType. LayoutAt does the work in stages: decode, split into spans by tags,
 * split spans into runs of one face, shape, break into lines, measure against the box and, if
 * asked, place the glyphs. Layout chooses the font size, calling LayoutAt repeatedly for best fit,
 * and the Preferred functions only measure. The engine reuses its scratch vectors, shaping buffer
 * and glyph tables between calls, and a FontFace remembers the sizes last set on it, so calls that
 * share an engine or a face must not overlap.
 */
#include "engine/text/TextEngine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace engine::text {

// Owns the font's bytes and the handles of both libraries. FreeType and HarfBuzz read `bytes` in
// place, so the vector must not change or be freed while a handle is open.
struct FontFace::Impl {
    std::vector<std::uint8_t> bytes;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    hb_blob_t* blob = nullptr;
    hb_face_t* hbFace = nullptr;
    hb_font_t* hbFont = nullptr;
    // The pixel size last set on `face`; 0 means none yet. It is separate from scalePx, because
    // shaping and rasterising keep their own sizes.
    int rasterSize = 0;
    // Latin-1 coverage, filled once at load: the per-character face choice reads it.
    bool hasLatin1[256] = {};
    // The shaping scale (pixels) last set on hbFont.
    int scalePx = -1;
    // The extents at the last pixel size asked for.
    int extentsPx = -1;
    hb_font_extents_t extents{};
    // Releases dependents before what they use: font, face, blob, then the FreeType face before
    // its library. The null checks allow for an Impl that FromBytes gave up on halfway, and
    // `bytes` goes last because members are destroyed after this body.
    ~Impl() {
        if (hbFont) hb_font_destroy(hbFont);
        if (hbFace) hb_face_destroy(hbFace);
        if (blob) hb_blob_destroy(blob);
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
};

// Defined here, where Impl is a complete type and can be destroyed.
FontFace::~FontFace() = default;

// On failure returns null and stores the reason if `error` is given; on success `error` is left as
// it was. Handles opened before a failure are released by Impl's destructor.
std::shared_ptr<FontFace> FontFace::FromBytes(std::vector<std::uint8_t> bytes, std::string* error) {
    auto impl = std::make_unique<FontFace::Impl>();
    impl->bytes = std::move(bytes);
    auto fail = [&](const std::string& why) -> std::shared_ptr<FontFace> {
        if (error) *error = why;
        return nullptr;
    };
    if (impl->bytes.empty()) return fail("the font file is empty");
    if (FT_Init_FreeType(&impl->lib)) return fail("FreeType could not start");
    // FreeType calls return 0 on success, so a nonzero result is the failure. Index 0 takes the
    // first face of a font collection.
    if (FT_New_Memory_Face(impl->lib, impl->bytes.data(), static_cast<FT_Long>(impl->bytes.size()),
                           0, &impl->face))
        return fail("FreeType does not read this font file");
    if (!FT_IS_SCALABLE(impl->face)) return fail("the font is not scalable");
    // The blob borrows the bytes: read-only mode keeps HarfBuzz from writing to them, and without
    // a destroy callback it does not free them.
    impl->blob = hb_blob_create(reinterpret_cast<const char*>(impl->bytes.data()),
                                static_cast<unsigned>(impl->bytes.size()), HB_MEMORY_MODE_READONLY,
                                nullptr, nullptr);
    impl->hbFace = hb_face_create(impl->blob, 0);
    impl->hbFont = hb_font_create(impl->hbFace);
    // The first 256 Unicode code points are Latin-1. Glyph 0 is the font's missing-glyph box, so
    // it counts as not covered.
    for (char32_t c = 0; c < 256; ++c) {
        hb_codepoint_t g = 0;
        impl->hasLatin1[c] = hb_font_get_nominal_glyph(impl->hbFont, c, &g) && g != 0;
    }
    auto f = std::shared_ptr<FontFace>(new FontFace());
    f->m = std::move(impl);
    return f;
}

std::shared_ptr<FontFace> FontFace::FromFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return nullptr;
    }
    // In large reads (a byte-wise copy took milliseconds per font at start-up).
    std::vector<std::uint8_t> bytes;
    char chunk[1 << 16];
    // The last chunk is usually short, which puts the stream in a failed state although bytes
    // arrived; gcount still reports them. A file of 70000 bytes comes as 65536, then 4464, and the
    // next read yields 0 and ends the loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    return FromBytes(std::move(bytes), error);
}

bool FontFace::HasGlyph(char32_t c) const {
    if (c < 256) return m->hasLatin1[c];
    hb_codepoint_t g = 0;
    return hb_font_get_nominal_glyph(m->hbFont, c, &g) && g != 0;
}

std::string FontFace::familyName() const {
    return m->face->family_name ? m->face->family_name : "";
}

namespace {

constexpr const char* kFallbackDir = "/usr/share/fonts/truetype/dejavu/";

// std::round (halves away from zero) without the library call, exact below 2^52.
double Round(double v) {
    // Written as a negation so that NaN takes this path as well as infinities and huge values,
    // none of which may be cast to a 64-bit integer below.
    if (!(std::fabs(v) < 4503599627370496.0)) return std::round(v);
    // The cast cuts toward zero and the next step adds one away from zero if needed: -2.5 gives
    // -2, the remainder 0.5 counts, and the result is -3.
    const double t = static_cast<double>(static_cast<std::int64_t>(v));
    // Without a branch: whether a pen position's fraction reaches a half is anyone's guess.
    return t + std::copysign(static_cast<double>(std::fabs(v - t) >= 0.5), v);
}

// Decodes into `out` (cleared first), keeping its capacity.
void DecodeUtf8(std::string_view s, std::size_t maxChars, std::u32string& out, bool& cut) {
    // Every character takes at least one byte: size once, then write in place.
    out.resize(std::min(s.size(), maxChars));
    cut = false;
    std::size_t i = 0, n = 0;
    while (i < s.size()) {
        // Tested before decoding, so a text of exactly maxChars characters is not reported as cut.
        if (n >= maxChars) {
            cut = true;
            break;
        }
        unsigned char c = static_cast<unsigned char>(s[i]);
        // What a bad byte yields: one replacement character and a step of one byte, so decoding
        // picks up again at the very next byte.
        char32_t cp = 0xFFFD;
        int len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6 || (c >> 4) == 14 || (c >> 3) == 30) {
            // The lead byte's top bits give the length: 110 for two bytes, 1110 for three, 11110
            // for four. A continuation byte without a lead matches none of them and stays a
            // replacement character.
            len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
            char32_t v = c & (len == 2 ? 0x1f : len == 3 ? 0x0f : 0x07);
            // A sequence cut off by the end of the text is refused before its missing bytes would
            // be read.
            bool ok = i + len <= s.size();
            for (int k = 1; ok && k < len; ++k) {
                unsigned char d = static_cast<unsigned char>(s[i + k]);
                if ((d >> 6) != 2) ok = false;
                v = (v << 6) | (d & 0x3f);
            }
            // Refuses values above U+10FFFF, surrogates and overlong forms. E2 82 AC gives 2, then
            // 130, then 8364, which is U+20AC and passes; C0 80 gives 0, too small for two bytes,
            // so each of its bytes becomes a replacement character.
            if (ok && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF) && !(len == 2 && v < 0x80) &&
                !(len == 3 && v < 0x800) && !(len == 4 && v < 0x10000))
                cp = v;
            else
                len = 1;
        }
        out[n++] = cp;
        i += static_cast<std::size_t>(len);
    }
    out.resize(n);
}

struct Attr {
    gfx::Tint color;
    int size = 14;
    bool bold = false, italic = false;
};

// A run of text with one set of attributes: [begin, end) of the decoded label.
struct Span {
    std::size_t begin, end;
    Attr attr;
};

// Colours are packed as red, green, blue, alpha from the high byte down. Names match in lower case
// only, and `out` is left alone when the result is false.
bool ParseColor(const std::u32string& v, gfx::Tint& out) {
    static const std::pair<const char*, std::uint32_t> named[] = {
        {"black", 0x000000ff}, {"white", 0xffffffff},   {"red", 0xff0000ff},
        {"green", 0x008000ff}, {"blue", 0x0000ffff},    {"yellow", 0xffff00ff},
        {"cyan", 0x00ffffff},  {"magenta", 0xff00ffff}, {"grey", 0x808080ff},
        {"gray", 0x808080ff},  {"orange", 0xffa500ff},  {"lime", 0x00ff00ff}};
    std::string s(v.begin(), v.end());
    std::uint32_t rgba = 0;
    if (!s.empty() && s[0] == '#') {
        if (s.size() != 7 && s.size() != 9) return false;
        // With nothing but hex digits left, stoul can neither throw nor stop early, and eight
        // digits fit in 32 bits.
        for (std::size_t i = 1; i < s.size(); ++i)
            if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
        rgba = static_cast<std::uint32_t>(std::stoul(s.substr(1), nullptr, 16));
        // Six digits mean opaque: #ff8000 is shifted to ff800000 and then gets ff as its alpha
        // byte.
        if (s.size() == 7) rgba = (rgba << 8) | 0xff;
    } else {
        bool found = false;
        for (auto& [n, c] : named)
            if (s == n) rgba = c, found = true;
        if (!found) return false;
    }
    out = {((rgba >> 24) & 0xff) / 255.0f, ((rgba >> 16) & 0xff) / 255.0f,
           ((rgba >> 8) & 0xff) / 255.0f, (rgba & 0xff) / 255.0f};
    return true;
}

// Rich-text tags: <b>, <i>, <color=#rrggbb[aa]|name>, <size=N> and their closing tags. A tag
// that does not parse, or closes nothing, is shown as text. The text between tags stays in
// place, so each span is a range of `t`.
void ParseRich(const std::u32string& t, const Attr& base, std::vector<Span>& spans) {
    // Each entry holds a tag's name and the attributes in force before it, so closing the tag
    // restores them whatever it had changed.
    std::vector<std::pair<std::string, Attr>> stack;
    Attr cur = base;
    std::size_t from = 0;
    // Ends the pending text with the current attributes, so it has to run before `cur` changes.
    // Empty ranges are skipped: "a<b>c</b>" gives [0,1) plain and [4,5) bold, with nothing for the
    // end.
    auto flush = [&](std::size_t to) {
        if (to > from) spans.push_back({from, to, cur});
    };
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] != U'<') continue;
        std::size_t end = t.find(U'>', i);
        // A '<' without a '>' fewer than 64 characters on is ordinary text.
        if (end == std::u32string::npos || end - i >= 64) continue;
        std::u32string body = t.substr(i + 1, end - i - 1);
        std::string name;
        std::u32string value;
        bool closing = !body.empty() && body[0] == U'/';
        std::size_t eq = body.find(U'=');
        // The key lies between the optional slash and the '=': "size=20" gives key "size" and
        // value "20", and "/b" gives "b".
        std::u32string key = body.substr(closing ? 1 : 0, eq == std::u32string::npos
                                                              ? std::u32string::npos
                                                              : eq - (closing ? 1 : 0));
        // Characters outside ASCII become '?', which occurs in no tag name, so they can't be
        // mistaken for a tag.
        for (char32_t c : key) name.push_back(static_cast<char>(c < 128 ? c : '?'));
        if (eq != std::u32string::npos) value = body.substr(eq + 1);
        Attr next = cur;
        bool ok = false;
        if (closing) {
            // Only the innermost open tag can be closed: in "<b><i>x</b>" the closing tag doesn't
            // match "i" and is shown as text.
            if (eq == std::u32string::npos && !stack.empty() && stack.back().first == name) {
                flush(i);
                cur = stack.back().second;
                stack.pop_back();
                i = end;
                from = end + 1;
                continue;
            }
        } else if (name == "b" && eq == std::u32string::npos) {
            next.bold = true, ok = true;
        } else if (name == "i" && eq == std::u32string::npos) {
            next.italic = true, ok = true;
        } else if (name == "color" && eq != std::u32string::npos) {
            ok = ParseColor(value, next.color);
            // The label's own alpha still applies, so fading a label fades its coloured words too:
            // 0.5 times a tag alpha of 0.5 gives 0.25.
            next.color.a *= base.color.a;
        } else if (name == "size" && eq != std::u32string::npos && !value.empty() &&
                   value.size() < 5 &&
                   std::all_of(value.begin(), value.end(),
                               [](char32_t c) { return c >= U'0' && c <= U'9'; })) {
            // At most four digits get here, so n can't overflow; "0" is raised to 1 and "9999"
            // lowered to 500.
            int n = 0;
            for (char32_t c : value) n = n * 10 + static_cast<int>(c - U'0');
            next.size = std::clamp(n, 1, 500);
            ok = true;
        }
        // A tag that isn't accepted leaves `i` and `from` alone, so its characters stay in the
        // pending range. The scan goes on with the next character, which lets "<<b>" still open
        // bold at the second '<'.
        if (ok) {
            flush(i);
            stack.push_back({name, cur});
            cur = next;
            i = end;
            from = end + 1;
        }
    }
    // Tags still open at the end apply up to the last character.
    flush(t.size());
}

}  // namespace

// The layout's working vectors, kept between labels so a label allocates only its result.
struct TextEngine::Scratch {
    // A shaped run: one face at one pixel size in one colour.
    struct Run {
        // Borrowed: the settings' font or the engine's fallbacks keep the face alive during the
        // layout.
        FontFace* face;
        int px;
        gfx::Tint color;
        // In pixels, with ascent and descent both measured as positive distances from the
        // baseline.
        double ascent, descent, lineHeight;
    };
    // A shaped glyph in logical order (advance and offsets in 26.6 pixels).
    struct Item {
        // The font's glyph index, not a character; the character is in `ch`, and line breaking
        // goes by that one.
        unsigned id;
        unsigned run;
        char32_t ch;
        hb_position_t advance, xOff, yOff;
        double Advance() const { return advance / 64.0; }
    };
    struct Line {
        // A half-open range of items, not of characters: shaping can turn several characters into
        // one glyph.
        std::size_t from, to;
        double width, ascent, descent, height;
    };
    std::u32string text;
    std::vector<Span> spans;
    std::vector<Run> runs;
    std::vector<Item> items;
    std::vector<Line> lines;
};

TextEngine::TextEngine() : m_scratch(std::make_unique<Scratch>()) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) == 0) m_ft = lib;
}

TextEngine::~TextEngine() {
    if (m_buffer) hb_buffer_destroy(static_cast<hb_buffer_t*>(m_buffer));
    if (m_ft) FT_Done_FreeType(static_cast<FT_Library>(m_ft));
}

// The flag is set before loading, so missing fonts are neither looked for nor reported again on
// later calls. The styled faces are optional and may stay null; LayoutAt's faceFor then picks
// another one.
const FontPtr& TextEngine::fallback() {
    if (!m_fallbackTried) {
        m_fallbackTried = true;
        std::string err;
        m_fallback = FontFace::FromFile(std::string(kFallbackDir) + "DejaVuSans.ttf", &err);
        if (!m_fallback)
            std::fprintf(stderr, "text: the fallback font cannot be used: %s\n", err.c_str());
        m_fallbackBold =
            FontFace::FromFile(std::string(kFallbackDir) + "DejaVuSans-Bold.ttf", nullptr);
        m_fallbackItalic =
            FontFace::FromFile(std::string(kFallbackDir) + "DejaVuSans-Oblique.ttf", nullptr);
        m_fallbackBoldItalic =
            FontFace::FromFile(std::string(kFallbackDir) + "DejaVuSans-BoldOblique.ttf", nullptr);
    }
    return m_fallback;
}

TextEngine::SizeGlyphs& TextEngine::GlyphsAt(const FontFace& face, int pixelSize) {
    // The address alone is not enough, since a new face may be allocated where a freed one was.
    // The expired owner tells the two apart.
    auto is = [&](const SizeGlyphs& t) {
        return t.face == &face && t.size == pixelSize && !t.owner.expired();
    };
    if (m_lastSizes && is(*m_lastSizes)) return *m_lastSizes;
    for (auto& t : m_sizes)
        if (is(*t)) return *(m_lastSizes = t.get());
    // The tables of freed faces go (their atlas space stays).
    std::erase_if(m_sizes, [](const std::unique_ptr<SizeGlyphs>& t) { return t->owner.expired(); });
    // Tables sit behind unique_ptr, so references to them survive growth of the vector.
    // m_lastSizes is set again at once, because the erase above may have freed the table it
    // pointed to.
    m_sizes.push_back(std::make_unique<SizeGlyphs>());
    m_lastSizes = m_sizes.back().get();
    m_lastSizes->face = &face;
    // A weak reference: the table notices when the face is freed but doesn't keep it alive.
    m_lastSizes->owner = face.weak_from_this();
    m_lastSizes->size = pixelSize;
    return *m_lastSizes;
}

// Finds a glyph in a map when m_generalOnly is set, otherwise in the table for its face and size.
// Either way it is rasterised at its first use and found ready later.
const TextEngine::Glyph& TextEngine::GlyphOf(FontFace& face, unsigned glyphId, int pixelSize) {
    if (m_generalOnly) {
        GlyphKey key{&face, glyphId, pixelSize};
        auto it = m_glyphs.find(key);
        if (it != m_glyphs.end()) return it->second;
        return m_glyphs.emplace(key, Rasterise(face, glyphId, pixelSize)).first->second;
    }
    return GlyphIn(GlyphsAt(face, pixelSize), face, glyphId, pixelSize);
}

const TextEngine::Glyph& TextEngine::GlyphIn(SizeGlyphs& t, FontFace& face, unsigned glyphId,
                                             int pixelSize) {
    // Blocks are allocated when one of their glyphs is first used, so a font with many glyphs
    // costs memory only where text touches it. Glyph kBlock + 3 is slot 3 of block 1.
    const std::size_t b = glyphId / kBlock;
    if (b >= t.blocks.size()) t.blocks.resize(b + 1);
    if (!t.blocks[b]) t.blocks[b] = std::make_unique<Slot[]>(kBlock);
    Slot& slot = t.blocks[b][glyphId % kBlock];
    // `known` is set even when Rasterise yields no image, so spaces and glyphs that fail to load
    // are not tried again.
    if (!slot.known) {
        slot.glyph = Rasterise(face, glyphId, pixelSize);
        slot.known = true;
    }
    return slot.glyph;
}

// Draws a glyph with FreeType and packs it into the newest atlas page. A glyph that fails to load,
// has no pixels or doesn't fit a page keeps its default page, and placement skips those with a
// negative one.
TextEngine::Glyph TextEngine::Rasterise(FontFace& face, unsigned glyphId, int pixelSize) {
    Glyph g;
    FontFace::Impl& f = face.impl();
    if (f.rasterSize != pixelSize) {
        FT_Set_Pixel_Sizes(f.face, 0, static_cast<FT_UInt>(pixelSize));
        f.rasterSize = pixelSize;
    }
    if (FT_Load_Glyph(f.face, glyphId, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) == 0) {
        // FreeType reuses this slot for the next glyph it loads, so the pixels are copied out
        // before returning.
        FT_GlyphSlot slot = f.face->glyph;
        const FT_Bitmap& b = slot->bitmap;
        const int w = static_cast<int>(b.width), h = static_cast<int>(b.rows);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        constexpr int kPage = 1024;
        // Leaves room for an empty pixel on both sides of the page. The copy below takes one byte
        // per pixel, so other pixel modes are not stored.
        if (w > 0 && h > 0 && w <= kPage - 2 && h <= kPage - 2 &&
            b.pixel_mode == FT_PIXEL_MODE_GRAY) {
            // Glyphs fill a shelf from left to right; one that doesn't fit starts a new shelf
            // below the tallest glyph so far. At x 1010 a width of 20 needs 1031, more than 1024,
            // so x returns to 1, and from y 1 with a shelf height of 18 the new y is 20.
            if (m_pages.empty() || m_shelfX + w + 1 > kPage) {
                m_shelfX = 1;
                m_shelfY += m_shelfH + 1;
                m_shelfH = 0;
            }
            // Also makes the first page, undoing the shelf step above. Only the newest page is
            // filled; space left on earlier ones is not used again.
            if (m_pages.empty() || m_shelfY + h + 1 > kPage) {
                m_pages.push_back(
                    std::make_shared<gfx::Bitmap>(kPage, kPage, gfx::PixelFormat::A8));
                m_shelfX = 1;
                m_shelfY = 1;
                m_shelfH = 0;
            }
            gfx::Bitmap& page = *m_pages.back();
            for (int y = 0; y < h; ++y)
                std::copy_n(b.buffer + static_cast<std::ptrdiff_t>(y) * b.pitch, w,
                            page.row8(m_shelfY + y) + m_shelfX);
            g.page = static_cast<int>(m_pages.size()) - 1;
            g.rect = {m_shelfX, m_shelfY, w, h};
            // The extra pixel keeps neighbouring glyphs apart on the page.
            m_shelfX += w + 1;
            m_shelfH = std::max(m_shelfH, h);
        }
    }
    return g;
}

// Lays the text out at one size, given before s.scale is applied, while the results are in scaled
// pixels. Without `place` it stops after measuring and rasterises nothing, which keeps the trial
// sizes of best fit cheap.
TextLayout TextEngine::LayoutAt(const TextSettings& s, std::string_view utf8, int size,
                                bool place, bool& fits) {
    TextLayout out;
    out.fontSize = size;
    fits = true;
    const FontPtr& fb = fallback();
    FontFace* primary = s.font ? s.font.get() : fb.get();
    // Without any font the result is empty and `fits` stays true.
    if (!primary) return out;
    Scratch& sc = *m_scratch;
    // Plain ASCII without tags (most labels) is shaped from its bytes: nothing to decode.
    bool plainAscii = !m_generalOnly && utf8.size() <= kMaxChars;
    // A '<' matters only in rich text; elsewhere it is a character like the rest and the fast path
    // stays open.
    for (std::size_t k = 0; plainAscii && k < utf8.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(utf8[k]);
        plainAscii = c < 0x80 && (c != '<' || !s.richText);
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    bool cut = false;
    const std::u32string& text = sc.text;
    if (plainAscii)
        sc.text.clear();
    else
        DecodeUtf8(utf8, kMaxChars, sc.text, cut);
    const std::size_t length = plainAscii ? utf8.size() : text.size();
    // In the fast path the decoded text is empty and a byte index is also a character index, so
    // later steps read characters through this and use `length`, not `text`.
    auto charAt = [&](std::size_t k) -> char32_t { return plainAscii ? bytes[k] : text[k]; };
    if (cut && !m_warnedLong) {
        m_warnedLong = true;
        std::fprintf(stderr, "text: a label of more than %zu characters is cut there\n", kMaxChars);
    }
    Attr base;
    base.color = s.color;
    base.size = size;
    base.bold = s.style == FontStyle::Bold || s.style == FontStyle::BoldAndItalic;
    base.italic = s.style == FontStyle::Italic || s.style == FontStyle::BoldAndItalic;
    std::vector<Span>& spans = sc.spans;
    spans.clear();
    // Most labels have no tag: one span, no parsing.
    if (!plainAscii && s.richText && (m_generalOnly || utf8.find('<') != std::string_view::npos))
        ParseRich(text, base, spans);
    else if (length > 0)
        spans.push_back({0, length, base});
    // A scale that is zero, negative, infinite or NaN counts as 1.
    const double scale = s.scale > 0 && std::isfinite(s.scale) ? s.scale : 1;

    // Shaped clusters in logical order, each with its run.
    auto& runs = sc.runs;
    auto& items = sc.items;
    runs.clear();
    items.clear();
    // For the fallback fonts a missing style gives way to the nearest one loaded: bold italic to
    // bold, then italic, then regular.
    auto faceFor = [&](const Attr& a) -> FontFace* {
        if (s.font) return s.font.get();  // the game's font: its own styles only
        if (a.bold && a.italic && m_fallbackBoldItalic) return m_fallbackBoldItalic.get();
        if (a.bold && m_fallbackBold) return m_fallbackBold.get();
        if (a.italic && m_fallbackItalic) return m_fallbackItalic.get();
        return fb.get();
    };
    if (!m_buffer) m_buffer = hb_buffer_create();
    hb_buffer_t* buf = static_cast<hb_buffer_t*>(m_buffer);
    items.reserve(length);
    for (const Span& sp : spans) {
        FontFace* want = faceFor(sp.attr);
        // Rounded to whole pixels, so size 14 at scale 1.25 is 17.5 and becomes 18. The lower
        // bound of 1 keeps size 0 usable.
        const int px = std::max(1, static_cast<int>(std::lround(sp.attr.size * scale)));
        // The fallback face itself needs no per-character choice.
        const bool oneFace = !m_generalOnly && (want == fb.get() || !fb);
        std::size_t i = sp.begin;
        while (i < sp.end) {
            // A run of characters one face has (the wanted face, else the fallback).
            auto pick = [&](char32_t c) -> FontFace* {
                // A newline stays with the wanted face, so it doesn't split a run. If there is no
                // fallback, the wanted face also takes characters it lacks.
                if (c == U'\n' || want->HasGlyph(c) || !fb) return want;
                return fb.get();
            };
            FontFace* face = want;
            std::size_t j = sp.end;
            // Neighbouring characters with the same choice are shaped together: if the wanted face
            // lacks only the third letter of four, the runs have two, one and one characters.
            if (!oneFace) {
                face = pick(charAt(i));
                j = i + 1;
                while (j < sp.end && pick(charAt(j)) == face) ++j;
            }
            const std::size_t start = i;
            const int count = static_cast<int>(j - i);
            hb_buffer_clear_contents(buf);
            if (plainAscii)
                hb_buffer_add_latin1(buf, bytes + i, count, 0, count);
            else
                hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(text.data() + i), count,
                                    0, count);
            // Clearing the buffer also dropped the previous run's script and direction, so they
            // are guessed anew from this run's characters.
            hb_buffer_guess_segment_properties(buf);
            FontFace::Impl& fi = face->impl();
            hb_font_t* font = fi.hbFont;
            // Positions come out in 1/64 pixel, so 16 pixels give a scale of 1024. A face can be
            // used at several sizes, hence the check for each run.
            if (fi.scalePx != px || m_generalOnly) {
                hb_font_set_scale(font, px * 64, px * 64);
                fi.scalePx = px;
            }
            hb_shape(font, buf, nullptr, 0);
            unsigned n = 0;
            hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
            hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, nullptr);
            if (fi.extentsPx != px || m_generalOnly) {
                fi.extents = {};
                hb_font_get_h_extents(font, &fi.extents);
                fi.extentsPx = px;
            }
            // Moves on before the `continue`, so a run that shapes to nothing can't repeat
            // forever.
            i = j;
            if (n == 0) continue;  // every run has a glyph: a line's runs are a range
            const hb_font_extents_t& ext = fi.extents;
            const unsigned run = static_cast<unsigned>(runs.size());
            // HarfBuzz gives the descender as a negative number. Ascender 960, descender -256 and
            // no gap become 15 up, 4 down and a line height of 19.
            runs.push_back({face, px, sp.attr.color, ext.ascender / 64.0, -ext.descender / 64.0,
                            (ext.ascender - ext.descender + ext.line_gap) / 64.0});
            // The run was added to the buffer as its own slice, so clusters count from its
            // beginning and `start` turns them back into label positions.
            for (unsigned k = 0; k < n; ++k)
                items.push_back({info[k].codepoint, run, charAt(start + info[k].cluster),
                                 pos[k].x_advance, pos[k].x_offset, pos[k].y_offset});
        }
    }

    // Lines, in one pass over the glyphs: break at newlines, and (wrapping) at the last space
    // before the box's edge, or inside a word longer than the box. A line's width is its pen
    // advance without the trailing spaces; its metrics are the largest of its runs'.
    const double boxW = s.width, boxH = s.height;
    const double basePx = std::max(1.0, size * scale);
    auto& lines = sc.lines;
    lines.clear();
    std::size_t from = 0;  // the current line's first item
    // Ends a line before item `to`, with `x` as the pen there. Runs are numbered in item order and
    // none is empty, so the runs of the first and last item bound all those on the line.
    auto close = [&](std::size_t to, double x) {
        Scratch::Line line{from, to, 0, 0, 0, 0};
        if (to > from)
            for (unsigned r = items[from].run; r <= items[to - 1].run; ++r) {
                line.ascent = std::max(line.ascent, runs[r].ascent);
                line.descent = std::max(line.descent, runs[r].descent);
                line.height = std::max(line.height, runs[r].lineHeight);
            }
        double w = x;
        // Spaces at the end don't count for alignment: advances 8, 8, 4, 4 with two trailing
        // spaces give 24 - 8 = 16.
        for (std::size_t k = to; k > from && items[k - 1].ch == U' '; --k)
            w -= items[k - 1].Advance();
        line.width = std::max(0.0, w);
        if (line.height == 0) {
            // An empty line is as tall as the base size.
            line.height = basePx * 1.164;
            line.ascent = basePx * 0.928;
            line.descent = basePx * 0.236;
        }
        lines.push_back(line);
    };
    // penAfterSpace remembers the pen at the last place to break, so closing there needs no new
    // sum. SIZE_MAX in lastSpace means the line has no space yet.
    double pen = 0, penAfterSpace = 0;
    std::size_t lastSpace = SIZE_MAX;
    const bool wrap = s.wrap && boxW > 0;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const Scratch::Item& it = items[k];
        // The newline's item belongs to neither line, so its advance counts for none.
        if (it.ch == U'\n') {
            close(k, pen);
            from = k + 1;
            pen = 0;
            lastSpace = SIZE_MAX;
            continue;
        }
        // A line takes at least one glyph, so a box narrower than a glyph still makes progress,
        // and spaces may hang over the edge. With a box of 50 and advances of 10, "aaa bbb"
        // overflows at the second b: the first line closes after the space with width 30 and the
        // next begins at the first b.
        if (wrap && pen + it.Advance() > boxW + 1e-6 && k > from && it.ch != U' ') {
            const bool atSpace = lastSpace != SIZE_MAX;
            const std::size_t breakAt = atSpace ? lastSpace + 1 : k;
            close(breakAt, atSpace ? penAfterSpace : pen);
            from = breakAt;
            pen = 0;
            // Glyphs after the break that were already passed move to the new line, so their
            // advances are added up again.
            for (std::size_t q = breakAt; q < k; ++q) pen += items[q].Advance();
            lastSpace = SIZE_MAX;
        }
        pen += it.Advance();
        if (it.ch == U' ') {
            lastSpace = k;
            penAfterSpace = pen;
        }
    }
    // Closes the last line even if it has no items, so an empty label has one line and a trailing
    // newline adds another.
    close(items.size(), pen);

    const double spacing = std::isfinite(s.lineSpacing) ? s.lineSpacing : 1;
    double total = 0;
    std::size_t keep = 0;
    for (std::size_t L = 0; L < lines.size(); ++L) {
        // The first line counts only ascent and descent, later ones their full height times the
        // spacing. Ascent 15, descent 4, height 20 and spacing 1.5 give 19 and then 30, together
        // 49.
        double h = L == 0 ? lines[L].ascent + lines[L].descent : lines[L].height * spacing;
        // Truncation drops whole lines, this one and all after it. A box height of 0 or less means
        // no limit.
        if (s.truncate && boxH > 0 && total + h > boxH + 1e-6) {
            fits = false;
            break;
        }
        total += h;
        keep = L + 1;
        // Wrapping can still leave a line too wide, such as a single wide glyph, so best fit
        // checks the width separately.
        if (s.bestFit && boxW > 0 && lines[L].width > boxW + 1e-6) fits = false;
    }
    if (!s.truncate && s.bestFit && boxH > 0 && total > boxH + 1e-6) fits = false;
    lines.resize(keep);
    out.lines = static_cast<int>(keep);
    out.height = total;
    for (auto& l : lines) out.width = std::max(out.width, l.width);

    if (!place) return out;
    // Alignment values run through left, centre and right for the top row, then the middle, then
    // the bottom: value 4 gives column 1 and row 1, the centre.
    const int col = static_cast<int>(s.alignment) % 3, row = static_cast<int>(s.alignment) / 3;
    // Text taller than the box overflows according to its row: 60 in a box of 40 starts at -10
    // when centred and at -20 at the bottom.
    double top = row == 0 ? 0 : row == 1 ? (boxH - total) / 2 : boxH - total;
    double y = top;
    out.glyphs.reserve(items.size());
    for (std::size_t L = 0; L < lines.size(); ++L) {
        const Scratch::Line& line = lines[L];
        // Spacing is added above the text, as the baseline is measured up from the line's bottom.
        // With y 19, height 20, spacing 1.5 and descent 4, the bottom is 49 and the baseline 45.
        double baseline = L == 0 ? y + line.ascent : y + line.height * spacing - line.descent;
        y = L == 0 ? y + line.ascent + line.descent : y + line.height * spacing;
        double x0 = col == 0 ? 0 : col == 1 ? (boxW - line.width) / 2 : boxW - line.width;
        double x = 0;
        unsigned tableRun = ~0u;  // the run whose glyph table `table` is
        SizeGlyphs* table = nullptr;
        for (std::size_t k = line.from; k < line.to; ++k) {
            const Scratch::Item& it = items[k];
            if (it.ch == U'\n') continue;
            const Scratch::Run& r = runs[it.run];
            // The offset shifts this glyph alone, while the advance moves the pen for those after
            // it.
            const double gx = x + it.xOff / 64.0;
            x += it.Advance();
            if (!m_generalOnly && it.run != tableRun) {
                table = &GlyphsAt(*r.face, r.px);
                tableRun = it.run;
            }
            // A glyph met before: straight from its block.
            const Slot* known = nullptr;
            // Looks without allocating a block; a miss goes to GlyphIn, which does. With
            // m_generalOnly the table stays null and GlyphOf is used.
            if (table) {
                const std::size_t b = it.id / kBlock;
                if (b < table->blocks.size() && table->blocks[b]) {
                    known = &table->blocks[b][it.id % kBlock];
                    if (!known->known) known = nullptr;
                }
            }
            const Glyph& gl = known           ? known->glyph
                              : m_generalOnly ? GlyphOf(*r.face, it.id, r.px)
                                              : GlyphIn(*table, *r.face, it.id, r.px);
            if (gl.page < 0) continue;  // spaces and empty glyphs
            PlacedGlyph& pg = out.glyphs.emplace_back();
            pg.page = gl.page;
            pg.src = gl.rect;
            // Whole pixels keep glyphs sharp (the same rounding wherever the label is).
            pg.x = Round(x0 + gx) + gl.left;
            // y grows downward here, while the glyph's offset and top are measured upward, so both
            // are subtracted: baseline 45 and top 12 put the image at 33.
            pg.y = Round(baseline - it.yOff / 64.0) - gl.top;
            pg.color = r.color;
        }
    }
    return out;
}

// Without best fit the font size is used as given, within 0 to 1000. With it, sizes are tried by
// measuring, and only the chosen one is placed.
TextLayout TextEngine::Layout(const TextSettings& s, std::string_view text) {
    bool fits = true;
    if (!s.bestFit) return LayoutAt(s, text, std::clamp(s.fontSize, 0, 1000), true, fits);
    // Swapped limits are tolerated: a minimum of 40 with a maximum of 20 searches size 20 alone.
    int lo = std::clamp(std::min(s.minSize, s.maxSize), 1, 1000),
        hi = std::clamp(s.maxSize, lo, 1000);
    // The largest size from minSize to maxSize at which the text fits the box.
    int best = lo;
    // Halves the range on the assumption that text fitting at one size also fits at smaller ones.
    // From 10 to 40 it tries 25; if that fits it tries 33, and if that doesn't, 29. When no size
    // fits, `best` is still the smallest.
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        LayoutAt(s, text, mid, false, fits);
        if (fits) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return LayoutAt(s, text, best, true, fits);
}

// With wrapping off, the result is the width of the widest line between newlines, whatever the
// box's size.
double TextEngine::PreferredWidth(const TextSettings& s, std::string_view text) {
    TextSettings t = s;
    t.wrap = false;
    t.truncate = false;
    t.bestFit = false;
    bool fits;
    return LayoutAt(t, text, std::clamp(s.fontSize, 0, 1000), false, fits).width;
}

// Wrapping stays as set, so the height depends on s.width, while s.height has no effect with
// truncation and best fit off.
double TextEngine::PreferredHeight(const TextSettings& s, std::string_view text) {
    TextSettings t = s;
    t.truncate = false;
    t.bestFit = false;
    bool fits;
    return LayoutAt(t, text, std::clamp(s.fontSize, 0, 1000), false, fits).height;
}

}  // namespace engine::text
