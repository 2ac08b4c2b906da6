// A small control scene after fed input, pixel for pixel against reviewed PNGs
// (tests/render/golden/controls_<state>_800x600.png, tolerance 1 per channel): "selected":
// toggle B switched on, the slider clicked at three quarters, the list scrolled, the input
// field selected with typed text (selected tint); "pressed": then the button held down
// (pressed tint; the press took the selection from the field). The input was recorded while
// fed; the recording, replayed from its file in a new player, gives the same frames.
// TESSERA_UPDATE_GOLDEN=1 rewrites the PNGs (look at them before committing them).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Fixture.h"
#include "engine/core/Time.h"
#include "engine/input/InputTimeline.h"
#include "engine/render/ImageConversion.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/FrameCapture.h"
#include "tests/support/Golden.h"
#include "engine/ui/UIRenderer.h"

using namespace ui_test;
namespace fs = std::filesystem;

namespace {

// Builds one scene of controls, drives it with fed input while recording, and then drives a second
// copy from the recording alone. Each state is first compared with its stored picture and then,
// byte for byte, with the replay. Both runs have to use the same scene builder, and the pressed
// state has to follow the selected one in the same player because it builds on its results. Labels
// take the size their parent has at the time of the call and are no raycast targets, so hits go to
// the control beneath.
Text* Label(GameObject* parent, const std::string& text, int size, Color c) {
    auto* t = Node(parent->name() + " label", parent, {0, 0}, RT(parent)->sizeDelta())->AddComponent<Text>();
    t->text = text;
    t->fontSize = size;
    t->color = c;
    t->alignment = TextAnchor::MiddleCenter;
    t->raycastTarget = false;
    return t;
}

ColorBlock Tints() {
    ColorBlock b;
    b.normalColor = {0.55f, 0.6f, 0.7f, 1};
    b.highlightedColor = {0.7f, 0.75f, 0.85f, 1};
    b.pressedColor = {0.95f, 0.35f, 0.3f, 1};
    b.selectedColor = {0.35f, 0.85f, 0.45f, 1};
    // Tints switch at once, so a captured frame never shows a colour halfway through a fade.
    b.fadeDuration = 0;
    return b;
}

void BuildScene(GameObject* canvas) {
    GameObject* bg = Node("bg", canvas, {0, 0}, {800, 600});
    Box(bg, {0.1f, 0.11f, 0.16f, 1})->raycastTarget = false;

    auto* button = Node("Play", canvas, {-220, 170}, {220, 70})->AddComponent<Button>();
    button->colors = Tints();
    button->set_targetGraphic(Box(button->gameObject()));
    button->navigation.mode = Navigation::Mode::None;  // a press does not take the selection
    Label(button->gameObject(), "Play", 32, {0.05f, 0.05f, 0.1f, 1});

    auto* group = Node("Toggles", canvas, {-220, 40}, {220, 80})->AddComponent<ToggleGroup>();
    for (int i = 0; i < 2; ++i) {
        // "A" lands at x = -220 - 50 = -270 and "B" at -220 + 50 = -170 on the canvas; the tap on
        // "B" relies on these numbers.
        auto* t = Node(i ? "B" : "A", group->gameObject(), {-50.0f + 100 * i, 0}, {70, 70})->AddComponent<Toggle>();
        t->colors = Tints();
        t->set_targetGraphic(Box(t->gameObject()));
        t->graphic = Box(Node("check", t->gameObject(), {0, 0}, {40, 40}), {1, 0.85f, 0.2f, 1});
        t->graphic->raycastTarget = false;
        // "A" starts on and "B" off, so the later tap has to change both through the group.
        t->SetIsOnWithoutNotify(i == 0);
        t->set_group(group);
    }

    auto* slider = Node("Slider", canvas, {180, 170}, {320, 24})->AddComponent<Slider>();
    Box(slider->gameObject(), {0.25f, 0.27f, 0.33f, 1});
    GameObject* fillArea = Node("fillArea", slider->gameObject(), {0, 0}, {320, 24});
    GameObject* fill = Node("fill", fillArea, {0, 0}, {0, 0});
    Box(fill, {0.3f, 0.8f, 0.5f, 1})->raycastTarget = false;
    // The area is as wide as the slider, with no inset for the handle. On the canvas it runs from
    // x = 20 to 340, so a value v lies at 20 + 320 * v.
    GameObject* handleArea = Node("handleArea", slider->gameObject(), {0, 0}, {320, 24});
    GameObject* handle = Node("handle", handleArea, {0, 0}, {18, 40});
    Box(handle, {0.95f, 0.95f, 0.95f, 1});
    slider->fillRect = RT(fill);
    slider->handleRect = RT(handle);
    slider->colors = Tints();
    slider->set_targetGraphic(handle->GetComponent<Image>());
    slider->SetValueWithoutNotify(0.2f);

    GameObject* view = Node("List", canvas, {180, -90}, {240, 240});
    Box(view, {0.2f, 0.2f, 0.25f, 1});
    view->AddComponent<RectMask2D>();
    auto* scroll = view->AddComponent<ScrollRect>();
    scroll->horizontal = false;
    GameObject* content = Node("content", view, {0, 0}, {240, 720});
    // Anchors and pivot at the top left make the content hang down from the view's top edge: 720
    // high in a view of 240, which leaves 480 to scroll.
    RT(content)->SetAnchorMin({0, 1});
    RT(content)->SetAnchorMax({0, 1});
    RT(content)->SetPivot({0, 1});
    scroll->content = RT(content);
    for (int i = 0; i < 6; ++i) {
        GameObject* row = Node("row" + std::to_string(i), content, {0, 0}, {220, 110});
        RT(row)->SetAnchorMin({0.5f, 1});
        RT(row)->SetAnchorMax({0.5f, 1});
        // Set after the anchors, since the position is measured from them. Rows are 110 high with
        // centres 120 apart, so 10 stays free between them, and the last centre at -660 still fits
        // inside the content.
        RT(row)->SetAnchoredPosition({0, -60.0f - 120 * i});
        // Rows take no hits, so the drag starts on the list's own box.
        Box(row, i % 2 ? Color{0.8f, 0.45f, 0.2f, 1} : Color{0.25f, 0.5f, 0.85f, 1})->raycastTarget = false;
        Label(row, "Row " + std::to_string(i + 1), 28, {1, 1, 1, 1});
    }

    auto* field = Node("Field", canvas, {-220, -120}, {260, 56})->AddComponent<InputField>();
    field->colors = Tints();
    field->set_targetGraphic(Box(field->gameObject()));
    field->textComponent = Label(field->gameObject(), "", 28, {0.05f, 0.05f, 0.1f, 1});
}

class ControlsGolden : public UIFixture {
protected:
    static fs::path Golden(const std::string& state) {
        return fs::path(TESSERA_SOURCE_DIR) / ("tests/render/golden/controls_" + state + "_800x600.png");
    }

