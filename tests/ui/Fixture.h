#pragma once
// A player on the virtual clock (30 frames a second) with an 800x600 screen, one overlay canvas
// without a scaler (one canvas unit is one pixel, origin at the screen's centre) and an event
// system; input is fed through the player's input service and takes effect at the next frame.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/platform/Screen.h"
#include "engine/scene/FieldRegistry.h"
#include "engine/ui/Controls.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Raycaster.h"
#include "engine/ui/UI.h"

namespace ui_test {

using namespace engine;

constexpr int kWidth = 800, kHeight = 600;

inline RectTransform* RT(GameObject* go) { return static_cast<RectTransform*>(go->transform()); }

// A node at `pos` (canvas units from the parent's centre) of `size`.
inline GameObject* Node(const std::string& name, GameObject* parent, Vector2 pos, Vector2 size) {
    GameObject* go = GameObject::Create(name, true);
    if (parent) go->transform()->SetParent(parent->transform());
    RT(go)->SetAnchoredPosition(pos);
    RT(go)->SetSizeDelta(size);
    return go;
}

inline Image* Box(GameObject* go, Color c = {1, 1, 1, 1}) {
    auto* img = go->AddComponent<Image>();
    img->color = c;
    return img;
}

// Screen point of a canvas position (the canvas' origin is the screen's centre).
inline Vector2 At(float x, float y) { return {kWidth / 2.0f + x, kHeight / 2.0f + y}; }

// Writes every event it receives as "name:event" into a shared log.
class Recorder : public Behaviour,
                 public IPointerEnterHandler,
                 public IPointerExitHandler,
                 public IPointerDownHandler,
                 public IPointerUpHandler,
                 public IPointerClickHandler,
                 public IInitializePotentialDragHandler,
                 public IBeginDragHandler,
                 public IDragHandler,
                 public IEndDragHandler,
                 public IDropHandler,
                 public IScrollHandler,
                 public ISelectHandler,
                 public IDeselectHandler,
                 public ISubmitHandler,
                 public ICancelHandler,
                 public IMoveHandler {
public:
    std::vector<std::string>* log = nullptr;
    // Ids of the pointers of the events, in order.
    std::vector<int>* pointers = nullptr;
    void Note(const std::string& what, int pointer = 0) {
        if (log) log->push_back(gameObject()->name() + ":" + what);
        if (pointers && pointer) pointers->push_back(pointer);
    }
    void OnPointerEnter(PointerEventData&) override { Note("enter"); }
    void OnPointerExit(PointerEventData&) override { Note("exit"); }
    void OnPointerDown(PointerEventData& e) override { Note("down", e.pointerId + 100); }
    void OnPointerUp(PointerEventData& e) override { Note("up", e.pointerId + 100); }
    void OnPointerClick(PointerEventData& e) override { Note("click" + std::to_string(e.clickCount)); }
    void OnInitializePotentialDrag(PointerEventData&) override { Note("potential"); }
    void OnBeginDrag(PointerEventData&) override { Note("begin"); }
    void OnDrag(PointerEventData&) override { Note("drag"); }
    void OnEndDrag(PointerEventData&) override { Note("end"); }
    void OnDrop(PointerEventData&) override { Note("drop"); }
    void OnScroll(PointerEventData&) override { Note("scroll"); }
    void OnSelect(BaseEventData&) override { Note("select"); }
    void OnDeselect(BaseEventData&) override { Note("deselect"); }
    void OnSubmit(BaseEventData&) override { Note("submit"); }
    void OnCancel(BaseEventData&) override { Note("cancel"); }
    void OnMove(AxisEventData& e) override { Note("move" + std::to_string(int(e.moveDir))); }
};

class UIFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ComponentRegistry::Get().Contains("RectTransform")) RegisterBuiltinComponents();
        Screen::ConfigureDisplay(kWidth, kHeight);
        PlayerConfig pc;
        pc.virtualClock = true;
        pc.fixedFrameStep = 1.0f / 30;
        player = std::make_unique<Player>(pc);
        InstallFrameServices(*player);
        canvas = GameObject::Create("Canvas", true);
        canvas->AddComponent<Canvas>();
        GameObject* es = GameObject::Create("EventSystem");
        events = es->AddComponent<EventSystem>();
    }
    void TearDown() override { player.reset(); }

    InputSystem& input() { return player->context().Get<InputSystem>(); }
    void Feed(InputEvent::Kind kind, Vector2 p, int finger = 0) {
        input().Feed(InputEvent::Pointer(kind, PointerKind::Touch, finger, p));
    }
    void Mouse(InputEvent::Kind kind, Vector2 p, int button = 0) {
        input().Feed(InputEvent::Pointer(kind, PointerKind::Mouse, button, p));
    }
    void Key(KeyCode k) {
        input().Feed(InputEvent::Key(InputEvent::Kind::KeyDown, k));
        Frame();
        input().Feed(InputEvent::Key(InputEvent::Kind::KeyUp, k));
        Frame();
    }
    void Type(const std::string& text) {
        input().Feed(InputEvent::Typed(text));
        Frame();
    }
    void Frame(int n = 1) { player->Run(n, -1); }
    // A tap: down in one frame, up in the next.
    void Tap(Vector2 p, int finger = 0) {
        Feed(InputEvent::Kind::Down, p, finger);
        Frame();
        Feed(InputEvent::Kind::Up, p, finger);
        Frame();
    }
    // A drag in `steps` frames (down, moves, up at `to`).
    void Drag(Vector2 from, Vector2 to, int steps, bool release = true) {
        Feed(InputEvent::Kind::Down, from);
        Frame();
        for (int i = 1; i <= steps; ++i) {
            const float t = float(i) / float(steps);
            Feed(InputEvent::Kind::Move, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
            Frame();
        }
        if (release) {
            Feed(InputEvent::Kind::Up, to);
            Frame();
        }
    }

    std::unique_ptr<Player> player;
    GameObject* canvas = nullptr;
    EventSystem* events = nullptr;
};

}  // namespace ui_test
