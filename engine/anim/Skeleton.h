#pragma once
// The skeletal animation runtime: skeleton data authored as JSON (format in
// docs/motion-and-sound.md), a posed skeleton, and an animation state with tracks and
// Start / Complete / End / Event callbacks.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/math/Math.h"

namespace engine::skeletal {

struct BoneData {
    std::string name;
    int parent = -1;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;  // rotation in degrees
};

struct RegionAttachment {
    std::string name;
    int region = -1;  // index into SkeletonData::regions; -1: drawn as a box
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
};

struct SlotData {
    std::string name;
    int bone = 0;
    std::string attachment;  // empty: nothing shown
    Color color;
    std::map<std::string, RegionAttachment> attachments;
};

// A named part of the atlas texture, in texture pixels from the top left corner.
struct AtlasRegion {
    std::string name;
    int x = 0, y = 0, w = 0, h = 0;
};

struct Event {
    float time = 0;
    std::string name;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

struct BoneTimeline {
    enum class Kind { Translate, Rotate, Scale };
    int bone = 0;
    Kind kind = Kind::Translate;
    struct Key {
        float time, x, y;  // rotate: x only
    };
    std::vector<Key> keys;
};

struct SlotTimeline {
    int slot = 0;
    struct AttachmentKey {
        float time;
        std::string name;
    };
    struct ColorKey {
        float time;
        Color color;
    };
    std::vector<AttachmentKey> attachments;
    std::vector<ColorKey> colors;
};

class Skeleton;

class Animation {
public:
    std::string name;
    float duration = 0;  // the last key of any timeline or event
    std::vector<BoneTimeline> bones;
    std::vector<SlotTimeline> slots;
    std::vector<Event> events;  // in time order
    // Poses `skeleton` at `time` (clamped to the keys) for the bones and slots this animation keys.
    void Apply(Skeleton& skeleton, float time) const;
};

class SkeletonData {
public:
    // The data, or null with `error` set: malformed JSON, unknown or cyclic parents, unknown
    // bones, slots or regions, keys that are not finite or go back in time.
    static std::shared_ptr<SkeletonData> Parse(const std::string& json, std::string* error);

    std::vector<BoneData> bones;
    std::vector<int> boneOrder;  // parents before children
    std::vector<SlotData> slots;  // drawing order
    std::vector<AtlasRegion> regions;
    std::string atlasImage;  // the atlas texture's resource path; empty: none
    std::vector<std::shared_ptr<Animation>> animations;
    std::string defaultAnimation;

    int FindBone(const std::string& name) const;
    int FindSlot(const std::string& name) const;
    Animation* FindAnimation(const std::string& name) const;
};

struct Bone {
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
    // World transform (skeleton units, y up): p' = (a*px + b*py + worldX, c*px + d*py + worldY).
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
};

struct Slot {
    std::string attachment;
    Color color;
};

class Skeleton {
public:
    explicit Skeleton(std::shared_ptr<SkeletonData> data);
    const std::shared_ptr<SkeletonData>& data() const { return m_data; }
    std::vector<Bone> bones;
    std::vector<Slot> slots;
    float x = 0, y = 0, scaleX = 1, scaleY = 1;
    void SetToSetupPose();
    void SetBonesToSetupPose();
    void SetSlotsToSetupPose();
    void UpdateWorldTransform();
    // False when the slot or (for a non-empty name) the attachment does not exist.
    bool SetAttachment(const std::string& slot, const std::string& attachment);
    Bone* FindBone(const std::string& name);
    Slot* FindSlot(const std::string& name);

private:
    std::shared_ptr<SkeletonData> m_data;
};

class AnimationState;

// How long the cross-fade from one animation to the next lasts: per pair, else the default.
class AnimationStateData {
public:
    float defaultMix = 0;
    // Negative or non-finite durations count as 0 (no cross-fade).
    void SetMix(const std::string& from, const std::string& to, float duration);
    float GetMix(const std::string& from, const std::string& to) const;

private:
    std::map<std::pair<std::string, std::string>, float> m_mixes;
};

class TrackEntry : public std::enable_shared_from_this<TrackEntry> {
public:
    std::shared_ptr<Animation> animation;
    int trackIndex = 0;
    bool loop = false;
    float delay = 0;      // seconds left before it plays (the current entry)
    float trackTime = 0;  // seconds played
    float timeScale = 1;
    // The cross-fade from the entry this one replaced: it goes on playing under this one,
    // fading out over mixDuration seconds (0: no cross-fade).
    float mixDuration = 0, mixTime = 0;
    std::shared_ptr<TrackEntry> mixingFrom;
    const std::string& name() const { return animation->name; }
    float duration() const { return animation->duration; }
    // True once a non-looping entry reached its end, or a looping one its first loop's end.
    bool IsComplete() const { return completions > 0; }
    float AnimationTime() const;

