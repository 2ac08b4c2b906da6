// Image decode and encode through ImageConversion against libpng called directly on the same
// bytes with the same settings (the baseline, measured in the same run), on a 1920x1080 frame
// with gradients, flat panels and some noise, as a screen capture has. stb_image, which decoded
// and encoded before, runs alongside for comparison. The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <png.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/render/ImageConversion.h"

#include "bench/support/Ratios.h"

using engine::ImageConversion;
using engine::Texture2D;

namespace {

// LibpngEncode, the stb encoder and the frame's row arithmetic all take their size from here.
constexpr int kW = 1920, kH = 1080;

// One test picture in three forms: the engine's texture, raw rows for the encoders called
// directly, and a PNG for the decoders. They are derived from one another in that order, so all
// the cases work on the same pixels.
struct Frame {
    Texture2D texture{kW, kH, engine::TextureFormat::RGBA32, false};
    std::vector<std::uint8_t> topDown;  // the same pixels, top row first
    std::vector<std::uint8_t> png;      // encoded at the default level
    Frame() {
        std::uint32_t noise = 12345;
        std::vector<std::uint8_t> px(static_cast<std::size_t>(kW) * kH * 4);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // A linear congruential generator with a fixed seed gives the same noise in every
                // run; the unsigned product wraps modulo 2^32 by design.
                noise = noise * 1664525u + 1013904223u;
                std::uint8_t* p = &px[(static_cast<std::size_t>(y) * kW + x) * 4];
                // Tiles of 240 by 180 pixels, one in three of them flat: pixel (300, 400) is in
                // column 1, row 2, and 1 + 2 = 3 makes it a panel.
                const bool panel = (x / 240 + y / 180) % 3 == 0;
                // Red rises from left to right, 0 to 254; at x = 960 it is 127.
                p[0] = panel ? 40 : static_cast<std::uint8_t>(x * 255 / kW);
                p[1] = panel ? 60 : static_cast<std::uint8_t>(y * 255 / kH);
                // Four bits of noise on top of 128 keep blue between 128 and 143 outside the
                // panels.
                p[2] = static_cast<std::uint8_t>(panel ? 90 : 128 + ((noise >> 24) & 15));
                p[3] = 255;
            }
        texture.LoadRawTextureData(px);
        topDown.resize(px.size());
        const std::size_t row = static_cast<std::size_t>(kW) * 4;
        // The texture's rows run from the bottom up while PNG stores the top row first, so row 0
        // here is copied from row 1079.
        for (int y = 0; y < kH; ++y)
            std::memcpy(topDown.data() + row * y, px.data() + row * (kH - 1 - y), row);
        png = ImageConversion::EncodeToPNG(texture);
    }
};

// Built on first use, before the timed loop of the benchmark that asks first, and shared by the
// rest.
Frame& frame() {
    static Frame f;
    return f;
}

// ---- libpng alone ------------------------------------------------------------------------

struct Input {
    const std::vector<std::uint8_t>* data;
    std::size_t at;
};

void ReadFn(png_structp png, png_bytep out, png_size_t n) {
    auto* in = static_cast<Input*>(png_get_io_ptr(png));
    // Since at never passes the size, the subtraction cannot wrap. png_error does not return: it
    // jumps to the setjmp in LibpngDecode.
    if (n > in->data->size() - in->at) png_error(png, "truncated");
    std::memcpy(out, in->data->data() + in->at, n);
    in->at += n;
}

