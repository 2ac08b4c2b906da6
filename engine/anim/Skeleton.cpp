/*
 * Loads a 2D skeleton from JSON, poses it, and plays its animations on numbered tracks.
 * SkeletonData holds the shared setup pose and keys, a Skeleton one instance's current pose, and
 * an AnimationState the entries playing on it. Each frame, Update moves the entries on, Apply
 * writes their local values into the skeleton, and UpdateWorldTransform turns those into world
 * matrices. Apply touches just what the animations key, so the setup pose has to be restored
 * before it if other values are not to linger. Events are queued while entries move and handed to
 * the handlers at the end, so handlers don't run in the middle of a track's update.
 */
#include "engine/anim/Skeleton.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/core/Debug.h"

namespace engine::skeletal {

using Json = nlohmann::json;

namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

struct Bad : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Checks the value as a double, before narrowing it, so nothing too large reaches the float. An
// absent key gives `def`, but an explicit null is an error. `where` names the item for the
// message.
float Num(const Json& j, const char* key, float def, const std::string& where) {
    auto it = j.find(key);
    if (it == j.end()) return def;
    if (!it->is_number()) throw Bad(where + ": \"" + key + "\" is not a number");
    double v = it->get<double>();
    if (!std::isfinite(v) || std::fabs(v) > 1e9) throw Bad(where + ": \"" + key + "\" is out of range (not finite or beyond 1e9)");
    return static_cast<float>(v);
}

float Elem(const Json& arr, std::size_t i, const std::string& where) {
    // An index past the end counts as a bad value, so callers may ask for an element without
    // testing the size first.
    if (i >= arr.size() || !arr[i].is_number()) throw Bad(where + ": a key value is not a number");
    double v = arr[i].get<double>();
    if (!std::isfinite(v) || std::fabs(v) > 1e9) throw Bad(where + ": a key value is out of range (not finite or beyond 1e9)");
    return static_cast<float>(v);
}

std::string Str(const Json& j, const char* key, const std::string& where, bool required) {
    auto it = j.find(key);
    // Null counts as absent here, unlike in Num, Arr and Obj: "parent": null makes a root bone
    // just as leaving the key out does.
    if (it == j.end() || it->is_null()) {
        if (required) throw Bad(where + ": \"" + key + "\" is missing");
        return {};
    }
    if (!it->is_string()) throw Bad(where + ": \"" + key + "\" is not a string");
    return it->get<std::string>();
}

const Json& Arr(const Json& j, const char* key, const std::string& where) {
    // Returned by reference when the key is missing, so it must outlive the call.
    static const Json empty = Json::array();
    auto it = j.find(key);
    if (it == j.end()) return empty;
    if (!it->is_array()) throw Bad(where + ": \"" + key + "\" is not an array");
    return *it;
}

const Json& Obj(const Json& j, const char* key, const std::string& where) {
    static const Json empty = Json::object();
    auto it = j.find(key);
    if (it == j.end()) return empty;
    if (!it->is_object()) throw Bad(where + ": \"" + key + "\" is not an object");
    return *it;
}

// `first` is where the colour starts: 0 for a plain [r, g, b, a], 1 for a colour key [time, r, g,
// b, a]. The size must match exactly, so a key with four entries is refused.
Color ColorOf(const Json& arr, std::size_t first, const std::string& where) {
    if (!arr.is_array() || arr.size() != first + 4) throw Bad(where + ": a colour needs 4 values");
    return {Elem(arr, first, where), Elem(arr, first + 1, where), Elem(arr, first + 2, where),
            Elem(arr, first + 3, where)};
}

// Key times are finite, not negative and never go back.
float KeyTime(const Json& key, float prev, const std::string& where) {
    if (!key.is_array() || key.empty()) throw Bad(where + ": a key is not an array");
    float t = Elem(key, 0, where);
    if (t < 0) throw Bad(where + ": a key time is negative");
    // Equal times are allowed: two keys at 0.5 make a value jump there instead of blending.
    if (t < prev) throw Bad(where + ": key times go back");
    return t;
}

// upper_bound finds the first key later than `time`, and the one before it is the answer. With
// keys at 0, 0.5, 0.5 and 1, time 0.5 gives index 2, the second of the equal pair. A time before
// the first key would make the subtraction wrap around, so callers handle that case themselves.
template <class Key>
std::size_t KeyBefore(const std::vector<Key>& keys, float time) {
    // The last key at or before `time` (keys are not empty, time >= keys[0].time).
    auto it = std::upper_bound(keys.begin(), keys.end(), time,
                               [](float t, const Key& k) { return t < k.time; });
    return static_cast<std::size_t>(it - keys.begin()) - 1;
}

float Lerp(float a, float b, float f) {
    return a + (b - a) * f;
}

}  // namespace

