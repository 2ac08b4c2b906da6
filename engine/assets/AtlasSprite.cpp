/*
 * Converts a sprite's atlas record to and from JSON and checks its geometry against an image.
 * FromJson tests only the structure, since it does not know the image; Check needs the image's
 * width and height, which ImageSize can supply from the encoded bytes. A record should therefore
 * pass FromJson, then Check, before its rectangle is used. Failures are reported through the
 * `error` string and nothing is logged here.
 */
#include "engine/assets/AtlasSprite.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/render/ImageConversion.h"

namespace engine {

namespace {

// Shortens numbers for the messages in Check. std::to_string gives six decimals: 12.5 becomes
// "12.500000", then "12.5"; 100 becomes "100.000000", then "100.", then "100". The decimal point
// stops the erasing, so zeros before it survive.
std::string Num(float v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// Reads an array of exactly `n` numbers into `out`.
bool Numbers(const nlohmann::json& doc, const char* key, std::size_t n, float* out,
             std::string& error) {
    auto it = doc.find(key);
    // The exact size is what keeps the loop within the caller's array, which has room for `n`
    // floats.
    if (it == doc.end() || !it->is_array() || it->size() != n) {
        error = std::string("\"") + key + "\" is not a list of " + std::to_string(n) + " numbers";
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!(*it)[i].is_number()) {
            error = std::string("\"") + key + "\" is not a list of " + std::to_string(n) +
                    " numbers";
            return false;
        }
        // When a later element is not a number, `out` is left partly overwritten; FromJson returns
        // at once in that case and does not use it.
        out[i] = (*it)[i].get<float>();
    }
    return true;
}

}  // namespace

// The component order here has to stay the one FromJson reads by position: x, y, width, height for
// the rectangle and x, y, z, w for the border.
std::vector<std::uint8_t> AtlasSprite::ToJson() const {
    nlohmann::json doc = {
        {"texture", texture},
        {"rect", {rect.x, rect.y, rect.width, rect.height}},
        {"border", {border.x, border.y, border.z, border.w}},
        {"pivot", {pivot.x, pivot.y}},
        {"pixelsPerUnit", pixelsPerUnit},
    };
    const std::string s = doc.dump();
    return {s.begin(), s.end()};
}

std::optional<AtlasSprite> AtlasSprite::FromJson(std::span<const std::uint8_t> json,
                                                 std::string& error) {
    auto doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    AtlasSprite s;
    if (auto tex = doc.find("texture"); tex != doc.end()) {
        if (!tex->is_string()) {
            error = "\"texture\" is not a name";
            return std::nullopt;
        }
        s.texture = tex->get<std::string>();
    }
    // `r` has no defaults because "rect" is required. An absent border stays zero and an absent
    // pivot stays in the centre, but a key that is present and malformed fails the whole record
    // rather than falling back.
    float r[4], b[4] = {0, 0, 0, 0}, p[2] = {0.5f, 0.5f};
    if (!Numbers(doc, "rect", 4, r, error)) return std::nullopt;
    if (doc.contains("border") && !Numbers(doc, "border", 4, b, error)) return std::nullopt;
    if (doc.contains("pivot") && !Numbers(doc, "pivot", 2, p, error)) return std::nullopt;
    if (doc.contains("pixelsPerUnit")) {
        if (!doc["pixelsPerUnit"].is_number()) {
            error = "\"pixelsPerUnit\" is not a number";
            return std::nullopt;
        }
        s.pixelsPerUnit = doc["pixelsPerUnit"].get<float>();
    }
    s.rect = {r[0], r[1], r[2], r[3]};
    s.border = {b[0], b[1], b[2], b[3]};
    s.pivot = {p[0], p[1]};
    return s;
}

bool AtlasSprite::Check(int width, int height, std::string& error) const {
    const float all[] = {rect.x,   rect.y,   rect.width, rect.height, border.x,      border.y,
                         border.z, border.w, pivot.x,    pivot.y,     pixelsPerUnit};
    // This comes first because comparisons with NaN are false, so a NaN position would pass range
    // tests such as `rect.x < 0`.
    for (float v : all)
        if (!std::isfinite(v)) {
            error = "a number is not finite";
            return false;
        }
    const std::string r = "rect (" + Num(rect.x) + ", " + Num(rect.y) + ", " + Num(rect.width) +
                          ", " + Num(rect.height) + ")";
    if (!(rect.width > 0 && rect.height > 0)) {
        error = r + " has no positive size";
        return false;
    }
    // Touching the edge is allowed: in an image 256 wide, x = 192 with width 64 ends at 256 and
    // passes, while width 65 fails.
    if (rect.x < 0 || rect.y < 0 || rect.x + rect.width > static_cast<float>(width) ||
        rect.y + rect.height > static_cast<float>(height)) {
        error = r + " lies outside the " + std::to_string(width) + "x" + std::to_string(height) +
                " image";
        return false;
    }
    // Opposite borders are added up: x with z across, y with w upwards. They may use up the
    // rectangle completely, so 10 and 20 fit a width of 30 and leave no middle.
    if (border.x < 0 || border.y < 0 || border.z < 0 || border.w < 0 ||
        border.x + border.z > rect.width || border.y + border.w > rect.height) {
        error = "border (" + Num(border.x) + ", " + Num(border.y) + ", " + Num(border.z) + ", " +
                Num(border.w) + ") does not fit the " + r;
        return false;
    }
    if (!(pixelsPerUnit > 0)) {
        error = "pixelsPerUnit is not positive";
        return false;
    }
    return true;
}

bool AtlasSprite::ImageSize(std::span<const std::uint8_t> image, int& width, int& height) {
    return ImageConversion::ReadImageSize(image, width, height);
}

}  // namespace engine
