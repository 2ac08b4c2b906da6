/*
 * Checks the path from image bytes to texture pixels and back, then pixel access, sprites and
 * uploads. Inputs come from the engine's own encoder, from stb and from libjpeg, so the decoder
 * also meets files that the engine did not write. LoadImage replaces the size and pixels of an
 * existing texture, and on failure leaves it at the placeholder size, which the tests use to tell
 * a refusal from a partial decode. Image files store the top row first while textures count rows
 * from the bottom, so expected pixels are flipped in y.
 */
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "engine/render/ImageConversion.h"
#include "engine/render/Sprite.h"
#include "tests/engine_io/TestSupport.h"

using namespace engine;
using namespace engine_io_test;

namespace {

// A PNG written the way files are (top row first): the top row red, the rest blue.
std::vector<std::uint8_t> TopRedPng(int w, int h) {
    // Each pixel names its own place: green holds the column and alpha holds 100 plus the file
    // row. A flipped, shifted or swapped image therefore gives a wrong value and not just a wrong
    // colour.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = y == 0 ? 255 : 0;
            p[1] = static_cast<std::uint8_t>(x);
            p[2] = y == 0 ? 0 : 255;
            p[3] = static_cast<std::uint8_t>(100 + y);
        }
    std::vector<std::uint8_t> out;
    // stb hands the encoded bytes to the callback, which appends them, so the result is right
    // however many pieces they come in. The last argument is the length of a row in bytes.
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* o = static_cast<std::vector<std::uint8_t>*>(ctx);
            o->insert(o->end(), static_cast<std::uint8_t*>(data),
                      static_cast<std::uint8_t*>(data) + size);
        },
        &out, w, h, 4, px.data(), w * 4);
    return out;
}

TEST(TextureTest, LoadImageTakesImageSizeAndBottomUpRows) {
    auto png = TopRedPng(5, 3);
    Texture2D rgba(2, 2, TextureFormat::RGBA32, false);
    ASSERT_TRUE(ImageConversion::LoadImage(rgba, png));
    EXPECT_EQ(rgba.width(), 5);
    EXPECT_EQ(rgba.height(), 3);
    EXPECT_FALSE(rgba.mipmap());
    EXPECT_TRUE(rgba.isReadable());
    // The file's top row is the texture's highest row.
    EXPECT_EQ(rgba.GetPixel32(4, 2), (Color32{255, 4, 0, 100}));
    // Texture row 0 is file row 2 of 3, hence blue and alpha 100 + 2 = 102; green 1 is the column.
    EXPECT_EQ(rgba.GetPixel32(1, 0), (Color32{0, 1, 255, 102}));

    Texture2D rgb(2, 2, TextureFormat::RGB24, false);
    ASSERT_TRUE(ImageConversion::LoadImage(rgb, png));
    EXPECT_EQ(rgb.format(), TextureFormat::RGB24);
    // 45 bytes: three per pixel, with no padding at the row ends and no mip levels behind them.
    EXPECT_EQ(rgb.GetRawTextureData().size(), 5u * 3 * 3);
    // The file has alpha 100 here, but RGB24 has no place for it, so the pixel reads as opaque.
    EXPECT_EQ(rgb.GetPixel32(3, 2), (Color32{255, 3, 0, 255}));

    Texture2D sealed(2, 2);
    ASSERT_TRUE(ImageConversion::LoadImage(sealed, png, /*markNonReadable=*/true));
    EXPECT_FALSE(sealed.isReadable());
    LogCatcher log;
    // The encoder needs the pixels that the sealed texture no longer offers, so it returns no
    // bytes and logs an error.
    EXPECT_TRUE(ImageConversion::EncodeToPNG(sealed).empty());
    EXPECT_EQ(log.Errors("not readable"), 1);
}

