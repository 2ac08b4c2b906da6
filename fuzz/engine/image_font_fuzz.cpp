// libFuzzer targets: arbitrary bytes as an image (PNG/JPEG decode, then drawn) and as a font
// file (FreeType + HarfBuzz, then a label laid out). Each must fail cleanly or draw.
#include <cstdint>
#include <vector>

#include "engine/gfx/Device.h"
#include "engine/render/ImageConversion.h"
#include "engine/text/TextEngine.h"
#include "fuzz/SilentLog.h"

#ifdef TESSERA_FUZZ_FONT
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::SilenceEngineLog();
    std::string err;
    auto face = engine::text::FontFace::FromBytes({data, data + size}, &err);
    if (!face) return 0;
    static engine::text::TextEngine te;
    engine::text::TextSettings s;
    s.font = face;
    s.fontSize = 18;
    s.width = 200;
    s.height = 100;
    engine::text::TextLayout l = te.Layout(s, "Ag <b>1</b> \xc3\xa9\xe2\x98\x83 wrap me please");
    (void)l;
    return 0;
}
#else
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::SilenceEngineLog();
    engine::Texture2D t(2, 2);
    if (!engine::ImageConversion::LoadImage(t, {data, size})) return 0;
    // Draw it scaled into a small frame.
    auto bm = std::make_shared<engine::gfx::Bitmap>(t.width(), t.height());
    engine::gfx::RenderList list;
    list.width = 64;
    list.height = 64;
    engine::gfx::DrawCommand c;
    c.bitmap = bm;
    c.src = {0, 0, bm->width(), bm->height()};
    c.extentW = bm->width();
    c.extentH = bm->height();
    c.toScreen = {64.0 / bm->width(), 0, 0, 64.0 / bm->height(), 0, 0};
    c.clip = {0, 0, 64, 64};
    list.commands.push_back(c);
    engine::gfx::Bitmap out;
    engine::gfx::MakePixmanDevice(1)->Draw(list, out);
    return 0;
}
#endif