// Reads regions, bones, slots and animations in that order, since each may name items from the
// earlier ones; names become indices and are checked here, so playback can index without looking
// them up again. Returns null with `error` set at the first problem.
std::shared_ptr<SkeletonData> SkeletonData::Parse(const std::string& text, std::string* error) {
    try {
        Json root = Json::parse(text);
        if (!root.is_object()) throw Bad("skeleton: not a JSON object");
        auto data = std::make_shared<SkeletonData>();

        const Json& atlas = Obj(root, "atlas", "atlas");
        data->atlasImage = Str(atlas, "image", "atlas", false);
        // items() walks a JSON object in key order, so the regions end up sorted by name, not in
        // file order.
        for (const auto& [name, r] : Obj(atlas, "regions", "atlas").items()) {
            const std::string where = "region '" + name + "'";
            if (!r.is_array() || r.size() != 4) throw Bad(where + ": needs [x, y, w, h]");
            AtlasRegion reg{name, 0, 0, 0, 0};
            // Lets one loop fill the four fields in the order of the array, with the same check
            // for each.
            int* v[] = {&reg.x, &reg.y, &reg.w, &reg.h};
            for (std::size_t i = 0; i < 4; ++i) {
                float f = Elem(r, i, where);
                if (f < 0 || f > 16384 || f != std::floor(f))
                    throw Bad(where + ": values are whole pixels from 0 to 16384");
                *v[i] = static_cast<int>(f);
            }
            data->regions.push_back(reg);
        }

        // Bones: parents by name, in any order.
        const Json& bones = Arr(root, "bones", "skeleton");
        if (bones.empty()) throw Bad("skeleton: no bones");
        // Parent names wait here until all bones are read, because a child may be listed before
        // its parent.
        std::vector<std::string> parents;
        for (const Json& b : bones) {
            if (!b.is_object()) throw Bad("skeleton: a bone is not an object");
            BoneData bd;
            bd.name = Str(b, "name", "bone", true);
            const std::string where = "bone '" + bd.name + "'";
            // Unique names are what let FindBone stand for one bone in parents, slots and
            // timelines.
            if (data->FindBone(bd.name) >= 0) throw Bad(where + ": defined twice");
            bd.x = Num(b, "x", 0, where);
            bd.y = Num(b, "y", 0, where);
            bd.rotation = Num(b, "rotation", 0, where);
            bd.scaleX = Num(b, "scaleX", 1, where);
            bd.scaleY = Num(b, "scaleY", 1, where);
            parents.push_back(Str(b, "parent", where, false));
            data->bones.push_back(bd);
        }
        const int n = static_cast<int>(data->bones.size());
        for (int i = 0; i < n; ++i) {
            // No parent name leaves the bone a root. Several roots are accepted.
            if (parents[i].empty()) continue;
            int p = data->FindBone(parents[i]);
            if (p < 0)
                throw Bad("bone '" + data->bones[i].name + "': unknown parent '" + parents[i] + "'");
            data->bones[i].parent = p;
        }
        // Counts each bone's ancestors. A chain without a cycle among n bones has at most n - 1
        // steps up, so passing n proves a cycle: with two bones that are each other's parent, the
        // third step throws.
        std::vector<int> depth(n, 0);
        for (int i = 0; i < n; ++i) {
            int d = 0;
            for (int p = data->bones[i].parent; p >= 0; p = data->bones[p].parent)
                if (++d > n) throw Bad("bone '" + data->bones[i].name + "': its parents form a cycle");
            depth[i] = d;
        }
        for (int i = 0; i < n; ++i) data->boneOrder.push_back(i);
        // Sorting by depth puts each parent before its children, which UpdateWorldTransform needs
        // because it reads the parent's finished matrix. Bones of equal depth keep their file
        // order.
        std::stable_sort(data->boneOrder.begin(), data->boneOrder.end(),
                         [&](int a, int b) { return depth[a] < depth[b]; });

        auto regionOf = [&](const std::string& name) {
            for (std::size_t i = 0; i < data->regions.size(); ++i)
                if (data->regions[i].name == name) return static_cast<int>(i);
            return -1;
        };
        for (const Json& s : Arr(root, "slots", "skeleton")) {
            if (!s.is_object()) throw Bad("skeleton: a slot is not an object");
            SlotData sd;
            sd.name = Str(s, "name", "slot", true);
            const std::string where = "slot '" + sd.name + "'";
            if (data->FindSlot(sd.name) >= 0) throw Bad(where + ": defined twice");
            std::string bone = Str(s, "bone", where, true);
            sd.bone = data->FindBone(bone);
            if (sd.bone < 0) throw Bad(where + ": unknown bone '" + bone + "'");
            sd.attachment = Str(s, "attachment", where, false);
            if (s.contains("color")) sd.color = ColorOf(s["color"], 0, where);
            for (const auto& [name, a] : Obj(s, "attachments", where).items()) {
                const std::string aw = where + " attachment '" + name + "'";
                if (!a.is_object()) throw Bad(aw + ": not an object");
                RegionAttachment ra;
                ra.name = name;
                std::string region = Str(a, "region", aw, false);
                // An attachment that names no region uses its own name as the region's. The lookup
                // is skipped when the atlas has no regions and none is named, which lets a
                // skeleton without an atlas load.
                if (!data->regions.empty() || !region.empty()) {
                    ra.region = regionOf(region.empty() ? name : region);
                    if (ra.region < 0)
                        throw Bad(aw + ": unknown region '" + (region.empty() ? name : region) + "'");
                }
                const AtlasRegion* reg = ra.region >= 0 ? &data->regions[ra.region] : nullptr;
                ra.x = Num(a, "x", 0, aw);
                ra.y = Num(a, "y", 0, aw);
                ra.rotation = Num(a, "rotation", 0, aw);
                ra.scaleX = Num(a, "scaleX", 1, aw);
                ra.scaleY = Num(a, "scaleY", 1, aw);
                // The size defaults to the region's pixels: a 64 by 32 region without a width or
                // height gives 64 and 32, while no region gives 0.
                ra.width = Num(a, "width", reg ? static_cast<float>(reg->w) : 0, aw);
                ra.height = Num(a, "height", reg ? static_cast<float>(reg->h) : 0, aw);
                sd.attachments[name] = ra;
            }
            // Tested after the attachments are read, since the slot's initial one must be among
            // them. An empty name means that the slot starts with nothing shown.
            if (!sd.attachment.empty() && !sd.attachments.count(sd.attachment))
                throw Bad(where + ": unknown attachment '" + sd.attachment + "'");
            data->slots.push_back(std::move(sd));
        }

        for (const auto& [name, a] : Obj(root, "animations", "skeleton").items()) {
            const std::string where = "animation '" + name + "'";
            if (!a.is_object()) throw Bad(where + ": not an object");
            auto anim = std::make_shared<Animation>();
            anim->name = name;
            // Collects the latest time of any key or event, which becomes the duration: bone keys
            // ending at 1 and an event at 1.2 give 1.2.
            float end = 0;
            for (const auto& [bone, tl] : Obj(a, "bones", where).items()) {
                const std::string bw = where + " bone '" + bone + "'";
                int bi = data->FindBone(bone);
                if (bi < 0) throw Bad(where + ": unknown bone '" + bone + "'");
                if (!tl.is_object()) throw Bad(bw + ": not an object");
                static const std::pair<const char*, BoneTimeline::Kind> kinds[] = {
                    {"translate", BoneTimeline::Kind::Translate},
                    {"rotate", BoneTimeline::Kind::Rotate},
                    {"scale", BoneTimeline::Kind::Scale}};
                for (const auto& [key, kind] : kinds) {
                    const Json& keys = Arr(tl, key, bw);
                    // An empty list makes no timeline, so Animation::Apply can take the first and
                    // last key without a test.
                    if (keys.empty()) continue;
                    BoneTimeline t;
                    t.bone = bi;
                    t.kind = kind;
                    // A rotate key is [time, angle]; translate and scale keys are [time, x, y].
                    const std::size_t values = kind == BoneTimeline::Kind::Rotate ? 2 : 3;
                    float prev = 0;
                    for (const Json& k : keys) {
                        prev = KeyTime(k, prev, bw);
                        if (k.size() != values) throw Bad(bw + ": a " + key + " key has the wrong size");
                        // The angle of a rotate key is stored in x and y stays 0, so that Apply
                        // can blend all three kinds with the same code.
                        t.keys.push_back({prev, Elem(k, 1, bw), values == 3 ? Elem(k, 2, bw) : 0.0f});
                    }
                    end = std::max(end, prev);
                    anim->bones.push_back(std::move(t));
                }
            }
            for (const auto& [slot, tl] : Obj(a, "slots", where).items()) {
                const std::string sw = where + " slot '" + slot + "'";
                int si = data->FindSlot(slot);
                if (si < 0) throw Bad(where + ": unknown slot '" + slot + "'");
                if (!tl.is_object()) throw Bad(sw + ": not an object");
                SlotTimeline t;
                t.slot = si;
                float prev = 0;
                for (const Json& k : Arr(tl, "attachment", sw)) {
                    prev = KeyTime(k, prev, sw);
                    if (k.size() != 2 || !(k[1].is_string() || k[1].is_null()))
                        throw Bad(sw + ": an attachment key is [time, name or null]");
                    // Null becomes an empty name, which hides the slot's attachment from that time
                    // on.
                    std::string att = k[1].is_null() ? std::string() : k[1].get<std::string>();
                    if (!att.empty() && !data->slots[si].attachments.count(att))
                        throw Bad(sw + ": unknown attachment '" + att + "'");
                    t.attachments.push_back({prev, att});
                }
                end = std::max(end, prev);
                // Colour keys run on their own clock, so their order check starts again from 0.
                prev = 0;
                for (const Json& k : Arr(tl, "color", sw)) {
                    prev = KeyTime(k, prev, sw);
                    t.colors.push_back({prev, ColorOf(k, 1, sw)});
                }
                end = std::max(end, prev);
                anim->slots.push_back(std::move(t));
            }
            for (const Json& e : Arr(a, "events", where)) {
                Event ev;
                if (e.is_array()) {
                    // Passing 0 as the previous time refuses negative times but not events out of
                    // order; the sort below arranges those.
                    ev.time = KeyTime(e, 0, where + " events");
                    if (e.size() != 2 || !e[1].is_string())
                        throw Bad(where + ": an event is [time, name]");
                    ev.name = e[1].get<std::string>();
                } else if (e.is_object()) {
                    ev.time = Num(e, "time", 0, where + " event");
                    if (ev.time < 0) throw Bad(where + ": an event time is negative");
                    ev.name = Str(e, "name", where + " event", true);
                    ev.intValue = static_cast<int>(Num(e, "int", 0, where + " event"));
                    ev.floatValue = Num(e, "float", 0, where + " event");
                    ev.stringValue = Str(e, "string", where + " event", false);
                } else {
                    throw Bad(where + ": an event is not an array or an object");
                }
                end = std::max(end, ev.time);
                anim->events.push_back(std::move(ev));
            }
            // Advance posts events in list order, so they must be sorted by time. The stable sort
            // keeps events at the same time in the order in which they were written.
            std::stable_sort(anim->events.begin(), anim->events.end(),
                             [](const Event& x, const Event& y) { return x.time < y.time; });
            anim->duration = end;
            data->animations.push_back(std::move(anim));
        }
        // Checked last, once the animations exist. An empty default is allowed and names none.
        data->defaultAnimation = Str(root, "default", "skeleton", false);
        if (!data->defaultAnimation.empty() && !data->FindAnimation(data->defaultAnimation))
            throw Bad("skeleton: unknown default animation '" + data->defaultAnimation + "'");
        return data;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return nullptr;
    }
}