bool LibpngDecode(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Input in{&bytes, 0};
    std::vector<png_bytep> rows;
    // An error in the libpng calls below jumps back here. The objects with destructors are
    // declared above this line, because a longjmp past such an object would not destroy it
    // properly.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &in, &ReadFn);
    png_read_info(png, info);
    // Palette and low-depth pixels are widened to 8 bits, 16-bit samples are cut to 8, and opaque
    // alpha is added where there is none, to reach four bytes per pixel. These requests must
    // precede png_read_update_info, which applies them to info.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    out.resize(static_cast<std::size_t>(w) * h * 4);
    rows.resize(h);
    // The row pointers lead straight into out, so it must not be resized from here on.
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = out.data() + static_cast<std::size_t>(w) * 4 * y;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void WriteFn(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// Nothing is buffered, so there is nothing to flush. It is still passed because a null pointer
// would select libpng's default, which expects a FILE.
void FlushFn(png_structp) {}

// Expects kW * kH RGBA pixels with the top row first and appends the PNG to out. After a failure
// out may hold part of a file.
bool LibpngEncode(const std::vector<std::uint8_t>& px, int level, std::vector<std::uint8_t>& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(kH);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, &WriteFn, &FlushFn);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // libpng wants non-const row pointers even for writing, where it only reads the rows; hence
    // the const_cast.
    for (int y = 0; y < kH; ++y)
        rows[y] = const_cast<std::uint8_t*>(px.data()) + static_cast<std::size_t>(kW) * 4 * y;
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---- the cases ---------------------------------------------------------------------------

void BM_DecodeLibpng(benchmark::State& state) {
    Frame& f = frame();
    for (auto _ : state) {
        std::vector<std::uint8_t> out;  // a new image each time, as a texture gets
        if (!LibpngDecode(f.png, out)) state.SkipWithError("libpng failed");
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_DecodeOurs(benchmark::State& state) {
    Frame& f = frame();
    for (auto _ : state) {
        Texture2D t(2, 2, engine::TextureFormat::RGBA32, false);
        if (!ImageConversion::LoadImage(t, f.png)) state.SkipWithError("LoadImage failed");
        benchmark::DoNotOptimize(t.GetRawTextureData().data());
    }
}

void BM_DecodeStb(benchmark::State& state) {
    Frame& f = frame();
    for (auto _ : state) {
        int w, h, c;
        // The final 4 asks for RGBA whatever the file holds, which keeps the output the same size
        // as in the other decoders; c receives the file's own channel count.
        stbi_uc* px =
            stbi_load_from_memory(f.png.data(), static_cast<int>(f.png.size()), &w, &h, &c, 4);
        benchmark::DoNotOptimize(px);
        stbi_image_free(px);
    }
}

void BM_EncodeLibpng(benchmark::State& state) {
    Frame& f = frame();
    for (auto _ : state) {
        std::vector<std::uint8_t> out;
        // The level comes from the Arg values given at registration.
        LibpngEncode(f.topDown, static_cast<int>(state.range(0)), out);
        benchmark::DoNotOptimize(out.data());
        // Overwritten in each iteration, which does no harm as the input and level stay the same.
        // It shows the size next to the speed, since a faster encode may simply compress less.
        state.counters["bytes"] = static_cast<double>(out.size());
    }
}

void BM_EncodeOurs(benchmark::State& state) {
    Frame& f = frame();
    for (auto _ : state) {
        auto out = ImageConversion::EncodeToPNG(f.texture, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(out.data());
        state.counters["bytes"] = static_cast<double>(out.size());
    }
}

void BM_EncodeStb(benchmark::State& state) {
    Frame& f = frame();
    for (auto _ : state) {
        std::vector<std::uint8_t> out;
        // stb takes a plain function pointer, so the lambda captures nothing and reaches the
        // output vector through ctx. The call has no level parameter, hence a single case without
        // Arg.
        stbi_write_png_to_func(
            [](void* ctx, void* data, int size) {
                auto* o = static_cast<std::vector<std::uint8_t>*>(ctx);
                o->insert(o->end(), static_cast<std::uint8_t*>(data),
                          static_cast<std::uint8_t*>(data) + size);
            },
            &out, kW, kH, 4, f.topDown.data(), kW * 4);
        benchmark::DoNotOptimize(out.data());
        state.counters["bytes"] = static_cast<double>(out.size());
    }
}

}  // namespace

BENCHMARK(BM_DecodeLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeStb)->Unit(benchmark::kMillisecond);
// Each Arg adds "/" and its value to the benchmark's name. BM_EncodeOurs needs the same two
// levels, so that main can pair the results.
BENCHMARK(BM_EncodeLibpng)
    ->Arg(ImageConversion::kDefaultPngCompression)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeOurs)
    ->Arg(ImageConversion::kDefaultPngCompression)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeStb)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Rebuilds the name suffix of the default level from the constant, so that the lookups still
    // match if the default changes.
    const std::string level = "/" + std::to_string(ImageConversion::kDefaultPngCompression);
    reporter.Print("decode: ours / libpng", "BM_DecodeOurs", "BM_DecodeLibpng");
    reporter.Print("decode: stb / libpng", "BM_DecodeStb", "BM_DecodeLibpng");
    reporter.Print("encode, default level: ours / libpng", "BM_EncodeOurs" + level,
          "BM_EncodeLibpng" + level);
    reporter.Print("encode, level 1: ours / libpng", "BM_EncodeOurs/1", "BM_EncodeLibpng/1");
    reporter.Print("encode: stb / libpng at the default level", "BM_EncodeStb", "BM_EncodeLibpng" + level);
    benchmark::Shutdown();
    return 0;
}
