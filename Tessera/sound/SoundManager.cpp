/*
 * Plays looping music and one-shot effects through a single shared audio source, looking up the
 * player's stored switches and volume at the moment of playing. Awake publishes the instance and
 * Start fetches the source, so music and effects requested between the two are silent. Clips come
 * from a cache filled on first use. UI triggers reach the manager through its instance slot and do
 * nothing while there is none.
 */
#include "Tessera/sound/SoundManager.h"

#include "Tessera/foundation/AppConst.h"
#include "engine/assets/Resources.h"
#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/io/PlayerPrefs.h"
#include "engine/scene/FieldRegistry.h"

namespace Tessera {

std::string SoundManager::BackSoundKey() {
    return AppConst::AppPrefix + "BackSound";
}
std::string SoundManager::SoundEffectKey() {
    return AppConst::AppPrefix + "SoundEffect";
}

void SoundManager::Awake() {
    // A second instance is reported but still registered on the next line; the error does not stop
    // it.
    if (InstanceSlot<SoundManager>::Get())
        engine::Debug::LogError("SoundManager is a Singleton Class!");
    InstanceSlot<SoundManager>::Set(this);
}

void SoundManager::Start() {
    audio = engine::Ref<engine::AudioSource>(gameObject()->GetComponent<engine::AudioSource>());
}

void SoundManager::OnDestroy() {
    InstanceSlot<SoundManager>::Release(this);
}

engine::AudioClip* SoundManager::LoadAudioClip(const std::string& path) {
    if (auto it = sounds.find(path); it != sounds.end()) {
        // A cached reference reads as null once its clip has been destroyed. The stale entry is
        // then dropped and the clip loaded again.
        if (engine::AudioClip* clip = it->second.get()) return clip;
        sounds.erase(it);
    }
    auto* clip = engine::Resources::Load<engine::AudioClip>(path);
    // A failed load is not cached, so the next request for the same path tries again.
    if (clip) sounds[path] = engine::Ref<engine::AudioClip>(clip);
    return clip;
}

bool SoundManager::CanPlayBackSound() {
    return engine::PlayerPrefs::GetInt(BackSoundKey(), 1) == 1;
}

bool SoundManager::CanPlaySoundEffect() {
    return engine::PlayerPrefs::GetInt(SoundEffectKey(), 1) == 1;
}

float SoundManager::GetVolume() {
    return engine::PlayerPrefs::GetFloat(kVolumeKey, 1.0f);
}

void SoundManager::PlayBacksound(const std::string& name) {
    engine::AudioSource* source = audio.get();
    if (!source) return;
    if (CanPlayBackSound()) {
        engine::AudioClip* wanted = LoadAudioClip(kSoundFolder + name);
        engine::AudioClip* current = source->clip();
        // The music already playing is recognised by its exact name (or as the same clip), so
        // "lobby" keeps playing for "lobby" and is replaced for "lobby_night".
        if (current && (current == wanted || current->name() == name)) return;
        // Reached only when the music changes. Music that is already playing returned above, so it
        // also keeps its present volume.
        source->loop = true;
        source->set_clip(wanted);
        source->volume = GetVolume();
        source->Play();
        return;
    }
    // Clearing the clip as well means that, once music is allowed again, the same name no longer
    // matches and starts afresh.
    source->Stop();
    source->set_clip(nullptr);
}

void SoundManager::PlayEffect(const std::string& name) {
    engine::AudioSource* source = audio.get();
    if (!source || !CanPlaySoundEffect()) return;
    // The volume belongs to the shared source, so an effect also sets the music to the stored
    // volume and ends any temporary value from SetVolume.
    source->volume = GetVolume();
    if (engine::AudioClip* clip = LoadAudioClip(kSoundFolder + name))
        source->PlayOneShot(clip, 1.0f);
}

void SoundManager::Pause() {
    // The clip stays on the source, so PlayBacksound with the same name still takes its early
    // return and does not restart it.
    if (engine::AudioSource* source = audio.get()) source->Pause();
}

void SoundManager::Stop() {
    if (engine::AudioSource* source = audio.get()) {
        source->Stop();
        source->set_clip(nullptr);
    }
}

void SoundManager::Play(engine::AudioClip* clip, engine::Vector3 position) {
    // Neither the shared source nor the stored volume is consulted here, only the effects switch.
    if (clip && CanPlaySoundEffect()) engine::AudioSource::PlayClipAtPoint(clip, position);
}

void SoundManager::SetVolume(float value) {
    if (engine::AudioSource* source = audio.get()) source->volume = value;
}

// The argument is the switch of the event that fired, so one component can answer several events
// with the same sound. An empty file name mutes it altogether.
void SoundTrigger::Trigger(bool enabled) const {
    if (!enabled || SoundFile.empty()) return;
    if (SoundManager* manager = SoundManager::Instance()) manager->PlayEffect(SoundFile);
}

void SoundTrigger::OnPointerClick(engine::PointerEventData&) {
    Trigger(PointerClick);
}
void SoundTrigger::OnPointerUp(engine::PointerEventData&) {
    Trigger(PointerUp);
}
void SoundTrigger::OnPointerDown(engine::PointerEventData&) {
    Trigger(PointerDown);
}

void RegisterSound() {
    auto& r = engine::ComponentRegistry::Get();
    // No fields are registered for the manager, since it finds its source itself in Start.
    r.Register<SoundManager>("SoundManager");
    r.Register<SoundTrigger>("SoundTrigger")
        .Field("SoundFile", &SoundTrigger::SoundFile)
        .Field("PointerClick", &SoundTrigger::PointerClick)
        .Field("PointerUp", &SoundTrigger::PointerUp)
        .Field("PointerDown", &SoundTrigger::PointerDown);
}

}  // namespace Tessera