// Names match exactly and the search is linear; -1 means not found. Parse also uses it while the
// list is still growing, to detect duplicates.
int SkeletonData::FindBone(const std::string& name) const {
    for (std::size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == name) return static_cast<int>(i);
    return -1;
}

int SkeletonData::FindSlot(const std::string& name) const {
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i].name == name) return static_cast<int>(i);
    return -1;
}

// The pointer is borrowed: the animation belongs to the data and lives as long as something shares
// it.
Animation* SkeletonData::FindAnimation(const std::string& name) const {
    for (const auto& a : animations)
        if (a->name == name) return a.get();
    return nullptr;
}

// Writes the pose at `time` into the local values of the keyed bones and slots; world matrices
// stay as they were. The timelines hold bare indices, so the skeleton must be built from the data
// that this animation belongs to.
void Animation::Apply(Skeleton& skeleton, float time) const {
    const SkeletonData& data = *skeleton.data();
    for (const BoneTimeline& t : bones) {
        const auto& k = t.keys;
        // Outside the keys the nearest end holds: the first key before its time, the last from its
        // time on. Testing the end first also guarantees that k[i + 1] exists in the branch that
        // blends.
        float x = k.front().x, y = k.front().y;
        if (time >= k.back().time) {
            x = k.back().x, y = k.back().y;
        } else if (time > k.front().time) {
            std::size_t i = KeyBefore(k, time);
            float span = k[i + 1].time - k[i].time;
            float f = span > 0 ? (time - k[i].time) / span : 1.0f;
            x = Lerp(k[i].x, k[i + 1].x, f);
            y = Lerp(k[i].y, k[i + 1].y, f);
        }
        // Keys are relative to the setup pose, not to what the bone holds now: with setup x 4 and
        // a blended key of 2.5, x becomes 6.5. Applying twice therefore doesn't add up, and a
        // higher track replaces what a lower one wrote to the same property.
        const BoneData& setup = data.bones[t.bone];
        Bone& b = skeleton.bones[t.bone];
        switch (t.kind) {
            case BoneTimeline::Kind::Translate:
                b.x = setup.x + x;
                b.y = setup.y + y;
                break;
            // Angles blend as plain numbers and don't take the shorter way round: halfway from 350
            // to 10 is 180.
            case BoneTimeline::Kind::Rotate: b.rotation = setup.rotation + x; break;
            case BoneTimeline::Kind::Scale:
                b.scaleX = setup.scaleX * x;
                b.scaleY = setup.scaleY * y;
                break;
        }
    }
    for (const SlotTimeline& t : slots) {
        Slot& s = skeleton.slots[t.slot];
        if (!t.attachments.empty()) {
            // Attachments switch and don't blend. Before the first key the slot gets its setup
            // attachment back, which also undoes a later key's choice when a loop starts over.
            if (time < t.attachments.front().time)
                s.attachment = data.slots[t.slot].attachment;
            else
                s.attachment = t.attachments[KeyBefore(t.attachments, time)].name;
        }
        if (!t.colors.empty()) {
            const auto& k = t.colors;
            // Unlike bone values, a keyed colour replaces the setup colour outright.
            Color c = k.front().color;
            if (time >= k.back().time) {
                c = k.back().color;
            } else if (time > k.front().time) {
                std::size_t i = KeyBefore(k, time);
                float span = k[i + 1].time - k[i].time;
                float f = span > 0 ? (time - k[i].time) / span : 1.0f;
                const Color &p = k[i].color, &q = k[i + 1].color;
                c = {Lerp(p.r, q.r, f), Lerp(p.g, q.g, f), Lerp(p.b, q.b, f), Lerp(p.a, q.a, f)};
            }
            s.color = c;
        }
    }
}