TEST(TextureTest, EncodeAndDecodeRoundTrip) {
    Texture2D src(7, 4, TextureFormat::RGBA32, false);
    // The largest values are 6 * 30 = 180 and 3 * 60 = 180, so nothing wraps in a byte and each
    // pixel differs from the others. Alpha runs from 255 down to 249, which shows whether it
    // survives too.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x)
            src.SetPixel32(x, y,
                           {static_cast<std::uint8_t>(x * 30), static_cast<std::uint8_t>(y * 60),
                            77, static_cast<std::uint8_t>(255 - x)});
    auto png = ImageConversion::EncodeToPNG(src);
    ASSERT_FALSE(png.empty());
    Texture2D back(2, 2);
    ASSERT_TRUE(ImageConversion::LoadImage(back, png));
    // PNG is lossless and both directions flip the rows, so the pixels must match exactly.
    EXPECT_EQ(back.GetPixels32(), src.GetPixels32());

    // JPEG is lossy: a flat colour comes back close, at the same size.
    Texture2D flat(16, 8, TextureFormat::RGB24, false);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) flat.SetPixel32(x, y, {200, 40, 90, 255});
    auto jpg = ImageConversion::EncodeToJPG(flat, 90);
    ASSERT_FALSE(jpg.empty());
    Texture2D fromJpg(2, 2, TextureFormat::RGB24);
    ASSERT_TRUE(ImageConversion::LoadImage(fromJpg, jpg));
    EXPECT_EQ(fromJpg.width(), 16);
    EXPECT_EQ(fromJpg.height(), 8);
    Color32 c = fromJpg.GetPixel32(8, 4);
    EXPECT_NEAR(c.r, 200, 6);
    EXPECT_NEAR(c.g, 40, 6);
    EXPECT_NEAR(c.b, 90, 6);
}

TEST(TextureTest, UndecodableDataLeavesThePlaceholder) {
    auto png = TopRedPng(4, 4);
    // A BMP header: stb could decode it, the device accepts only PNG and JPEG.
    std::vector<std::uint8_t> bmp = {'B', 'M', 0x3a, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0,  0x28,
                                     0,   0,   0,    1, 0, 0, 0, 1, 0, 0, 0,    1, 0, 24, 0};
    // A PNG header claiming 100000 x 100000 pixels must be refused before decoding.
    std::vector<std::uint8_t> huge(png.begin(), png.begin() + 33);
    // In a PNG the width starts at byte 16, after the 8-byte signature and the length and type of
    // the first chunk, and the height follows at byte 20. Both are big-endian: 0x000186A0 is
    // 100000. The 33 bytes copied above are the signature and that whole first chunk.
    huge[16] = 0x00, huge[17] = 0x01, huge[18] = 0x86, huge[19] = 0xA0;
    huge[20] = 0x00, huge[21] = 0x01, huge[22] = 0x86, huge[23] = 0xA0;
    huge.insert(huge.end(), png.begin() + 33, png.end());
    const std::vector<std::vector<std::uint8_t>> cases = {
        {},
        {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'},
        std::vector<std::uint8_t>(png.begin(), png.begin() + png.size() / 2),
        {0xFF, 0xD8, 0xFF, 0xE0, 0, 0},
        bmp,
        huge,
    };
    // Each case gets a new texture, so a size left by one failure cannot make the next one pass.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Texture2D t(2, 2, TextureFormat::RGB24, false);
        EXPECT_FALSE(ImageConversion::LoadImage(t, cases[i])) << "case " << i;
        EXPECT_EQ(t.width(), ImageConversion::kPlaceholderSize) << "case " << i;
        EXPECT_EQ(t.height(), ImageConversion::kPlaceholderSize) << "case " << i;
    }
}

