#pragma once
// A fresh player with the framework installed, on the virtual clock: 1/16 s per frame, so that
// times add up exactly.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Tessera/Framework.h"
#include "engine/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/ui/UI.h"
#include "tests/support/LogCapture.h"

namespace widgets_test {

inline constexpr float kFrame = 1.0f / 16;

class Widgets : public ::testing::Test {
protected:
    void SetUp() override {
        log = std::make_unique<testing_support::LogCapture>();
        engine::RegisterBuiltinComponents();
        engine::PlayerConfig pc;
        pc.virtualClock = true;
        pc.fixedFrameStep = kFrame;
        player = std::make_unique<engine::Player>(pc);
        engine::InstallFrameServices(*player);
        Tessera::InstallFramework(*player);
    }
    void TearDown() override {
        player.reset();
        engine::ShutdownServices();
        log.reset();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) player->Frame();
    }
    int Logged(const std::string& text) const {
        int n = 0;
        for (auto& e : log->entries()) n += e.text.find(text) != std::string::npos;
        return n;
    }
    // An object with a Text and a T; the component has woken.
    template <class T>
    T* MakeOn(const std::string& name, engine::Text** text = nullptr) {
        engine::GameObject* go = engine::GameObject::Create(name, true);
        engine::Text* t = go->AddComponent<engine::Text>();
        if (text) *text = t;
        return go->AddComponent<T>();
    }

    std::unique_ptr<testing_support::LogCapture> log;
    std::unique_ptr<engine::Player> player;
};

}  // namespace widgets_test