// The bone and slot vectors run parallel to those of the data, so one index serves both; resizing
// either would break that. `data` must not be null. World values are ready as soon as construction
// ends.
Skeleton::Skeleton(std::shared_ptr<SkeletonData> data) : m_data(std::move(data)) {
    bones.resize(m_data->bones.size());
    slots.resize(m_data->slots.size());
    SetToSetupPose();
    UpdateWorldTransform();
}

void Skeleton::SetToSetupPose() {
    SetBonesToSetupPose();
    SetSlotsToSetupPose();
}

// Resets local values alone; worldX, worldY and the matrix keep their old contents until
// UpdateWorldTransform runs.
void Skeleton::SetBonesToSetupPose() {
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const BoneData& d = m_data->bones[i];
        Bone& b = bones[i];
        b.x = d.x, b.y = d.y, b.rotation = d.rotation, b.scaleX = d.scaleX, b.scaleY = d.scaleY;
    }
}

void Skeleton::SetSlotsToSetupPose() {
    for (std::size_t i = 0; i < slots.size(); ++i) {
        slots[i].attachment = m_data->slots[i].attachment;
        slots[i].color = m_data->slots[i].color;
    }
}

// Call after the local values change. Walking in boneOrder means that each parent is finished
// before its children read it.
void Skeleton::UpdateWorldTransform() {
    for (int i : m_data->boneOrder) {
        Bone& b = bones[i];
        const double r = b.rotation * kDegToRad;
        const float cs = static_cast<float>(std::cos(r)), sn = static_cast<float>(std::sin(r));
        // The local matrix is rotation times scale, with the bone's x axis in (la, lc) and its y
        // axis in (lb, ld). At 90 degrees with scale (2, 1) these are about (0, 2) and (-1, 0).
        const float la = cs * b.scaleX, lb = -sn * b.scaleY, lc = sn * b.scaleX, ld = cs * b.scaleY;
        const int p = m_data->bones[i].parent;
        if (p < 0) {
            // A root takes the skeleton's own scale and position. That scale multiplies whole
            // rows, after the bone's rotation, so a negative scaleX mirrors the entire figure;
            // children inherit it through their parent.
            b.a = la * scaleX, b.b = lb * scaleX, b.c = lc * scaleY, b.d = ld * scaleY;
            b.worldX = b.x * scaleX + x;
            b.worldY = b.y * scaleY + y;
            continue;
        }
        const Bone& q = bones[p];
        b.a = q.a * la + q.b * lc;
        b.b = q.a * lb + q.b * ld;
        b.c = q.c * la + q.d * lc;
        b.d = q.c * lb + q.d * ld;
        // The bone's offset is measured in its parent's axes: under a parent at (10, 0) turned by
        // 90 degrees, an offset of (5, 0) lands at about (10, 5).
        b.worldX = q.a * b.x + q.b * b.y + q.worldX;
        b.worldY = q.c * b.x + q.d * b.y + q.worldY;
    }
}

