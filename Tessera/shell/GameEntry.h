#pragma once
// The boot component on the root object: installs the log handler, keeps the root object across
// scene loads, applies the design resolution, adds every manager in a fixed order and hands
// over to the scripts.
#include <string>

#include "Tessera/content/Extractor.h"
#include "Tessera/foundation/InstanceSlot.h"
#include "engine/core/Component.h"
#include "engine/render/Texture2D.h"

namespace Tessera {

class GameEntry : public engine::Behaviour {
public:
    const char* TypeName() const override { return "GameEntry"; }
    static GameEntry* Instance() { return InstanceSlot<GameEntry>::Get(); }

    // Authored.
    bool testUpdate = false;
    engine::Ref<ResourceExtractor> extractor;
    float delayTime = 0.0f;

    // Set by the component.
    bool haveStart = false;
    std::string _imgCacheDir;
    engine::Ref<engine::Texture2D> newBackground;
    int scaleWidth = 0;
    int scaleHeight = 0;

    void setDesignContentScale();
    // Runs "Main.lua" and its global "Main", then adds the localisation manager.
    void StartGame();
    void TryToLoadNewBackground();

    // Steps of the boot, in order.
    void StartGame(bool success);
    void Initialize();
    void OnInitialize();
    engine::Task LoadImage(std::string path);
    static bool IsTextureValid(const engine::Texture2D* tex);

    void Awake() override;
    void Start() override;
    void OnApplicationPause(bool paused) override;
    void OnDestroy() override;

private:
    bool m_inert = false;         // a second boot component does nothing
    bool m_startingGame = false;  // StartGame() is running Main.lua and Main
};

// The update scene's component: runs the update module's "Run".
class Updater : public engine::Behaviour {
public:
    const char* TypeName() const override { return "Updater"; }
    std::string _imgCacheDir;
    void Start() override;
    // Puts the replacement background (if any) on "PreLoadingPanel"/"BgImg".
    void SwitchBackground();
};

// The shell's component types: the boot component, the updater, the logo components.
void RegisterShell();

}  // namespace Tessera