    using Handler = std::function<void(TrackEntry&)>;
    using EventHandler = std::function<void(TrackEntry&, const Event&)>;
    std::vector<Handler> onStart, onComplete, onEnd;
    std::vector<EventHandler> onEvent;

private:
    friend class AnimationState;
    float startAt = 0;  // on the previous entry's clock (queued entries)
    float eventsFrom = -1;  // event times >= this, in the current loop, are still to fire
    int loopsDone = 0;
    int completions = 0;
    bool ended = false;
};

class AnimationState {
public:
    explicit AnimationState(std::shared_ptr<SkeletonData> data);
    ~AnimationState();
    const std::shared_ptr<SkeletonData>& data() const { return m_data; }
    float timeScale = 1;
    // The cross-fade durations between animations on a track.
    AnimationStateData& mixes() { return m_mixes; }
    const AnimationStateData& mixes() const { return m_mixes; }

    // Null when the animation does not exist (logged) or the track is out of range.
    std::shared_ptr<TrackEntry> SetAnimation(int track, const std::string& name, bool loop);
    // Plays after the track's last entry: `delay` > 0 counts from that entry's start, <= 0 from
    // its end (its duration plus delay). On an empty track it waits `delay` seconds.
    std::shared_ptr<TrackEntry> AddAnimation(int track, const std::string& name, bool loop,
                                             float delay);
    void ClearTrack(int track);
    void ClearTracks();
    std::shared_ptr<TrackEntry> GetCurrent(int track) const;
    int TrackCount() const { return static_cast<int>(m_tracks.size()); }
    void Update(float delta);
    // Poses the skeleton from every track, lower tracks first; false when nothing applied.
    bool Apply(Skeleton& skeleton) const;

    std::vector<TrackEntry::Handler> onStart, onComplete, onEnd;
    std::vector<TrackEntry::EventHandler> onEvent;

    static constexpr int kMaxTracks = 64;

private:
    struct Track {
        std::shared_ptr<TrackEntry> current;
        std::vector<std::shared_ptr<TrackEntry>> queue;
    };
    enum class Kind { Start, Complete, End, Event };
    struct Pending {
        std::shared_ptr<TrackEntry> entry;
        Kind kind;
        Event event;
    };
    Track* TrackAt(int track);
    std::shared_ptr<TrackEntry> Make(int track, const std::string& name, bool loop);
    void Advance(const std::shared_ptr<TrackEntry>& e, float to);
    // `next` takes over from `prev` on its track, cross-fading when the pair has a mix.
    void MixFrom(const std::shared_ptr<TrackEntry>& next, const std::shared_ptr<TrackEntry>& prev);
    void EndEntry(const std::shared_ptr<TrackEntry>& e);
    void Post(const std::shared_ptr<TrackEntry>& e, Kind k, const Event* ev = nullptr);
    void Drain();

    std::shared_ptr<SkeletonData> m_data;
    AnimationStateData m_mixes;
    std::vector<Track> m_tracks;
    std::vector<Pending> m_pending;
    bool m_draining = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace engine::skeletal