// An empty name clears the slot. An unknown slot or attachment returns false and changes nothing.
// Applying an animation that keys this slot's attachment overwrites the choice.
bool Skeleton::SetAttachment(const std::string& slot, const std::string& attachment) {
    int i = m_data->FindSlot(slot);
    if (i < 0) return false;
    if (!attachment.empty() && !m_data->slots[i].attachments.count(attachment)) return false;
    slots[i].attachment = attachment;
    return true;
}

// Points into `bones`, so it stays owned by the skeleton; null when the name is unknown.
Bone* Skeleton::FindBone(const std::string& name) {
    int i = m_data->FindBone(name);
    return i < 0 ? nullptr : &bones[i];
}

Slot* Skeleton::FindSlot(const std::string& name) {
    int i = m_data->FindSlot(name);
    return i < 0 ? nullptr : &slots[i];
}

float TrackEntry::AnimationTime() const {
    const float dur = animation->duration;
    // Looping wraps the time, so 2.5 in an animation of length 1 shows 0.5. The test for a
    // positive duration keeps fmod from dividing by zero; without looping the last pose holds.
    if (loop && dur > 0) return std::fmod(trackTime, dur);
    return std::min(trackTime, dur);
}

// Mixes are directional: a fade set from "walk" to "run" says nothing about the way back. Negative
// and non-finite durations are stored as 0, which means an instant switch.
void AnimationStateData::SetMix(const std::string& from, const std::string& to, float duration) {
    m_mixes[{from, to}] = std::isfinite(duration) ? std::max(0.0f, duration) : 0.0f;
}

float AnimationStateData::GetMix(const std::string& from, const std::string& to) const {
    auto it = m_mixes.find({from, to});
    // A pair that was set wins even when it is 0, so single pairs can opt out of the default fade.
    // The default is cleaned on reading, with the same rule as in SetMix.
    if (it != m_mixes.end()) return it->second;
    return std::isfinite(defaultMix) ? std::max(0.0f, defaultMix) : 0.0f;
}

