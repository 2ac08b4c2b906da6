/*
 * Turns PNG and JPEG bytes into texture pixels and back, using libpng and libjpeg. Decoding picks
 * a decoder by the leading bytes, checks the size from the header, then fills a Decoded buffer
 * that LoadImage moves into the texture; ReadImageSize takes the same path but stops at the
 * header. Encoding runs row by row into a byte vector. Files store the top row first and textures
 * the bottom row first, so decoders and texture encoders flip the row index. Library errors jump
 * back to a setjmp in the function that made the call, which frees the library's objects and
 * returns false.
 */
#include "engine/render/ImageConversion.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <png.h>

#include <algorithm>
#include <functional>
#include <csetjmp>
#include <cstring>
#include <string>

#include "engine/core/Debug.h"

namespace engine {

namespace {

// Ancillary chunks (text, profiles) larger than this are refused instead of allocated.
constexpr png_alloc_size_t kMaxPngChunk = 8u << 20;
// A progressive JPEG may carry any number of scans, each a pass over the whole image.
constexpr int kMaxJpegScans = 500;

// The length comes first because png_sig_cmp reads all eight bytes; it returns 0 on a match.
bool IsPng(std::span<const std::uint8_t> d) {
    return d.size() >= 8 && png_sig_cmp(d.data(), 0, 8) == 0;
}

// The start-of-image marker is FF D8, and the third byte, FF, opens the next marker.
bool IsJpeg(std::span<const std::uint8_t> d) {
    return d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF;
}

void MakePlaceholder(Texture2D& t) {
    t.Reinitialize(ImageConversion::kPlaceholderSize, ImageConversion::kPlaceholderSize);
    // Every pixel gets the same opaque magenta, so row order does not matter here.
    for (int y = 0; y < ImageConversion::kPlaceholderSize; ++y)
        for (int x = 0; x < ImageConversion::kPlaceholderSize; ++x)
            t.SetPixel32(x, y, {255, 0, 255, 255});
}

// What the decoders hand back: the pixels bottom row first (the texture's order).
struct Decoded {
    // Meaningful only when the decoder returned true: the size is written before the pixels are
    // decoded, so a late failure leaves it set. A header-only read leaves pixels empty.
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// ---- PNG ---------------------------------------------------------------------------------
// libpng reports errors by longjmp to the setjmp of the function that called it. Only plain
// data lives between the two; containers are declared before the setjmp and outlive it.

struct PngInput {
    // A view, not a copy: the caller's bytes must stay alive until decoding ends.
    std::span<const std::uint8_t> data;
    std::size_t at = 0;
};

// libpng requires that its error handler does not return, so this one jumps; the message is
// dropped.
void PngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
// Replaces libpng's default handler, which would print to stderr.
void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep out, png_size_t size) {
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    // `at` never passes the end, so the subtraction cannot wrap, whereas at + size could. With 10
    // bytes left, a request for 12 fails before anything is copied.
    if (size > in->data.size() - in->at) png_error(png, "truncated");
    std::memcpy(out, in->data.data() + in->at, size);
    in->at += size;
}

// headerOnly: stop after the header (out gets the size only).
bool DecodePng(std::span<const std::uint8_t> data, int bpp, int maxSide, bool headerOnly,
               Decoded& out) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngError, &PngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    PngInput input{data, 0};
    std::vector<png_bytep> rows;
    // setjmp returns 0 on the first pass and non-zero after PngError jumps, so this block is the
    // single cleanup for every libpng failure below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &input, &PngRead);
    // Makes libpng itself reject a larger header during png_read_info.
    png_set_user_limits(png, static_cast<png_uint_32>(maxSide), static_cast<png_uint_32>(maxSide));
    png_set_chunk_malloc_max(png, kMaxPngChunk);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, color = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &color, &interlace, nullptr, nullptr);
    if (w == 0 || h == 0 || w > static_cast<png_uint_32>(maxSide) ||
        h > static_cast<png_uint_32>(maxSide))
        png_error(png, "image too large");
    // The check above keeps both sides within maxSide, so the casts to int lose nothing.
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    if (headerOnly) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    // Everything to 8-bit RGB(A): palettes and low bit depths expanded, transparency chunks to
    // alpha, 16 bits to their high byte, grey to RGB.
    png_set_expand(png);
    png_set_strip_16(png);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // For RGBA, an image without alpha gets an opaque 255 after its colours, while existing alpha
    // is kept. For RGB, alpha is dropped without blending.
    if (bpp == 4)
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    else
        png_set_strip_alpha(png);
    png_set_interlace_handling(png);
    // Must follow the png_set_ calls: it applies them to info, so that png_get_rowbytes reports
    // the converted row.
    png_read_update_info(png, info);
    const std::size_t row = static_cast<std::size_t>(w) * bpp;
    // The row pointers below are spaced by this size, 300 bytes for 100 RGB pixels; a longer
    // libpng row would overrun its slot.
    if (png_get_rowbytes(png, info) != row) png_error(png, "unexpected row size");
    out.pixels.resize(row * h);
    rows.resize(h);
    // Flips the image through the pointers: with h = 4, file row 0 lands in buffer row 3 and file
    // row 3 in row 0. The whole table is needed because interlaced images revisit rows over
    // several passes.
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = out.pixels.data() + row * (h - 1 - y);
    png_read_image(png, rows.data());
    // Reads on to the end chunk, so a file cut off after its pixels fails as well.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// ---- JPEG --------------------------------------------------------------------------------

struct JpegError {
    // Must stay the first member: JpegExit casts the jpeg_error_mgr pointer back to JpegError.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// Stands in for libjpeg's default handler, which ends the process. It must not return either, so
// it jumps to the setjmp of the running decode or encode.
void JpegExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Warnings are dropped, except a file that ends before its image does: that is corrupt data.
void JpegMessage(j_common_ptr cinfo, int level) {
    // Negative levels are warnings; the others are trace messages. libjpeg would otherwise fill in
    // the missing part of the image and report success.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) JpegExit(cinfo);
}

// libjpeg calls this repeatedly while it works, so a file is stopped during decoding once it
// reaches scan 501.
void JpegProgress(j_common_ptr cinfo) {
    if (cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans)
        JpegExit(cinfo);
}

bool DecodeJpeg(std::span<const std::uint8_t> data, int bpp, int maxSide, bool headerOnly,
                Decoded& out) {
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    jpeg_progress_mgr progress{};
    // Fills in all the default handlers, so the two overrides have to come after it.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = &JpegExit;
    err.mgr.emit_message = &JpegMessage;
    // Set before jpeg_create_decompress, which can fail itself. The zeroed cinfo makes destroying
    // a decompressor that was not fully created harmless.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // Attached only after creation, because jpeg_create_decompress clears the struct apart from a
    // few fields such as err.
    progress.progress_monitor = &JpegProgress;
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    // TRUE demands an image, so a stream that holds only tables is an error.
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK)
        JpegExit(reinterpret_cast<j_common_ptr>(&cinfo));
    if (cinfo.image_width == 0 || cinfo.image_height == 0 ||
        cinfo.image_width > static_cast<JDIMENSION>(maxSide) ||
        cinfo.image_height > static_cast<JDIMENSION>(maxSide))
        JpegExit(reinterpret_cast<j_common_ptr>(&cinfo));
    out.width = static_cast<int>(cinfo.image_width);
    out.height = static_cast<int>(cinfo.image_height);
    if (headerOnly) {
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    // Print files (CMYK, YCCK) are turned into RGB here, the way Adobe writes them (inverted:
    // 255 is no ink): each colour times black.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    // libjpeg converts YCCK to CMYK itself but not CMYK to RGB, so print files come out as four
    // inks and are converted below. JCS_EXT_RGBA is libjpeg-turbo's four-byte layout with alpha
    // set to 255.
    cinfo.out_color_space = cmyk ? JCS_CMYK : bpp == 4 ? JCS_EXT_RGBA : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const std::size_t row = static_cast<std::size_t>(cinfo.output_width) * bpp;
    // The buffer and the loop rely on this layout, so a mismatch ends the decode before any row is
    // written.
    if (cinfo.output_width != cinfo.image_width || cinfo.output_height != cinfo.image_height ||
        cinfo.output_components != (cmyk ? 4 : bpp))
        JpegExit(reinterpret_cast<j_common_ptr>(&cinfo));
    out.pixels.resize(row * cinfo.output_height);
    std::vector<std::uint8_t> inks(cmyk ? static_cast<std::size_t>(cinfo.output_width) * 4 : 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken before the read, which advances output_scanline: with a height of 4, scanline 0
        // goes to buffer row 3.
        std::uint8_t* dst =
            out.pixels.data() + row * (cinfo.output_height - 1 - cinfo.output_scanline);
        // RGB and RGBA rows are decoded straight into their final place; only CMYK needs the spare
        // row.
        JSAMPROW r = cmyk ? inks.data() : dst;
        jpeg_read_scanlines(&cinfo, &r, 1);
        if (!cmyk) continue;
        for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
            const std::uint8_t* p = &inks[x * 4];
            std::uint8_t* q = dst + static_cast<std::size_t>(x) * bpp;
            // Adding 127 rounds to nearest: colour 200 with black 100 gives (20000 + 127) / 255 =
            // 78, and 255 with 255 stays 255.
            for (int c = 0; c < 3; ++c) q[c] = static_cast<std::uint8_t>((p[c] * p[3] + 127) / 255);
            if (bpp == 4) q[3] = 255;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// The content decides, not a file name or declared type; data with neither signature fails without
// touching out.
bool Decode(std::span<const std::uint8_t> data, int bpp, int maxSide, bool headerOnly,
            Decoded& out) {
    if (IsPng(data)) return DecodePng(data, bpp, maxSide, headerOnly, out);
    if (IsJpeg(data)) return DecodeJpeg(data, bpp, maxSide, headerOnly, out);
    return false;
}

// ---- encoding ----------------------------------------------------------------------------

void PngWrite(png_structp png, png_bytep data, png_size_t size) {
    // The io pointer is the output vector that EncodePngRows registered with png_set_write_fn.
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}
// A vector has nothing to flush, but libpng must get a function: given null, it falls back to one
// that treats the io pointer as a FILE.
void PngFlush(png_structp) {}

// One PNG writer: `rowAt(y)` gives row y (top row first) of `bpp` bytes per pixel.
bool EncodePngRows(int w, int h, int bpp,
                   const std::function<const std::uint8_t*(int y)>& rowAt, int level,
                   std::vector<std::uint8_t>& out) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngError, &PngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Level 1 on screen-like pictures compresses to about a quarter: one allocation, mostly.
    out.reserve(
        std::min<std::size_t>(static_cast<std::size_t>(w) * h + 1024, std::size_t{64} << 20));
    // An error in any later png_ call lands here; bytes already appended stay in out, and the
    // callers clear them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, &PngWrite, &PngFlush);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 bpp == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // png_write_row is done with the row when it returns, so rowAt may hand out the same buffer
    // each time.
    for (int y = 0; y < h; ++y) png_write_row(png, rowAt(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool EncodePng(const Texture2D& texture, int level, std::vector<std::uint8_t>& out) {
    const int w = texture.width(), h = texture.height(), bpp = texture.bytesPerPixel();
    // Files are top row first; the texture's rows are read in place, bottom-up.
    const std::uint8_t* pixels = texture.GetRawTextureData().data();
    // With h = 4, file row 0 is read from texture row 3, so no flipped copy is needed.
    const std::size_t row = static_cast<std::size_t>(w) * bpp;
    return EncodePngRows(
        w, h, bpp, [&](int y) { return pixels + row * static_cast<std::size_t>(h - 1 - y); },
        level, out);
}

// Adapts a RowSource to the writer above: the source fills one RGBA row buffer, which is reused
// for the whole image.
bool EncodePngRows(int w, int h, const ImageConversion::RowSource& source, int level,
                   std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 4);
    return EncodePngRows(
        w, h, 4,
        [&](int y) {
            source(y, row.data());
            return static_cast<const std::uint8_t*>(row.data());
        },
        level, out);
}

bool EncodeJpeg(const Texture2D& texture, int quality, std::vector<std::uint8_t>& out) {
    jpeg_compress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = &JpegExit;
    // Null and 0 tell jpeg_mem_dest to allocate the buffer itself; freeing it stays with this
    // function, on success and on failure.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    const int w = texture.width(), h = texture.height(), bpp = texture.bytesPerPixel();
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = bpp;
    // JPEG has no alpha, so the fourth byte of RGBA input is skipped and the colours are stored
    // unblended.
    cinfo.in_color_space = bpp == 4 ? JCS_EXT_RGBA : JCS_RGB;
    // Needs in_color_space to be set already, and resets the quality, so jpeg_set_quality comes
    // after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg's row type is not const, but compression only reads the rows.
    auto* pixels = const_cast<std::uint8_t*>(texture.GetRawTextureData().data());
    const std::size_t row = static_cast<std::size_t>(w) * bpp;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = pixels + row * (cinfo.image_height - 1 - cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The buffer and size are final only once jpeg_finish_compress has run, hence the copy at this
    // point.
    out.assign(buffer, buffer + size);
    std::free(buffer);
    return true;
}

}  // namespace

bool ImageConversion::LoadImage(Texture2D& texture, std::span<const std::uint8_t> data,
                                bool markNonReadable, int maxSide) {
    // Must match the texture's format, because the decoded bytes become its pixel data without
    // further conversion.
    const int bpp = texture.format() == TextureFormat::RGB24 ? 3 : 4;
    Decoded img;
    // The limit is forced into 1..kMaxSide: 20000 becomes 8192 and 0 becomes 1.
    if (!Decode(data, bpp, std::clamp(maxSide, 1, kMaxSide), false, img)) {
        MakePlaceholder(texture);
        return false;
    }
    if (!texture.Reinitialize(img.width, img.height, texture.format(), texture.mipmap(),
                              std::move(img.pixels))) {
        MakePlaceholder(texture);
        return false;
    }
    texture.Apply(true, markNonReadable);
    return true;
}

bool ImageConversion::ReadImageSize(std::span<const std::uint8_t> data, int& width, int& height) {
    Decoded img;
    // A false result does not tell an oversized image from a corrupt one, so any failure gets a
    // second try with the larger limit. Width and height are written only on success.
    if (!Decode(data, 4, kMaxSide, true, img)) {
        // Over the limit is still a size: read it without one.
        if (!Decode(data, 4, static_cast<int>(PNG_USER_WIDTH_MAX), true, img)) return false;
    }
    width = img.width;
    height = img.height;
    return true;
}

std::vector<std::uint8_t> ImageConversion::EncodeToPNG(const Texture2D& texture,
                                                       int compressionLevel) {
    std::vector<std::uint8_t> out;
    if (!texture.isReadable()) {
        Debug::LogError("EncodeToPNG: texture '" + texture.name() + "' is not readable");
        return out;
    }
    // PngWrite may have appended part of a file before an error, so the vector is emptied to keep
    // callers from getting a broken PNG. A level of 12 is clamped to 9.
    if (!EncodePng(texture, std::clamp(compressionLevel, 0, 9), out)) out.clear();
    return out;
}

std::vector<std::uint8_t> ImageConversion::EncodeRowsToPNG(int width, int height,
                                                           const RowSource& row,
                                                           int compressionLevel) {
    std::vector<std::uint8_t> out;
    // Tested before the row buffer is sized, since a negative width would turn into a huge size_t;
    // an empty `row` would throw when called.
    if (width < 1 || height < 1 || !row) return out;  // libpng refuses what it cannot write
    if (!EncodePngRows(width, height, row, std::clamp(compressionLevel, 0, 9), out)) out.clear();
    return out;
}

std::vector<std::uint8_t> ImageConversion::EncodeToJPG(const Texture2D& texture, int quality) {
    std::vector<std::uint8_t> out;
    if (!texture.isReadable()) {
        Debug::LogError("EncodeToJPG: texture '" + texture.name() + "' is not readable");
        return out;
    }
    // A quality of 0 is raised to 1, and one of 150 lowered to 100.
    if (!EncodeJpeg(texture, std::clamp(quality, 1, 100), out)) out.clear();
    return out;
}

}  // namespace engine
