/*
 * Keeps the start-up logo on screen across the early scenes and moves it up and down. LogoStay
 * carries its canvas over scene loads until a scene outside its list becomes active, then destroys
 * it and gives up the instance slot. LogoAnim starts a tween from Update, and the tween's
 * completion names the next movement, so the logo keeps swinging between two heights.
 */
#include "Tessera/shell/Logo.h"

#include <algorithm>

#include "engine/anim/Tween.h"
#include "engine/core/Debug.h"
#include "engine/core/Player.h"
#include "engine/scene/FieldRegistry.h"

namespace Tessera {

// A duplicate destroys the canvas it refers to itself and returns before subscribing, so its token
// stays 0 and OnDestroy has nothing to remove.
void LogoStay::Awake() {
    if (InstanceSlot<LogoStay>::Get()) {
        engine::Debug::LogError("LogoStay is a Singleton Class!");
        engine::Object::Destroy(LogoCanvas.get());
        return;
    }
    InstanceSlot<LogoStay>::Set(this);
    engine::Player::Current()->DontDestroyOnLoad(LogoCanvas.get());
    engine::Ref<LogoStay> self(this);
    m_token =
        engine::SceneManager::activeSceneChanged().Add([self](engine::Scene, engine::Scene next) {
            if (LogoStay* s = self.get()) s->OnActiveSceneChanged(next.name());
        });
}

void LogoStay::OnDestroy() {
    if (m_token) engine::SceneManager::activeSceneChanged().Remove(m_token);
}

void LogoStay::OnActiveSceneChanged(const std::string& newScene) {
    if (std::find(StayScenes.begin(), StayScenes.end(), newScene) != StayScenes.end()) return;
    engine::Object::Destroy(LogoCanvas.get());
    // Frees the slot so that a LogoStay made later is not taken for a duplicate.
    InstanceSlot<LogoStay>::Release(this);
}

void LogoStay::ShowLogo(bool shown) {
    if (engine::GameObject* canvas = LogoCanvas.get()) canvas->SetActive(shown);
}

// The canvas is switched before the trigger is set; a null state changes visibility only.
void LogoStay::ShowLogoWidthState(bool show, const std::string* state) {
    ShowLogo(show);
    if (state)
        if (engine::Animator* a = animator.get()) a->SetTrigger(*state);
}

void LogoAnim::Start() {
    logoState = LogoState::MoveUp;
}

// The state is cleared right after MoveToTarget so that one tween is started, not one per frame.
// Update then idles until OnComplete sets the next state a second later.
void LogoAnim::Update() {
    if (logoState == LogoState::None) return;
    MoveToTarget();
    logoState = LogoState::None;
}

void LogoAnim::MoveToTarget() {
    switch (logoState) {
        case LogoState::MoveDown:
            MoveDownPos();
            break;
        case LogoState::MoveUp:
            MoveUpPos();
            break;
        case LogoState::None:
            engine::Debug::Log("LogoAnim: no movement to make");
            break;
    }
}

void LogoAnim::MoveUpPos() {
    MoveTo(UpPosY, LogoState::MoveDown);
}

void LogoAnim::MoveDownPos() {
    MoveTo(DownPosY, LogoState::MoveUp);
}

// One second to `y`, easing in-sine; then the next movement is due.
void LogoAnim::MoveTo(float y, LogoState next) {
    engine::Ref<LogoAnim> self(this);
    engine::Tweens::DOLocalMoveY(transform(), y, 1.0f, false)
        .SetEase(engine::Ease::InSine)
        .OnComplete([self, next] {
            if (LogoAnim* a = self.get()) a->logoState = next;
        });
}

void UIEditorSceneEnable::Awake() {
    if (destroyImmediate) engine::Object::DestroyImmediate(gameObject());
}

void RegisterLogoComponents() {
    auto& r = engine::ComponentRegistry::Get();
    r.Register<LogoStay>("LogoStay")
        .Field("LogoCanvas", &LogoStay::LogoCanvas)
        .Field("animator", &LogoStay::animator);
    r.Register<LogoAnim>("LogoAnim")
        .Field("UpPosY", &LogoAnim::UpPosY)
        .Field("DownPosY", &LogoAnim::DownPosY);
    r.Register<UIEditorSceneEnable>("UIEditorSceneEnable")
        .Field("destroyImmediate", &UIEditorSceneEnable::destroyImmediate);
}

}  // namespace Tessera
