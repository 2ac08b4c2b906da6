#pragma once
// Text: fonts (FreeType faces shaped with HarfBuzz), a glyph atlas, and the layout of a label
// (rich-text runs, wrapping, alignment, line spacing, best fit). DejaVu Sans is the fallback
// for every character a font lacks; a character no font has is drawn as the fallback's box.
//
// Threads: one engine per player, main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/image/Bitmap.h"
#include "engine/gfx/RenderList.h"

namespace engine::text {

class FontFace : public std::enable_shared_from_this<FontFace> {
public:
    // Null (and `error` set) when FreeType refuses the bytes.
    static std::shared_ptr<FontFace> FromBytes(std::vector<std::uint8_t> bytes, std::string* error);
    static std::shared_ptr<FontFace> FromFile(const std::string& path, std::string* error);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    bool HasGlyph(char32_t c) const;
    std::string familyName() const;
    struct Impl;
    Impl& impl() { return *m; }

private:
    FontFace() = default;
    std::unique_ptr<Impl> m;
};
using FontPtr = std::shared_ptr<FontFace>;

enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };
// As the phone engine numbers them: upper, middle, lower rows of left, centre, right.
enum class TextAnchor {
    UpperLeft = 0,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};

struct TextSettings {
    FontPtr font;  // null: the fallback font
    int fontSize = 14;
    FontStyle style = FontStyle::Normal;
    float lineSpacing = 1;
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool wrap = true;      // horizontal overflow: wrap (else overflow)
    bool truncate = true;  // vertical overflow: drop lines below the box (else overflow)
    bool bestFit = false;
    int minSize = 10, maxSize = 40;
    bool richText = true;
    gfx::Tint color;
    // The box in pixels; the font sizes are multiplied by `scale` (canvas pixels per unit).
    double width = 0, height = 0;
    double scale = 1;
};

struct PlacedGlyph {
    int page = 0;  // A8 atlas page (TextEngine::page)
    gfx::IntRect src;
    double x = 0, y = 0;  // the glyph image's top-left corner, pixels from the box's top-left
    gfx::Tint color;
};

struct TextLayout {
    std::vector<PlacedGlyph> glyphs;
    double width = 0, height = 0;  // of the laid-out block, pixels
    int fontSize = 0;              // the size used (best fit), before `scale`
    int lines = 0;
};

class TextEngine {
public:
    TextEngine();
    ~TextEngine();
    // Lays out `text` (UTF-8; invalid bytes become U+FFFD; beyond kMaxChars characters the
    // rest is dropped with one warning per engine).
    TextLayout Layout(const TextSettings& settings, std::string_view text);
    // Without wrapping: the widest line; with the box's width: the height.
    double PreferredWidth(const TextSettings& settings, std::string_view text);
    double PreferredHeight(const TextSettings& settings, std::string_view text);
    const FontPtr& fallback();
    static constexpr std::size_t kMaxChars = 16000;
    // Atlas pages.
    std::size_t pageCount() const { return m_pages.size(); }
    gfx::BitmapPtr page(int i) const {
        return i >= 0 && static_cast<std::size_t>(i) < m_pages.size()
                   ? m_pages[static_cast<std::size_t>(i)]
                   : nullptr;
    }

    struct Glyph {
        int page = -1;
        gfx::IntRect rect;
        int left = 0, top = 0;  // bearing of the image from the pen position, pixels (y up)
    };
    const Glyph& GlyphOf(FontFace& face, unsigned glyphId, int pixelSize);

    // Shaping and layout without the faster paths (the flat glyph tables, the plain-text and
    // single-face shortcuts): the reference the fast paths are checked against.
    void setGeneralPathsOnly(bool on) { m_generalOnly = on; }

private:
    struct Scratch;
    // `place`: the glyphs too (else only the block's size and lines: nothing is rasterised).
    TextLayout LayoutAt(const TextSettings& s, std::string_view text, int size, bool place,
                        bool& fits);
    FontPtr m_fallback, m_fallbackBold, m_fallbackItalic, m_fallbackBoldItalic;
    bool m_fallbackTried = false;
    bool m_warnedLong = false;
    bool m_generalOnly = false;
    // Glyphs of one face at one pixel size, by glyph id in blocks of kBlock (allocated when a
    // glyph of the block is first asked for): a lookup is two indexings.
    static constexpr unsigned kBlock = 256;
    struct Slot {
        Glyph glyph;
        bool known = false;
    };
    struct SizeGlyphs {
        const FontFace* face = nullptr;
        std::weak_ptr<const FontFace> owner;  // a face freed (and its address reused) never matches
        int size = 0;
        std::vector<std::unique_ptr<Slot[]>> blocks;
    };
    SizeGlyphs& GlyphsAt(const FontFace& face, int pixelSize);
    const Glyph& GlyphIn(SizeGlyphs& table, FontFace& face, unsigned glyphId, int pixelSize);
    Glyph Rasterise(FontFace& face, unsigned glyphId, int pixelSize);
    std::vector<std::unique_ptr<SizeGlyphs>> m_sizes;
    SizeGlyphs* m_lastSizes = nullptr;
    // The reference lookup (a hash map), used only with setGeneralPathsOnly.
    struct GlyphKey {
        const FontFace* face;
        unsigned id;
        int size;
        bool operator==(const GlyphKey&) const = default;
    };
    struct GlyphKeyHash {
        std::size_t operator()(const GlyphKey& k) const {
            return std::hash<const void*>()(k.face) ^ (std::size_t{k.id} * 0x9E3779B97F4A7C15ull) ^
                   (static_cast<std::size_t>(k.size) << 40);
        }
    };
    std::unordered_map<GlyphKey, Glyph, GlyphKeyHash> m_glyphs;
    std::vector<std::shared_ptr<gfx::Bitmap>> m_pages;
    int m_shelfX = 0, m_shelfY = 0, m_shelfH = 0;
    void* m_ft = nullptr;      // FT_Library
    void* m_buffer = nullptr;  // hb_buffer_t, reused by every layout
    std::unique_ptr<Scratch> m_scratch;  // the layout's working vectors, reused
};

}  // namespace engine::text
