/*
 * Rubs a cover away by lowering the alpha of a mask texture that the image's material reads. Start
 * makes the mask at the size of the image's texture and covers it; while isMove is set, Update
 * stamps the brush once per frame, and lifting the pointer stamps a last time, stops and reports
 * the cleared share. Draw edits the mask's bytes in place and keeps a running count of cleared
 * pixels. That count is tied to the mask's update count, so ClearedPercent scans the whole mask
 * only after an upload that the count did not follow.
 */
#include "Tessera/widgets/UIEraserTexture.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>

#include "Tessera/foundation/InstanceSlot.h"
#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/platform/Application.h"
#include "engine/render/Material.h"
#include "engine/ui/ScreenPoint.h"

namespace Tessera {

using engine::Texture2D;
using engine::Vector2;

UIEraserTexture* UIEraserTexture::Instance() {
    return InstanceSlot<UIEraserTexture>::Get();
}

void UIEraserTexture::Awake() {
    InstanceSlot<UIEraserTexture>::Set(this);
    // Either reference may end up null: the cast fails when the transform is no RectTransform, and
    // the canvas is looked up by object name. ScreenToLocal copes with a missing canvas by passing
    // no camera.
    m_rectTransform = engine::Ref<engine::RectTransform>(
        dynamic_cast<engine::RectTransform*>(transform()));
    if (engine::GameObject* root = engine::GameObject::Find(kCanvasObject))
        m_canvas = engine::Ref<engine::Canvas>(root->GetComponent<engine::Canvas>());
}

void UIEraserTexture::Start() {
    engine::RawImage* raw = image.get();
    if (!raw) {
        engine::Debug::LogError("UIEraserTexture: '" + gameObject()->name() + "' has no image");
        return;
    }
    Texture2D* main = raw->texture();
    if (!main) {
        engine::Debug::LogError("UIEraserTexture: the image of '" + gameObject()->name() +
                                "' has no texture to size the mask");
        return;
    }
    m_texRender = engine::Ref<Texture2D>(engine::Object::Own(std::make_unique<Texture2D>(
        main->width(), main->height(), engine::TextureFormat::RGBA32, true)));
    m_texRender->set_name("UIEraserTexture mask");
    // Without a material of its own the image would draw its cover unmasked.
    if (!raw->material()) raw->set_material(engine::Material::Create(kMaskShader));
    // Comes after the material is in place, because ResetMask also hands the mask to that
    // material.
    ResetMask();
}

void UIEraserTexture::Update() {
    // One stamp per frame at the current position, with nothing filled in between two frames. A
    // pointer that rests keeps wearing down pixels under a partly clearing brush.
    if (isMove) {
        const engine::Vector3 p = engine::Input::mousePosition();
        Draw({p.x, p.y});
    }
}

void UIEraserTexture::OnDestroy() {
    InstanceSlot<UIEraserTexture>::Release(this);
    if (Texture2D* t = m_texRender.get()) engine::Object::Destroy(t);
}

void UIEraserTexture::OnPointerEnter(engine::PointerEventData&) {
    engine::Application::setTargetFrameRate(DraggingFrameRate);
    isMove = true;
}

// Leaving only pauses the stamping: the dragging frame rate stays and nothing is reported until
// GetDrawScal runs.
void UIEraserTexture::OnPointerExit(engine::PointerEventData&) {
    isMove = false;
}

void UIEraserTexture::OnPointerDown(engine::PointerEventData&) {}

void UIEraserTexture::OnPointerUp(engine::PointerEventData& eventData) {
    // The last stamp comes before the report so that the percentage includes it.
    Draw(eventData.position);
    isMove = false;
    GetDrawScal();
}

void UIEraserTexture::CallEndfun(EndFunc handle) {
    if (handle) EndluaFunc = std::move(handle);
}

void UIEraserTexture::GetDrawScal() {
    engine::Application::setTargetFrameRate(NormalFrameRate);
    if (EndluaFunc) EndluaFunc(ClearedPercent());
}

// Also 0 when the mask has no pixels or its data is not four bytes per pixel. With 5000 pixels,
// 1250 of them cleared, the result is 25.
float UIEraserTexture::ClearedPercent() const {
    const Texture2D* mask = m_texRender.get();
    if (!mask) return 0;
    const std::size_t pixels = static_cast<std::size_t>(mask->width()) * mask->height();
    if (pixels == 0 || mask->GetRawTextureData().size() != pixels * 4) return 0;
    if (m_countedAt != mask->updateCount()) {
        m_cleared = CountCleared();
        m_countedAt = mask->updateCount();
    }
    return static_cast<float>(static_cast<double>(m_cleared) * 100.0 / static_cast<double>(pixels));
}

// Alpha is the fourth byte of each pixel, hence the start at 3. Only alpha 0 counts; a half-worn
// pixel does not. The caller makes sure the mask exists.
std::size_t UIEraserTexture::CountCleared() const {
    const auto& bytes = m_texRender->GetRawTextureData();
    std::size_t cleared = 0;
    for (std::size_t i = 3; i < bytes.size(); i += 4) cleared += bytes[i] == 0;
    return cleared;
}

void UIEraserTexture::ResetMask() {
    Texture2D* mask = m_texRender.get();
    if (!mask) return;
    std::vector<std::uint8_t> bytes = mask->GetRawTextureData();
    for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
    mask->LoadRawTextureData(bytes);
    mask->Apply();
    m_cleared = 0;
    // Read after Apply, so that the count of 0 belongs to the state just uploaded and needs no
    // full scan.
    m_countedAt = mask->updateCount();
    if (engine::RawImage* raw = image.get())
        if (engine::Material* m = raw->material()) m->SetTexture(kMaskProperty, mask);
}

Vector2 UIEraserTexture::ScreenToLocal(Vector2 screenPosition) const {
    Vector2 local;
    engine::Canvas* cv = m_canvas.get();
    if (!engine::ScreenPointToLocalPointInRectangle(m_rectTransform.get(), screenPosition,
                                                    cv ? cv->worldCamera() : nullptr, local))
        return {0, 0};
    return local;
}

void UIEraserTexture::Draw(Vector2 screenPosition) {
    Texture2D* mask = m_texRender.get();
    if (!mask) return;
    const int w = mask->width(), h = mask->height();
    // Local units are taken as mask pixels and local (0, 0) as the middle of the mask. On a mask
    // 200 wide, local x -30.4 floors to -31 and puts the brush's first column at 69. A point that
    // cannot be converted therefore stamps from the middle.
    const Vector2 local = ScreenToLocal(screenPosition);
    // A whole-pixel origin: the brush's pixels map one to one onto the mask's.
    const double ox = std::floor(static_cast<double>(local.x)) + w / 2;
    const double oy = std::floor(static_cast<double>(local.y)) + h / 2;
    int rx = 0, ry = 0, rw = 0, rh = 0;
    // Asked before the upload changes the update count. If the running count was already out of
    // date, m_countedAt stays as it is and the next measure counts in full.
    const bool counted = m_countedAt == mask->updateCount();
    const Texture2D* b = brush.get();
    const std::vector<std::uint8_t>* blue = b ? BrushBlue(*b) : nullptr;
    // The limit keeps the casts to int in range, and a NaN fails the comparison as well.
    if (blue && std::fabs(ox) < 1e9 && std::fabs(oy) < 1e9) {
        const int x0 = static_cast<int>(ox), y0 = static_cast<int>(oy);
        const int bw = b->width(), bh = b->height();
        // In place: a stamp touches a few rows of a large mask.
        std::span<std::uint8_t> maskBytes = mask->RawTextureDataView();
        // Clips the brush rectangle to the mask: a brush 64 wide at x0 = -10 covers columns 0 to
        // 53. Entirely outside, the ranges are empty and no pixel changes.
        const int i0 = std::max(x0, 0), i1 = std::min(x0 + bw, w);
        const int j0 = std::max(y0, 0), j1 = std::min(y0 + bh, h);
        std::size_t cleared = 0;
        if (maskBytes.size() == static_cast<std::size_t>(w) * h * 4)
            for (int j = j0; j < j1; ++j) {
                // Only the part of the brush row that changes anything (blue below 255).
                const auto [s0, s1] = m_brushSpans[static_cast<std::size_t>(j - y0)];
                const int a0 = std::max(i0, x0 + s0), a1 = std::min(i1, x0 + s1);
                const std::uint8_t* src =
                    blue->data() + static_cast<std::size_t>(j - y0) * bw + (a0 - x0);
                std::uint8_t* dst = maskBytes.data() + (static_cast<std::size_t>(j) * w + a0) * 4 + 3;
                for (int i = a0; i < a1; ++i, ++src, dst += 4) {
                    // Each stamp takes 255 minus blue off the alpha. With blue 100, alpha 200
                    // drops to 45, and the next stamp gives -110, stored as 0 and counted then.
                    // Later stamps find old at 0 and do not count it again.
                    const int old = *dst;
                    const int a = old + *src - 255;
                    // Alpha only goes down: a pixel is cleared once.
                    cleared += (a <= 0) & (old != 0);
                    *dst = static_cast<std::uint8_t>(a < 0 ? 0 : a);
                }
            }
        m_cleared += cleared;
        if (j1 > j0 && i1 > i0) rx = i0, ry = j0, rw = i1 - i0, rh = j1 - j0;
    }
    // The rectangle is the clipped brush, not the narrower row spans; it stays all zeros when
    // nothing was stamped.
    Upload(rx, ry, rw, rh);
    if (counted) m_countedAt = mask->updateCount();
}

// Null for an unreadable brush or one whose data size does not fit its dimensions; Draw then
// leaves the pixels alone. Both exits come before the cache is touched. The returned pointer
// refers to the member, which the next refill overwrites.
const std::vector<std::uint8_t>* UIEraserTexture::BrushBlue(const Texture2D& b) {
    if (!b.isReadable()) return nullptr;
    if (m_brushId == b.GetInstanceID() && m_brushUpdate == b.updateCount() &&
        m_brushBlue.size() == static_cast<std::size_t>(b.width()) * b.height())
        return &m_brushBlue;
    const auto& bytes = b.GetRawTextureData();
    const std::size_t bpp = static_cast<std::size_t>(b.bytesPerPixel());
    const std::size_t n = static_cast<std::size_t>(b.width()) * b.height();
    if (bytes.size() != n * bpp) return nullptr;
    m_brushBlue.resize(n);
    for (std::size_t i = 0; i < n; ++i) m_brushBlue[i] = bytes[i * bpp + 2];
    const int bw = b.width();
    m_brushSpans.assign(static_cast<std::size_t>(b.height()), {0, 0});
    for (int y = 0; y < b.height(); ++y) {
        const std::uint8_t* row = m_brushBlue.data() + static_cast<std::size_t>(y) * bw;
        // Trims the 255s at both ends of the row: 255, 255, 0, 90, 255 gives {2, 4}. A row of
        // nothing but 255 gives {bw, bw}, an empty span. A 255 inside the span is still visited,
        // but changes nothing.
        int first = 0, last = bw;
        while (first < bw && row[first] == 255) ++first;
        while (last > first && row[last - 1] == 255) --last;
        m_brushSpans[static_cast<std::size_t>(y)] = {first, last};
    }
    m_brushId = b.GetInstanceID();
    m_brushUpdate = b.updateCount();
    return &m_brushBlue;
}

void UIEraserTexture::Upload(int x, int y, int w, int h) {
    Texture2D* mask = m_texRender.get();
    if (!mask) return;
    mask->ApplyRect(x, y, w, h);
    // Set again with each upload, so a material given to the image since the last stamp gets the
    // mask too.
    if (engine::RawImage* raw = image.get())
        if (engine::Material* m = raw->material()) m->SetTexture(kMaskProperty, mask);
}

}  // namespace Tessera