    // The fed input, frame by frame, up to the field's typed text.
    void PlaySelected() {
        Frame();
        Tap(At(-170, 40));                      // toggle B
        // Works out to x = 260, which the test expects as a value of 0.75.
        Tap(At(20 + 0.75f * 320, 170));         // the slider at three quarters
        // Both ends lie inside the list, which spans y = -210 to 30; the content is pulled up by
        // 90 in steps of 18.
        Drag(At(180, -150), At(180, -60), 5);   // the list, up
        Frame(60);                              // inertia runs out
        Tap(At(-220, -120));                    // the field
        Type("Tessera");
    }
    // Feeds no release, so the button is still held when the frame is drawn. Relies on the
    // selected state having been played before.
    void PlayPressed() {
        Feed(InputEvent::Kind::Down, At(-220, 170));  // the button, held
        Frame();
    }

    // Returns its own copy of the bytes, so a picture taken from the first player can still be
    // compared after that player is gone.
    std::vector<std::uint8_t> Pixels() {
        const gfx::Bitmap& frame = UIRenderer::Current().DrawNow();
        Texture2D t(1, 1);
        FrameToTexture(frame, t);
        return t.GetRawTextureData();
    }

    // In update mode the picture is drawn again and written, and nothing is compared, so such a
    // run says nothing about the pixels.
    void ExpectGolden(const std::string& state, const std::vector<std::uint8_t>& got) {
        SCOPED_TRACE(state);
        const fs::path golden = Golden(state);
        if (testing_support::UpdatingGoldens()) {
            ASSERT_TRUE(WriteFramePNG(UIRenderer::Current().DrawNow(), golden.string()));
            return;
        }
        testing_support::ExpectPixelsMatchGolden(got, 800, 600, golden);
    }
};

TEST_F(ControlsGolden, FedInputAndItsRecordingReplayedGiveTheReviewedFrame) {
    BuildScene(canvas);
    // The process id keeps test runs going on at the same time from sharing one file.
    const fs::path recording = fs::temp_directory_path() / ("tessera_controls_" + std::to_string(::getpid()) + ".json");
    std::vector<std::uint8_t> selected, pressed;
    int selectedFrame = 0, pressedFrame = 0;
    {
        // The recorder is tied to the first player's input, so this block ends its life before
        // that player is torn down.
        InputRecorder rec(input());
        PlaySelected();
        selectedFrame = Time::frameCount();
        EXPECT_TRUE(GameObject::Find("B")->GetComponent<Toggle>()->isOn());
        EXPECT_FALSE(GameObject::Find("A")->GetComponent<Toggle>()->isOn());
        EXPECT_NEAR(GameObject::Find("Slider")->GetComponent<Slider>()->value(), 0.75f, 1e-4f);
        EXPECT_EQ(GameObject::Find("Field")->GetComponent<InputField>()->text(), "Tessera");
        EXPECT_EQ(events->currentSelectedGameObject(), GameObject::Find("Field"));
        selected = Pixels();
        ExpectGolden("selected", selected);
        PlayPressed();
        pressedFrame = Time::frameCount();
        EXPECT_TRUE(GameObject::Find("Play")->GetComponent<Button>()->IsPressed());
        pressed = Pixels();
        ExpectGolden("pressed", pressed);
        rec.Write(recording.string());
    }
    // A new player replays the file.
    TearDown();
    SetUp();
    BuildScene(canvas);
    input().AddSource(InputTimeline::Load(recording.string(), kWidth, kHeight));
    // The frame counts noted in the first run tell how many frames to run here, so each picture is
    // taken at the same point of the input. Nothing is fed by hand in this half.
    Frame(selectedFrame);
    // Exact equality, without the tolerance that the stored pictures get.
    EXPECT_TRUE(Pixels() == selected) << "the replay draws the same selected frame";
    Frame(pressedFrame - selectedFrame);
    EXPECT_TRUE(Pixels() == pressed) << "and the same pressed frame";
    fs::remove(recording);
}

}  // namespace
