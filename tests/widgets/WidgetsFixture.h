#pragma once
// A fresh device with the framework installed, on the virtual clock: 1/16 s per frame, so that
// times add up exactly.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Tessera/Framework.h"
#include "engine/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/ui/UI.h"
#include "tests/support/DeviceTest.h"

namespace widgets_test {

inline constexpr float kFrame = 1.0f / 16;

class Widgets : public testing_support::DeviceTest {
protected:
    Widgets() : DeviceTest("tessera_widgets") {}
    void SetUp() override {
        DeviceTest::SetUp();
        testing_support::DeviceOptions o;
        o.platform = engine::RuntimePlatform::OSXEditor;
        o.frameStep = kFrame;
        o.rootObject = false;
        StartDevice(o);
    }
    int Logged(const std::string& text) const { return CountLogged(text); }
    // An object with a Text and a T; the component has woken.
    template <class T>
    T* MakeOn(const std::string& name, engine::Text** text = nullptr) {
        engine::GameObject* go = engine::GameObject::Create(name, true);
        engine::Text* t = go->AddComponent<engine::Text>();
        if (text) *text = t;
        return go->AddComponent<T>();
    }
};

}  // namespace widgets_test