AnimationState::AnimationState(std::shared_ptr<SkeletonData> data) : m_data(std::move(data)) {}

// Decides whether `next` fades in over `prev`. It runs after the old entry is ended and before the
// new one takes the track; leaving mixingFrom null makes the switch instant.
void AnimationState::MixFrom(const std::shared_ptr<TrackEntry>& next,
                             const std::shared_ptr<TrackEntry>& prev) {
    next->mixingFrom = nullptr;
    next->mixTime = 0;
    next->mixDuration = 0;
    // Only a pose that was showing fades out; one fade at a time (the older one is dropped).
    if (!prev || prev->delay > 0) return;
    const float mix = m_mixes.GetMix(prev->name(), next->name());
    if (!(mix > 0)) return;
    // Without this, quick switches would chain entries together without limit. If A is still
    // fading into B when C starts, B fades into C and A is gone at once.
    prev->mixingFrom = nullptr;
    next->mixingFrom = prev;
    next->mixDuration = mix;
}

// Drain holds its own reference to this flag, so it can tell after each handler whether that
// handler destroyed the state.
AnimationState::~AnimationState() {
    *m_alive = false;
}

// Creates the tracks up to `track` on demand. The pointer goes stale when a later call grows the
// vector, so callers must not use it after running handlers.
AnimationState::Track* AnimationState::TrackAt(int track) {
    if (track < 0 || track >= kMaxTracks) {
        Debug::LogError("skeleton animation: track " + std::to_string(track) + " is out of range");
        return nullptr;
    }
    if (track >= static_cast<int>(m_tracks.size())) m_tracks.resize(track + 1);
    return &m_tracks[track];
}

// Builds an entry without touching any track. The entry shares ownership of its animation; an
// unknown name is logged and gives null.
std::shared_ptr<TrackEntry> AnimationState::Make(int track, const std::string& name, bool loop) {
    std::shared_ptr<Animation> anim;
    for (const auto& a : m_data->animations)
        if (a->name == name) anim = a;
    if (!anim) {
        Debug::LogError("skeleton animation not found: " + name);
        return nullptr;
    }
    auto e = std::make_shared<TrackEntry>();
    e->animation = std::move(anim);
    e->trackIndex = track;
    e->loop = loop;
    return e;
}

std::shared_ptr<TrackEntry> AnimationState::SetAnimation(int track, const std::string& name,
                                                         bool loop) {
    Track* t = TrackAt(track);
    if (!t) return nullptr;
    // Made before anything on the track changes, so an unknown name leaves the current animation
    // and its queue running.
    auto e = Make(track, name, loop);
    if (!e) return nullptr;
    // The old entry's End is posted ahead of the new one's Start, and handlers see them in that
    // order. Queued entries are dropped without an End, as they never started.
    if (t->current) EndEntry(t->current);
    MixFrom(e, t->current);
    t->queue.clear();
    t->current = e;
    Post(e, Kind::Start);
    // The track is already in its new state when handlers run. They may grow m_tracks or destroy
    // this object, so nothing after this uses `t` or a member.
    Drain();
    return e;
}

std::shared_ptr<TrackEntry> AnimationState::AddAnimation(int track, const std::string& name,
                                                         bool loop, float delay) {
    Track* t = TrackAt(track);
    if (!t) return nullptr;
    auto e = Make(track, name, loop);
    if (!e) return nullptr;
    if (!std::isfinite(delay)) delay = 0;
    // On an empty track the entry becomes current at once and its delay counts down in Update. Its
    // Start is posted right away, not when the delay ends.
    if (!t->current) {
        e->delay = std::max(0.0f, delay);
        t->current = e;
        Post(e, Kind::Start);
        Drain();
        return e;
    }
    const TrackEntry& prev = t->queue.empty() ? *t->current : *t->queue.back();
    // The start is a time on the previous entry's clock. A positive delay is that time itself;
    // zero or less counts back from its duration, so -0.5 after a 2 second animation gives 1.5,
    // and anything earlier than its beginning becomes 0.
    e->startAt = delay > 0 ? delay : std::max(0.0f, prev.duration() + delay);
    t->queue.push_back(e);
    return e;
}

void AnimationState::ClearTrack(int track) {
    if (track < 0 || track >= static_cast<int>(m_tracks.size())) return;
    Track& t = m_tracks[track];
    // Taken off the track before its End handlers run, so a handler that starts a new animation
    // here finds the track empty and isn't undone afterwards.
    auto cur = std::move(t.current);
    t.current = nullptr;
    t.queue.clear();
    if (cur) EndEntry(cur);
    Drain();
}

void AnimationState::ClearTracks() {
    for (int i = 0; i < static_cast<int>(m_tracks.size()); ++i) {
        Track& t = m_tracks[i];
        auto cur = std::move(t.current);
        t.current = nullptr;
        t.queue.clear();
        if (cur) EndEntry(cur);
    }
    // Handlers run once every track is empty, so what they start isn't cleared by this same call.
    Drain();
}

