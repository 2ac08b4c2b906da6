// What scripts see of the scratch card and the camera capture through the framework's bindings:
// a stroke driven from Lua with its measure, the properties, a capture written from Lua, and
// wrong arguments as script errors.
#include <filesystem>

#include "Tessera/foundation/Util.h"
#include "Tessera/widgets/CameraCapture.h"
#include "Tessera/widgets/UIEraserTexture.h"
#include "engine/platform/Application.h"
#include "engine/platform/Screen.h"
#include "scripting/bind/Bindings.h"
#include "scripting/runtime/State.h"
#include "tests/render/Scenes.h"
#include "tests/widgets/WidgetsFixture.h"

namespace widgets_test {
namespace {

using namespace engine;
namespace fs = std::filesystem;

// Puts a Lua state with the framework's bindings on top of the widget fixture, along with one
// scratch card and one capture camera that scripts reach through their Instance properties. The
// tests drive these components from Lua, then check the outcome through Lua expressions or
// directly on the C++ objects.
class CaptureScripts : public Widgets {
protected:
    void SetUp() override {
        Screen::ConfigureDisplay(1920, 1080);
        Widgets::SetUp();
        lua = std::make_unique<luart::State>();
        Tessera::RegisterBindings(*lua);
        // A 64 x 64 card at the screen's centre, 1 unit per pixel, and a capture camera.
        GameObject* canvas = GameObject::Create("LobbyUIRoot", true);
        auto* cam = GameObject::Create("Cam", true)->AddComponent<Camera>();
        cam->gameObject()->AddComponent<Tessera::CameraCapture>();
        auto* cv = canvas->AddComponent<Canvas>();
        cv->renderMode = RenderMode::ScreenSpaceCamera;
        cv->set_worldCamera(cam);
        GameObject* cover = render_test::Node("Cover", canvas, {0, 0}, {64, 64});
        auto* raw = cover->AddComponent<RawImage>();
        raw->set_texture(render_test::Checker(64, 64));
        card = cover->AddComponent<Tessera::UIEraserTexture>();
        card->image = Ref<RawImage>(raw);
        // All zero: blue 0 clears.
        card->brush = Ref<Texture2D>(
            Object::Own(std::make_unique<Texture2D>(16, 16, TextureFormat::RGB24, false)));
        // The image and the brush are assigned before this first frame, so start-up work done
        // during a frame finds both in place.
        Frames(1);
    }
    void TearDown() override {
        // The Lua state is closed before the base fixture takes the world down, so script
        // variables that refer to engine objects are dropped while those objects still exist.
        lua.reset();
        Widgets::TearDown();
    }
    // Takes an expression, not a statement, because "return " is put in front of it, and hands
    // back the first result only. Assignments and calls made for their effect go straight to
    // DoString.
    luart::Value Eval(const std::string& expr) { return lua->DoString("return " + expr)[0]; }

    std::unique_ptr<luart::State> lua;
    Tessera::UIEraserTexture* card = nullptr;
};

TEST_F(CaptureScripts, AStrokeFromLuaIsMeasuredOnLift) {
    // card and percent are Lua globals so that later chunks and Eval can read them; each event is
    // local to its chunk.
    lua->DoString(R"(
        card = Tessera.UIEraserTexture.Instance
        card:CallEndfun(function(p) percent = p end)
        card.brushScale = 3
        local e = Engine.EventSystems.PointerEventData.New()
        e.position = Engine.Vector2.New(960, 540)
        card:OnPointerEnter(e)
        card:OnPointerDown(e)
    )");
    // (928, 508) is the card's lower left corner: the centre (960, 540) less half of 64 on both
    // axes. No frame runs before the checks, so percent has to be set within the script calls
    // themselves.
    lua->DoString(R"(
        local e = Engine.EventSystems.PointerEventData.New()
        e.position = Engine.Vector2.New(928, 508)
        card:OnPointerUp(e)
    )");
    // 256 cleared pixels out of 4096 make 6.25 percent.
    EXPECT_DOUBLE_EQ(Eval("percent").AsNumber(), 16 * 16 * 100.0 / (64 * 64));
    EXPECT_EQ(Eval("card.brushScale").AsInteger(), 3);
    EXPECT_TRUE(Eval("card.image == card:GetComponent('RawImage')").AsBool());
    EXPECT_TRUE(Eval("card.brush ~= nil").AsBool());
    lua->DoString("card.brush = nil");
    EXPECT_EQ(card->brush.get(), nullptr);
    lua->DoString("card:GetDrawScal()");
    EXPECT_EQ(Application::targetFrameRate(), 40);
    EXPECT_TRUE(Eval("Tessera.UIEraserTexture.Instance == card").AsBool());
}

TEST_F(CaptureScripts, ACaptureFromLuaAndWrongArgumentsAsScriptErrors) {
    EXPECT_TRUE(Eval("Tessera.CameraCapture.Instance:CaptureToFile('lua.png')").AsBool());
    EXPECT_TRUE(fs::exists(Tessera::Util::DataPath() + "/lua.png"));
    const char* wrong[] = {
        "Tessera.CameraCapture.Instance:CaptureToFile()",
        "Tessera.CameraCapture.Instance:ShareImage(1)",
        "Tessera.UIEraserTexture.Instance:OnPointerUp('x')",
        "Tessera.UIEraserTexture.Instance = nil",
    };
    for (const char* code : wrong) {
        SCOPED_TRACE(code);
        EXPECT_THROW(lua->DoString(code), luart::ScriptError);
    }
}

}  // namespace
}  // namespace widgets_test