// Sizes are what the decoder reads: an image over the limit (the engine's, or a smaller one a
// caller asks for) is refused before its pixels are decoded, a size is read without decoding.
TEST(TextureTest, SizeLimitsAndHeaders) {
    // Takes the size and the format from the case; the 1 is the PNG compression level, low because
    // the pixels do not matter here.
    auto encode = [](int w, int h, bool jpeg) {
        Texture2D t(w, h, TextureFormat::RGB24, false);
        return jpeg ? ImageConversion::EncodeToJPG(t) : ImageConversion::EncodeToPNG(t, 1);
    };
    struct Case {
        const char* name;
        int w, h;
        bool jpeg;
        // The limit passed to LoadImage, in pixels for the longer side.
        int maxSide;
        bool decodes;
    };
    // The limits are inclusive: 64 passes a limit of 64 and 65 does not, and the height counts as
    // much as the width. The second case asks for more than kMaxSide and is still refused, so a
    // caller can lower the engine's limit but not raise it.
    const Case cases[] = {
        {"png at the engine limit", ImageConversion::kMaxSide, 1, false, ImageConversion::kMaxSide,
         true},
        {"png over the engine limit", ImageConversion::kMaxSide + 1, 1, false,
         ImageConversion::kMaxSide + 100, false},
        {"png within a caller's limit", 64, 30, false, 64, true},
        {"png over a caller's limit", 30, 65, false, 64, false},
        {"jpeg within a caller's limit", 64, 30, true, 64, true},
        {"jpeg over a caller's limit", 65, 30, true, 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = encode(c.w, c.h, c.jpeg);
        int w = 0, h = 0;
        // The size is readable even for an image that LoadImage refuses below, so callers can tell
        // how large it is.
        ASSERT_TRUE(ImageConversion::ReadImageSize(bytes, w, h));
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        Texture2D t(2, 2, TextureFormat::RGBA32, false);
        EXPECT_EQ(ImageConversion::LoadImage(t, bytes, false, c.maxSide), c.decodes);
        EXPECT_EQ(t.width(), c.decodes ? c.w : ImageConversion::kPlaceholderSize);
    }
    int w = 0, h = 0;
    // Nothing at all, a PNG signature without the header chunk, and a JPEG start without the frame
    // header that carries the size.
    for (const auto& bad : std::vector<std::vector<std::uint8_t>>{
             {}, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, {0xFF, 0xD8, 0xFF, 0xE0, 0, 0}})
        EXPECT_FALSE(ImageConversion::ReadImageSize(bad, w, h));
}

// Every kind of PNG pixel comes out as 8-bit RGB(A); a corrupt or cut file is an error, whether
// it is cut in its data (PNG, JPEG) or damaged under its checksum.
TEST(TextureTest, DecodesEveryPixelKindAndRefusesDamage) {
    // Writes a PNG with comp channels per pixel, from grey (1) to RGBA (4), which the engine's
    // encoder is not asked to do. Rows are w * comp bytes long.
    auto stbPng = [](int comp, const std::vector<std::uint8_t>& px, int w, int h) {
        std::vector<std::uint8_t> out;
        stbi_write_png_to_func(
            [](void* ctx, void* data, int size) {
                auto* o = static_cast<std::vector<std::uint8_t>*>(ctx);
                o->insert(o->end(), static_cast<std::uint8_t*>(data),
                          static_cast<std::uint8_t*>(data) + size);
            },
            &out, w, h, comp, px.data(), w * comp);
        return out;
    };
    struct Kind {
        int comp;
        std::vector<std::uint8_t> pixel;
        Color32 rgba;
    };
    // Grey is copied to the three colour channels: {90, 30} is grey 90 with alpha 30 and becomes
    // {90, 90, 90, 30}. Kinds without alpha come out opaque.
    const Kind kinds[] = {
        {1, {90}, {90, 90, 90, 255}},
        {2, {90, 30}, {90, 90, 90, 30}},
        {3, {1, 2, 3}, {1, 2, 3, 255}},
        {4, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.comp);
        std::vector<std::uint8_t> px;
        // Six equal pixels fill the 3 x 2 image.
        for (int i = 0; i < 6; ++i) px.insert(px.end(), k.pixel.begin(), k.pixel.end());
        const auto png = stbPng(k.comp, px, 3, 2);
        Texture2D rgba(2, 2, TextureFormat::RGBA32, false);
        ASSERT_TRUE(ImageConversion::LoadImage(rgba, png));
        EXPECT_EQ(rgba.GetPixel32(2, 1), k.rgba);
        Texture2D rgb(2, 2, TextureFormat::RGB24, false);
        ASSERT_TRUE(ImageConversion::LoadImage(rgb, png));
        EXPECT_EQ(rgb.GetPixel32(0, 0), (Color32{k.rgba.r, k.rgba.g, k.rgba.b, 255}));
    }

    Texture2D src(40, 30, TextureFormat::RGB24, false);
    // The largest values are 39 * 6 = 234 and 29 * 8 = 232, so the gradient does not wrap in a
    // byte.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            src.SetPixel32(
                x, y, {static_cast<std::uint8_t>(x * 6), static_cast<std::uint8_t>(y * 8), 9, 255});
    const auto png = ImageConversion::EncodeToPNG(src);
    const auto jpg = ImageConversion::EncodeToJPG(src, 80);
    std::vector<std::uint8_t> pngFlipped = png;
    pngFlipped[png.size() / 2] ^= 0x40;  // inside the image data: its checksum no longer fits
    // Cutting 20 bytes removes the 12-byte end chunk of the PNG and the last 8 bytes of the chunk
    // before it. Half a JPEG needs care: libjpeg by itself only warns about missing data and fills
    // the rest, so the loader has to turn that into a failure.
    const std::vector<std::vector<std::uint8_t>> damaged = {
        pngFlipped,
        std::vector<std::uint8_t>(png.begin(), png.end() - 20),
        std::vector<std::uint8_t>(jpg.begin(), jpg.begin() + jpg.size() / 2),
    };
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        Texture2D t(2, 2, TextureFormat::RGB24, false);
        EXPECT_FALSE(ImageConversion::LoadImage(t, damaged[i])) << "case " << i;
        EXPECT_EQ(t.width(), ImageConversion::kPlaceholderSize) << "case " << i;
    }

    // A grey JPEG comes out as RGB(A) too.
    std::vector<std::uint8_t> grey(16 * 8, 120), greyJpg;
    stbi_write_jpg_to_func(
        [](void* ctx, void* data, int size) {
            auto* o = static_cast<std::vector<std::uint8_t>*>(ctx);
            o->insert(o->end(), static_cast<std::uint8_t*>(data),
                      static_cast<std::uint8_t*>(data) + size);
        },
        &greyJpg, 16, 8, 1, grey.data(), 90);
    Texture2D fromGrey(2, 2, TextureFormat::RGBA32, false);
    ASSERT_TRUE(ImageConversion::LoadImage(fromGrey, greyJpg));
    const Color32 g = fromGrey.GetPixel32(3, 3);
    EXPECT_NEAR(g.r, 120, 3);
    // The grey level may drift with the lossy coding, but the three channels come from one value
    // and must be equal to each other.
    EXPECT_EQ(g.r, g.g);
    EXPECT_EQ(g.g, g.b);
    EXPECT_EQ(g.a, 255);

    // A print (CMYK) JPEG, inverted as Adobe writes it, comes out as RGB.
    {
        jpeg_compress_struct c{};
        jpeg_error_mgr e{};
        c.err = jpeg_std_error(&e);
        jpeg_create_compress(&c);
        unsigned char* buf = nullptr;
        unsigned long size = 0;
        // With a null buffer libjpeg allocates the memory itself and grows it as needed; the
        // caller has to release it with free.
        jpeg_mem_dest(&c, &buf, &size);
        c.image_width = 16;
        c.image_height = 8;
        c.input_components = 4;
        // Must be set before jpeg_set_defaults, which picks the colour space of the file from it.
        // For CMYK it also turns on the Adobe marker.
        c.in_color_space = JCS_CMYK;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 95, TRUE);
        jpeg_start_compress(&c, TRUE);
        std::vector<std::uint8_t> line;
        // One row, written again for each of the 8 lines. Inverted means that 255 is no ink, so
        // each colour is its sample times K / 255: with K at 255 the samples 200, 100 and 255 are
        // already the expected RGB.
        for (int x = 0; x < 16; ++x) line.insert(line.end(), {200, 100, 255, 255});
        // jpeg_write_scanlines advances next_scanline, which ends the loop.
        while (c.next_scanline < c.image_height) {
            JSAMPROW r = line.data();
            jpeg_write_scanlines(&c, &r, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        // The pointer and the size are final only after jpeg_finish_compress. Destroying the
        // compressor does not release this buffer, so it can still be copied here.
        std::vector<std::uint8_t> cmyk(buf, buf + size);
        std::free(buf);
        Texture2D t(2, 2, TextureFormat::RGB24, false);
        ASSERT_TRUE(ImageConversion::LoadImage(t, cmyk));
        const Color32 px = t.GetPixel32(5, 5);
        EXPECT_NEAR(px.r, 200, 4);
        EXPECT_NEAR(px.g, 100, 4);
        EXPECT_NEAR(px.b, 255, 4);
    }

    // The compression level trades size for time; the pixels are the same.
    const auto stored = ImageConversion::EncodeToPNG(src, 0);
    const auto smallest = ImageConversion::EncodeToPNG(src, 9);
    // Level 0 stores the data uncompressed, so the smooth gradient must come out larger than at
    // level 9.
    EXPECT_GT(stored.size(), smallest.size());
    for (const auto* bytes : {&stored, &smallest}) {
        Texture2D back(2, 2, TextureFormat::RGB24, false);
        ASSERT_TRUE(ImageConversion::LoadImage(back, *bytes));
        EXPECT_EQ(back.GetRawTextureData(), src.GetRawTextureData());
    }
}