std::shared_ptr<TrackEntry> AnimationState::GetCurrent(int track) const {
    if (track < 0 || track >= static_cast<int>(m_tracks.size())) return nullptr;
    return m_tracks[track].current;
}

// Posts the events and completions between the entry's last position and `to`. It leaves trackTime
// for the caller to set, and takes the shared pointer because queued messages must keep the entry
// alive.
void AnimationState::Advance(const std::shared_ptr<TrackEntry>& self, float to) {
    TrackEntry& e = *self;
    const float dur = e.duration();
    auto fire = [&](float upTo) {
        for (const Event& ev : e.animation->events)
            if (ev.time > e.eventsFrom && ev.time <= upTo) Post(self, Kind::Event, &ev);
        e.eventsFrom = upTo;
    };
    if (!e.loop) {
        fire(std::min(to, dur));
        // Completes once. The entry then stays on the track holding its last pose, and its End
        // comes when it is replaced or cleared.
        if (e.completions == 0 && to >= dur) {
            e.completions = 1;
            Post(self, Kind::Complete);
        }
        return;
    }
    // A loop without length would never get past its own end below, so it is handled apart and
    // completes once per call.
    if (dur <= 0) {
        fire(0);
        ++e.completions;
        Post(self, Kind::Complete);
        return;
    }
    // One Complete per loop; a step over very many loops reports a bounded number of them.
    for (int guard = 0;; ++guard) {
        // Computed in double from the loop count, so rounding errors don't build up over many
        // loops. With length 1, a step from 0 to 2.3 posts two completions and then the events up
        // to 0.3 of the third loop.
        const double loopEnd = (static_cast<double>(e.loopsDone) + 1) * dur;
        if (to < loopEnd) {
            fire(static_cast<float>(to - static_cast<double>(e.loopsDone) * dur));
            return;
        }
        // Gives up after 100 loops in one call and jumps to the loop containing `to`. Events and
        // completions of the skipped part aren't posted, and eventsFrom moves to the present
        // position so that they don't turn up later.
        if (guard >= 100) {
            e.loopsDone = static_cast<int>(std::min(1e9, std::floor(static_cast<double>(to) / dur)));
            e.eventsFrom = static_cast<float>(to - static_cast<double>(e.loopsDone) * dur);
            return;
        }
        fire(dur);
        ++e.loopsDone;
        ++e.completions;
        // Set below 0 because `fire` leaves out the start of its range; with 0 here, an event at
        // time 0 would be missed in each later loop.
        e.eventsFrom = -1;
        Post(self, Kind::Complete);
    }
}

// Moves all tracks first and runs handlers in the closing Drain, so no handler can change m_tracks
// while the loop holds a reference into it.
void AnimationState::Update(float delta) {
    if (!std::isfinite(delta)) delta = 0;
    delta *= timeScale;
    for (auto& t : m_tracks) {
        auto cur = t.current;
        if (!cur) continue;
        float d = delta * cur->timeScale;
        if (cur->delay > 0) {
            cur->delay -= d;
            if (cur->delay > 0) continue;
            // Time left over once the delay ends goes to the animation: a delay of 0.2 and a step
            // of 0.5 leave 0.3 to play.
            d = -cur->delay;
            cur->delay = 0;
        }
        float to = cur->trackTime + d;
        float mixStep = d;  // how far a cross-fade moves this update (from a switch on)
        // One long step can pass through several queued entries. With the current entry at 0.9, a
        // step of 0.3 and a start at 1.0, the old entry stops at 1.0 and the next begins at 0.2.
        while (!t.queue.empty() && to >= t.queue.front()->startAt) {
            auto next = t.queue.front();
            // Plays the old entry exactly to the switch, so its last events and completions are
            // queued before its End.
            Advance(cur, next->startAt);
            cur->trackTime = next->startAt;
            const float over = to - next->startAt;
            EndEntry(cur);
            // Must follow the trackTime assignment above: the fade takes its old pose from the
            // point of the switch.
            MixFrom(next, cur);
            t.queue.erase(t.queue.begin());
            t.current = next;
            Post(next, Kind::Start);
            cur = next;
            to = over;
            mixStep = over;
        }
        Advance(cur, to);
        cur->trackTime = to;
        // The entry fading out plays on (its events and ends are over) until the fade is done.
        if (auto& from = cur->mixingFrom) {
            // mixStep already contains the new entry's time scale; dividing it out and applying
            // the old entry's own keeps both at their speeds. With scales 2 and 1, a step of 0.2
            // moves the old one by 0.1. The floor prevents a division by zero.
            from->trackTime += mixStep / std::max(cur->timeScale, 1e-6f) * from->timeScale;
            cur->mixTime += mixStep;
            // `from` is a reference to mixingFrom, so this clears the entry's field and releases
            // the old entry.
            if (cur->mixTime >= cur->mixDuration) from = nullptr;
        }
    }
    Drain();
}

