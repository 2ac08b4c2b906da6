/*
 * Declares components that work independently, driven by the engine's calls, and the function that
 * registers their authored fields. LogoStay is reached through its instance slot, which is empty
 * before its Awake and after the logo is dismissed, so callers have to test Instance() for null.
 */
#pragma once
// The start-up screens' small components: the logo canvas keeper, the bobbing logo and the
// remover of editor-only scaffolding.
#include <string>
#include <vector>

#include "Tessera/foundation/InstanceSlot.h"
#include "engine/anim/Animator.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"

namespace Tessera {

class LogoStay : public engine::Behaviour {
public:
    const char* TypeName() const override { return "LogoStay"; }
    static LogoStay* Instance() { return InstanceSlot<LogoStay>::Get(); }

    engine::Ref<engine::GameObject> LogoCanvas;
    engine::Ref<engine::Animator> animator;
    // Names must match exactly; the first active scene not listed here ends the logo.
    const std::vector<std::string> StayScenes{"Extract", "Start", "Loading", "Update", "Login"};

    void ShowLogo(bool shown);
    void ShowLogoWidthState(bool show, const std::string* state);

    void Awake() override;
    void OnDestroy() override;

private:
    void OnActiveSceneChanged(const std::string& newScene);
    // Stays 0 while there is no subscription, as in a duplicate.
    engine::Event<engine::Scene, engine::Scene>::Token m_token = 0;
};

enum class LogoState { None = 0, MoveUp = 1, MoveDown = 2 };

class LogoAnim : public engine::Behaviour {
public:
    const char* TypeName() const override { return "LogoAnim"; }
    float UpPosY = 0;
    float DownPosY = 0;
    // The movement due at the next Update; None means wait, as while a tween runs.
    LogoState logoState = LogoState::None;

    void MoveUpPos();
    void MoveDownPos();
    void MoveToTarget();

    void Start() override;
    void Update() override;

private:
    void MoveTo(float y, LogoState next);
};

class UIEditorSceneEnable : public engine::Behaviour {
public:
    const char* TypeName() const override { return "UIEditorSceneEnable"; }
    // Off by default, so the object survives Awake unless its authored data sets this.
    bool destroyImmediate = false;
    void Awake() override;
};

void RegisterLogoComponents();

}  // namespace Tessera