TEST(TextureTest, PixelAccessFollowsWrapMode) {
    Texture2D t(3, 2, TextureFormat::RGBA32, false);
    t.SetPixel(2, 1, Color{1, 0, 0, 1});
    t.SetPixel(0, 0, Color{0, 0, 1, 0.5f});
    t.wrapMode = TextureWrapMode::Clamp;
    // Clamp moves each coordinate to the nearest edge: (10, 10) reads (2, 1), the red pixel.
    EXPECT_EQ(t.GetPixel32(10, 10), (Color32{255, 0, 0, 255}));
    // (-4, -1) reads (0, 0). The alpha of 0.5 is 127.5 of 255 and is stored rounded up, as 128.
    EXPECT_EQ(t.GetPixel32(-4, -1), (Color32{0, 0, 255, 128}));
    t.wrapMode = TextureWrapMode::Repeat;
    // Repeat wraps by the size: 5 mod 3 = 2 and 3 mod 2 = 1, the red pixel again. Below, -3 and -2
    // are whole multiples of the size and land on (0, 0).
    EXPECT_EQ(t.GetPixel32(5, 3), (Color32{255, 0, 0, 255}));
    EXPECT_EQ(t.GetPixel32(-3, -2), (Color32{0, 0, 255, 128}));

    LogCatcher log;
    // A 3 x 2 texture needs six pixels; an array of five is refused with an error.
    EXPECT_FALSE(t.SetPixels32(std::vector<Color32>(5)));
    EXPECT_EQ(log.Errors("SetPixels32"), 1);
}