// Tracks are applied in index order, so higher ones overwrite what they key. Returns whether
// anything was written; a false result leaves the skeleton as it was. World transforms still have
// to be updated afterwards.
bool AnimationState::Apply(Skeleton& skeleton) const {
    // Timelines index straight into the skeleton's vectors, so a skeleton built from other data is
    // turned away.
    if (skeleton.data() != m_data) return false;
    bool any = false;
    for (const auto& t : m_tracks) {
        if (!t.current || t.current->delay > 0) continue;
        const TrackEntry& cur = *t.current;
        if (!cur.mixingFrom || !(cur.mixDuration > 0)) {
            cur.animation->Apply(skeleton, cur.AnimationTime());
            any = true;
            continue;
        }
        // Both poses over what lies below (lower tracks or the setup pose), then from the old
        // one to the new by the fade's progress; a bone only one of them keys goes from or to
        // what lies below. Attachments are the new entry's.
        const float alpha = std::clamp(cur.mixTime / cur.mixDuration, 0.0f, 1.0f);
        // Saved so that the second pose starts from the same base as the first. Without the
        // restore below, a bone keyed just by the old animation would keep its full value and not
        // fade.
        const std::vector<Bone> below = skeleton.bones;
        const std::vector<Slot> belowSlots = skeleton.slots;
        cur.mixingFrom->animation->Apply(skeleton, cur.mixingFrom->AnimationTime());
        const std::vector<Bone> from = skeleton.bones;
        const std::vector<Slot> fromSlots = skeleton.slots;
        skeleton.bones = below;
        skeleton.slots = belowSlots;
        cur.animation->Apply(skeleton, cur.AnimationTime());
        for (std::size_t i = 0; i < skeleton.bones.size(); ++i) {
            Bone& b = skeleton.bones[i];
            const Bone& a = from[i];
            // At 0.05 of a 0.2 second fade alpha is 0.25, so a rotation going from 0 to 40 shows
            // 10.
            b.x = Lerp(a.x, b.x, alpha);
            b.y = Lerp(a.y, b.y, alpha);
            b.rotation = Lerp(a.rotation, b.rotation, alpha);
            b.scaleX = Lerp(a.scaleX, b.scaleX, alpha);
            b.scaleY = Lerp(a.scaleY, b.scaleY, alpha);
        }
        for (std::size_t i = 0; i < skeleton.slots.size(); ++i) {
            Color& c = skeleton.slots[i].color;
            const Color& p = fromSlots[i].color;
            c = {Lerp(p.r, c.r, alpha), Lerp(p.g, c.g, alpha), Lerp(p.b, c.b, alpha), Lerp(p.a, c.a, alpha)};
        }
        any = true;
    }
    return any;
}

// The flag makes sure that each entry reports its End once, whichever path ends it.
void AnimationState::EndEntry(const std::shared_ptr<TrackEntry>& e) {
    if (e->ended) return;
    e->ended = true;
    Post(e, Kind::End);
}

// Queues and doesn't deliver. The event is copied and the entry shared, so both outlive whatever
// happens to the track before Drain.
void AnimationState::Post(const std::shared_ptr<TrackEntry>& e, Kind k, const Event* ev) {
    m_pending.push_back({e, k, ev ? *ev : Event{}});
}

void AnimationState::Drain() {
    // A handler that calls back into this class ends up here again; returning at once leaves its
    // messages to the outer loop, which keeps them in order and avoids recursion.
    if (m_draining) return;
    m_draining = true;
    std::shared_ptr<bool> alive = m_alive;
    // Handlers may start, queue or clear animations: what they cause is appended and drained here.
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        // A copy, since an append may reallocate the vector; it also keeps the entry alive for the
        // handlers.
        Pending p = m_pending[i];
        TrackEntry& e = *p.entry;
        // A failing handler is logged; the others still run.
        auto guard = [&](auto&& f) {
            try {
                f();
            } catch (const std::exception& ex) {
                Debug::LogException(ex);
            }
        };
        // Takes the handler list by value, so a handler may add or remove handlers on the original
        // while it runs.
        auto call = [&](std::vector<TrackEntry::Handler> hs) {
            for (auto& h : hs) {
                if (h) guard([&] { h(e); });
                if (!*alive) return false;
            }
            return true;
        };
        bool ok = true;
        switch (p.kind) {
            // The entry's own handlers run before those of the whole state. The && matters: if the
            // first set destroyed this object, its member list must not be read.
            case Kind::Start: ok = call(e.onStart) && call(onStart); break;
            case Kind::Complete: ok = call(e.onComplete) && call(onComplete); break;
            case Kind::End: ok = call(e.onEnd) && call(onEnd); break;
            case Kind::Event: {
                auto hs = e.onEvent;
                for (auto& h : hs) {
                    if (h) guard([&] { h(e, p.event); });
                    if (!*alive) return;
                }
                hs = onEvent;
                for (auto& h : hs) {
                    if (h) guard([&] { h(e, p.event); });
                    if (!*alive) return;
                }
                break;
            }
        }
        // The object is gone at this point, so its queue and draining flag are left untouched.
        if (!ok) return;
    }
    m_pending.clear();
    m_draining = false;
}

}  // namespace engine::skeletal
