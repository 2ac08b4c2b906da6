#pragma once
// A 2-D texture held in memory: the emulated device draws nothing on a GPU, so the pixel bytes
// are the texture. Rows are stored bottom-up like the phone engine's (pixel (0, 0) is the lower
// left corner); image decode and encode flip to and from the top-down file order.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <functional>

#include "engine/core/EngineContext.h"
#include "engine/core/Object.h"
#include "engine/image/Bitmap.h"
#include "engine/math/Math.h"

namespace engine {

// Values as the phone engine numbers them.
enum class TextureFormat { RGB24 = 3, RGBA32 = 4 };
enum class FilterMode { Point = 0, Bilinear = 1, Trilinear = 2 };
enum class TextureWrapMode { Repeat = 0, Clamp = 1, Mirror = 2, MirrorOnce = 3 };

struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend constexpr bool operator==(Color32 p, Color32 q) {
        return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a;
    }
};

class Texture2D : public Object {
public:
    static constexpr const char* kTypeName = "Texture2D";

    // A new texture's bytes are all zero. Sizes below 1 are raised to 1.
    Texture2D(int width, int height, TextureFormat format = TextureFormat::RGBA32,
              bool mipChain = true);
    const char* TypeName() const override { return kTypeName; }

    int width() const { return m_width; }
    int height() const { return m_height; }
    TextureFormat format() const { return m_format; }
    bool mipmap() const { return m_mipmap; }
    int mipmapCount() const;
    bool isReadable() const { return m_readable; }
    int bytesPerPixel() const { return m_format == TextureFormat::RGB24 ? 3 : 4; }

    FilterMode filterMode = FilterMode::Bilinear;
    TextureWrapMode wrapMode = TextureWrapMode::Repeat;
    int anisoLevel = 1;

    // Pixel access; coordinates outside the texture follow wrapMode. A texture that is no longer
    // readable logs an error and answers black / ignores the write.
    Color GetPixel(int x, int y) const;
    Color32 GetPixel32(int x, int y) const;
    void SetPixel(int x, int y, Color c);
    void SetPixel32(int x, int y, Color32 c);
    std::vector<Color32> GetPixels32() const;
    // Needs width * height colours; false (and logged) otherwise.
    bool SetPixels32(const std::vector<Color32>& colors);

    // The raw bytes, bottom row first, bytesPerPixel per pixel. Empty when not readable.
    const std::vector<std::uint8_t>& GetRawTextureData() const { return m_pixels; }
    // The same bytes, writable in place (like the phone's GetRawTextureData<T> view): what is
    // changed shows after the next Apply. Empty when not readable.
    std::span<std::uint8_t> RawTextureDataView() { return m_pixels; }
    // Replaces the content; the byte count must be width * height * bytesPerPixel.
    bool LoadRawTextureData(const std::vector<std::uint8_t>& bytes);

    // Changes size and format; the content becomes zero bytes. Readable again afterwards.
    bool Reinitialize(int width, int height, TextureFormat format, bool mipChain);
    // The same, with the new content (width * height * bytesPerPixel bytes, bottom row first)
    // taken over instead of zero bytes.
    bool Reinitialize(int width, int height, TextureFormat format, bool mipChain,
                      std::vector<std::uint8_t>&& pixels);
    bool Reinitialize(int width, int height) {
        return Reinitialize(width, height, m_format, m_mipmap);
    }

    // Uploads to the "GPU": here only the readable flag can change (the pixel copy is dropped).
    void Apply(bool updateMipmaps = true, bool makeNoLongerReadable = false);
    // An upload of which only the pixels [x, x + w) x [y, y + h) changed since the last one:
    // those are copied when the uploaded bytes are this texture's alone, else all of them.
    void ApplyRect(int x, int y, int w, int h);

    // Copies `source` (screen pixels, origin lower left) of the current frame (drawn now) to
    // (destX, destY) of this texture; parts outside either are skipped. Visible to drawing
    // after Apply, like on the phone.
    void ReadPixels(Rect source, int destX, int destY, bool recalculateMipMaps = true);

    // Number of Apply calls, so that tests and tools can tell an upload happened.
    int updateCount() const { return m_updateCount; }

    // What the renderer draws: the bytes of the last Apply (what the phone's GPU would hold;
    // kept when the readable copy goes), or the readable bytes before the first Apply. Same
    // layout as GetRawTextureData.
    std::shared_ptr<const std::vector<std::uint8_t>> uploadedPixels() const;

private:
    bool Check(const char* op) const;
    std::size_t Offset(int x, int y) const;

    int m_width = 0;
    int m_height = 0;
    TextureFormat m_format;
    bool m_mipmap;
    bool m_readable = true;
    int m_updateCount = 0;
    std::vector<std::uint8_t> m_pixels;
    // Not const: ApplyRows changes rows in place while nobody else holds them.
    std::shared_ptr<std::vector<std::uint8_t>> m_uploaded;
};

// A texture that cameras draw into (the renderer fills it after each change and applies it). A
// size below 1 is raised to 1.
class RenderTexture : public Texture2D {
public:
    static constexpr const char* kTypeName = "RenderTexture";
    RenderTexture(int width, int height) : Texture2D(width, height, TextureFormat::RGBA32, false) {}
    const char* TypeName() const override { return kTypeName; }
};

// Where ReadPixels gets the current frame: the player's renderer sets it.
struct ScreenPixels : EngineContext::Service {
    std::function<const gfx::Bitmap&()> drawNow;
};

}  // namespace engine