TEST(TextureTest, SpriteCreateChecksItsRectangle) {
    auto* tex = Object::Own(std::make_unique<Texture2D>(64, 32));
    Sprite* whole = Sprite::Create(tex, Rect(0, 0, 64, 32), {0.5f, 0.5f});
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->texture(), tex);
    // The pivot is given as a fraction of the rectangle and kept in pixels: 0.5 * 64 = 32 and 0.5
    // * 32 = 16.
    EXPECT_EQ(whole->pivot(), (Vector2{32, 16}));
    EXPECT_EQ(whole->normalizedPivot(), (Vector2{0.5f, 0.5f}));

    LogCatcher log;
    // Each one leaves the 64 x 32 texture on one side: the right edge at 1 + 64 = 65, a width of
    // 65, a left edge at -1, and a top edge at 30 + 3 = 33.
    const std::vector<Rect> outside = {{1, 0, 64, 32}, {0, 0, 65, 1}, {-1, 0, 2, 2}, {0, 30, 2, 3}};
    for (const Rect& r : outside) EXPECT_EQ(Sprite::Create(tex, r, {0, 0}), nullptr);
    EXPECT_EQ(log.Errors("could not create a sprite"), 4);
    EXPECT_EQ(Sprite::Create(nullptr, Rect(0, 0, 1, 1), {0, 0}), nullptr);

    // The sprite's texture is a weak handle: destroying the texture leaves the sprite empty.
    Object::DestroyImmediate(tex);
    EXPECT_EQ(whole->texture(), nullptr);
    Object::DestroyImmediate(whole);
}

}  // namespace

// An upload of a changed rectangle: only that part reaches the uploaded bytes while nobody else
// holds them; held elsewhere (a drawn copy), the upload is whole and the holder's bytes stay.
TEST(TextureTest, ApplyRectUploadsTheRectangleOrEverything) {
    using engine::Color32;
    engine::Texture2D t(4, 3, engine::TextureFormat::RGBA32, false);
    // The first upload sends the untouched pixels, which the checks below expect to be 0. The loop
    // after it changes every pixel to 9 without uploading, so a 9 in the uploaded bytes shows what
    // ApplyRect sent.
    t.Apply();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) t.SetPixel32(x, y, {9, 9, 9, 9});
    const int before = t.updateCount();
    t.ApplyRect(1, 1, 2, 5);  // clipped to the texture: x 1..2, y 1..2
    EXPECT_EQ(t.updateCount(), before + 1);
    auto up = t.uploadedPixels();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool in = x >= 1 && x <= 2 && y >= 1;
            // Looks at the red byte: four bytes per pixel and four pixels per row, so (1, 1) is at
            // (1 * 4 + 1) * 4 = 20.
            EXPECT_EQ((*up)[(y * 4 + x) * 4], in ? 9 : 0) << x << "," << y;
        }
    // `up` holds the bytes now: the next upload is whole and `up` keeps what it had.
    t.ApplyRect(0, 0, 1, 1);
    auto whole = t.uploadedPixels();
    // A different buffer, since writing into the old one would change the bytes that `up` still
    // holds.
    EXPECT_NE(whole.get(), up.get());
    EXPECT_EQ((*whole)[0], 9);
    // Pixel (3, 2) lies outside the 1 x 1 rectangle, so a 9 here proves that the whole texture was
    // sent.
    EXPECT_EQ((*whole)[(2 * 4 + 3) * 4], 9);
    EXPECT_EQ((*up)[0], 0);
    // Before any upload there is nothing to patch: a whole upload.
    engine::Texture2D fresh(2, 2, engine::TextureFormat::RGB24, false);
    fresh.SetPixel32(1, 1, {5, 6, 7, 255});
    fresh.ApplyRect(0, 0, 1, 1);
    // The blue of pixel (1, 1), outside the rectangle: index (1 * 2 + 1) * 3 + 2 = 11, the last of
    // the 12 bytes.
    EXPECT_EQ((*fresh.uploadedPixels())[(1 * 2 + 1) * 3 + 2], 7);
}
