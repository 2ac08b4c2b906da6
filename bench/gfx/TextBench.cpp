// Labels shaped and laid out (warm atlas): the engine's layout of 1,000 distinct labels vs. a
// careful direct caller of HarfBuzz doing the least a label needs: one reused hb_buffer_t, the
// same font, size and features, then line breaking at the last space before the box's edge and
// each glyph's image placed on whole pixels from a flat table of glyph images (its warm atlas),
// stored in one reused vector. The engine does more per label: UTF-8 to code points, the
// rich-text check, the per-character font choice (fallback faces), line metrics, alignment,
// and a fresh result per label.
#include <benchmark/benchmark.h>
#include <hb.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/support/Ratios.h"
#include "engine/text/TextEngine.h"

using namespace engine;

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kSize = 24;
constexpr double kBoxW = 400;

std::vector<std::string> Labels() {
    std::vector<std::string> v;
    for (int i = 0; i < 1000; ++i) v.push_back("Win " + std::to_string(i * 37) + " coins!");
    return v;
}

// Longer labels, wrapped in a box 200 pixels wide (four lines each, all kept).
std::vector<std::string> WrappedLabels() {
    std::vector<std::string> v;
    for (int i = 0; i < 1000; ++i)
        v.push_back("Win " + std::to_string(i * 37) + " coins and spin again for a bigger prize");
    return v;
}

void RunEngine(benchmark::State& st, const std::vector<std::string>& labels, double boxW,
               double boxH) {
    text::TextEngine te;
    text::TextSettings s;
    s.fontSize = kSize;
    s.width = boxW;
    s.height = boxH;
    for (auto& l : labels) te.Layout(s, l);  // warm atlas
    std::size_t glyphs = 0;
    for (auto _ : st)
        for (auto& l : labels) {
            text::TextLayout lay = te.Layout(s, l);
            glyphs += lay.glyphs.size();
            benchmark::DoNotOptimize(lay.glyphs.data());
        }
    st.counters["glyphs/label"] =
        static_cast<double>(glyphs) / static_cast<double>(st.iterations() * labels.size());
}

struct Direct {
    hb_blob_t* blob = hb_blob_create_from_file(kFont);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    hb_buffer_t* buf = hb_buffer_create();
    struct Image {
        int left = 0, top = 0, w = 0, h = 0;
    };
    std::vector<Image> images;  // by glyph id
    struct Placed {
        unsigned id;
        double x, y;
    };
    std::vector<Placed> placed;
    double ascent = 0;
    Direct() {
        hb_font_set_scale(font, kSize * 64, kSize * 64);
        images.resize(hb_face_get_glyph_count(face));
        for (unsigned g = 0; g < images.size(); ++g) {
            hb_glyph_extents_t e{};
            if (hb_font_get_glyph_extents(font, g, &e))
                images[g] = {e.x_bearing / 64, e.y_bearing / 64, e.width / 64, -e.height / 64};
        }
        hb_font_extents_t ext{};
        hb_font_get_h_extents(font, &ext);
        ascent = ext.ascender / 64.0;
    }
    ~Direct() {
        hb_buffer_destroy(buf);
        hb_font_destroy(font);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
    void Label(const std::string& l, double boxW, double lineH) {
        hb_buffer_clear_contents(buf);
        hb_buffer_add_utf8(buf, l.data(), static_cast<int>(l.size()), 0,
                           static_cast<int>(l.size()));
        hb_buffer_guess_segment_properties(buf);
        hb_shape(font, buf, nullptr, 0);
        unsigned n = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, nullptr);
        placed.clear();
        // Break at the last space before the box's edge; place each line's glyphs.
        unsigned start = 0, lastSpace = ~0u;
        double pen = 0, baseline = ascent;
        auto emit = [&](unsigned from, unsigned to) {
            double x = 0;
            for (unsigned k = from; k < to; ++k) {
                const Image& im = images[info[k].codepoint];
                if (im.w > 0 && im.h > 0)
                    placed.push_back({info[k].codepoint, std::round(x + pos[k].x_offset / 64.0) + im.left,
                                      std::round(baseline - pos[k].y_offset / 64.0) - im.top});
                x += pos[k].x_advance / 64.0;
            }
            baseline += lineH;
        };
        for (unsigned k = 0; k < n; ++k) {
            const double adv = pos[k].x_advance / 64.0;
            const bool space = l[info[k].cluster] == ' ';
            if (pen + adv > boxW && k > start && !space) {
                const unsigned at = lastSpace != ~0u ? lastSpace + 1 : k;
                emit(start, at);
                start = at;
                pen = 0;
                for (unsigned q = at; q < k; ++q) pen += pos[q].x_advance / 64.0;
                lastSpace = ~0u;
            }
            if (space) lastSpace = k;
            pen += adv;
        }
        emit(start, n);
    }
};

void RunDirect(benchmark::State& st, const std::vector<std::string>& labels, double boxW) {
    Direct d;
    hb_font_extents_t ext{};
    hb_font_get_h_extents(d.font, &ext);
    const double lineH = (ext.ascender - ext.descender + ext.line_gap) / 64.0;
    std::size_t glyphs = 0;
    for (auto _ : st)
        for (auto& l : labels) {
            d.Label(l, boxW, lineH);
            glyphs += d.placed.size();
            benchmark::DoNotOptimize(d.placed.data());
        }
    st.counters["glyphs/label"] =
        static_cast<double>(glyphs) / static_cast<double>(st.iterations() * labels.size());
}

void BM_Labels_Engine(benchmark::State& st) { RunEngine(st, Labels(), kBoxW, 100); }
BENCHMARK(BM_Labels_Engine)->Unit(benchmark::kMicrosecond);

void BM_Labels_DirectHarfBuzz(benchmark::State& st) { RunDirect(st, Labels(), kBoxW); }
BENCHMARK(BM_Labels_DirectHarfBuzz)->Unit(benchmark::kMicrosecond);

void BM_WrappedLabels_Engine(benchmark::State& st) { RunEngine(st, WrappedLabels(), 200, 400); }
BENCHMARK(BM_WrappedLabels_Engine)->Unit(benchmark::kMicrosecond);

void BM_WrappedLabels_DirectHarfBuzz(benchmark::State& st) { RunDirect(st, WrappedLabels(), 200); }
BENCHMARK(BM_WrappedLabels_DirectHarfBuzz)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print("1,000 labels: engine / direct HarfBuzz", "BM_Labels_Engine",
                   "BM_Labels_DirectHarfBuzz");
    reporter.Print("1,000 wrapped labels: engine / direct HarfBuzz", "BM_WrappedLabels_Engine",
                   "BM_WrappedLabels_DirectHarfBuzz");
    return 0;
}
