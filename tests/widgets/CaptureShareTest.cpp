// Sharing a capture from scripts against the emulated device: the photo goes to Facebook's
// Graph API as the capture's JPEG bytes and the reply comes back to the script; the share
// sheet gets the written file; without Facebook the script still gets one error reply.
#include <nlohmann/json.hpp>

#include "Tessera/services/facebook/FacebookManager.h"
#include "Tessera/widgets/CameraCapture.h"
#include "engine/ui/UI.h"
#include "tests/render/Scenes.h"
#include "tests/services/Fixture.h"

namespace {

using namespace services_test;
using nlohmann::json;

// Runs the capture component inside the services fixture, with scripts as callers and the
// emulator's journal as the record of what reached the device. A test calls Start once, acts
// through Eval, and then compares the journal's arguments and the replies gathered in Lua with
// what it expects.
class CaptureShare : public ServicesTest {
protected:
    // Android, the script host awake, a capture camera drawing one canvas.
    void Start(bool withFacebook) {
        Boot(true);
        if (withFacebook) root->AddComponent<Tessera::FacebookManager>();
        auto* cam = engine::GameObject::Create("Cam", true)->AddComponent<engine::Camera>();
        capture = cam->gameObject()->AddComponent<Tessera::CameraCapture>();
        engine::GameObject* canvas = engine::GameObject::Create("Canvas", true);
        auto* cv = canvas->AddComponent<engine::Canvas>();
        cv->renderMode = engine::RenderMode::ScreenSpaceCamera;
        cv->set_worldCamera(cam);
        engine::GameObject* bg =
            render_test::Node("Bg", canvas, {0, 0}, {0, 0}, {0, 0}, {1, 1});
        render_test::AddImage(bg, nullptr, engine::Image::Type::Simple, {0.2f, 0.5f, 0.9f, 1});
        // Every reply is appended instead of overwriting the one before, so a test can check how
        // often the callback ran as well as what it received.
        Eval(
            "replies = {}\n"
            "function answer(j) replies[#replies + 1] = j end\n"
            "capture = Tessera.CameraCapture.Instance");
        Frames(2);
    }
    std::string LastReply() {
        // Eval hands back text here, so the count is parsed from it. With no reply the result is
        // an empty string, which json::parse rejects with an exception, so a missing reply fails
        // the test.
        const int n = std::stoi(Eval("return #replies"));
        return n ? Eval("return replies[" + std::to_string(n) + "]") : "";
    }
    Tessera::CameraCapture* capture = nullptr;
};

TEST_F(CaptureShare, ThePhotoGoesToFacebookAsTheCaptureJpeg) {
    Start(true);
    // The outcome is queued before the login call that consumes it; the frames after the call give
    // the login time to finish before anything is shared.
    emu->QueueOutcome("facebook", "LogInWithReadPermissions",
                      Control::ParseOutcome(json::parse(R"("success")"), "/"));
    Eval("Tessera.FacebookManager.Instance:LoginLua(function() end)");
    Frames(4);
    // The journal shows the posted photo as a byte count, so the expected size comes from a
    // capture of the same unchanged scene. Anything that alters the picture between the two
    // captures would break the comparison.
    const std::size_t size = capture->CaptureToBytes().size();
    ASSERT_GT(size, 0u);
    Eval("capture:CaptureAndShare(answer)");
    Frames(8);
    const json reply = json::parse(LastReply());
    EXPECT_EQ(reply["resultCode"], 1);
    auto graph = emu->journal().Of("facebook", "GraphApi");
    ASSERT_EQ(graph.size(), 1u);
    EXPECT_EQ(graph[0].args, json::array({"me/photos", "POST", json::object(), size}));
}

TEST_F(CaptureShare, TheShareSheetGetsTheWrittenFileAndNoFacebookIsOneErrorReply) {
    Start(false);
    // The name is relative and has a folder in it: the file must land under the data folder, while
    // the share sheet must receive the full path.
    Eval("capture:ShareImage('Big win', 'share/win.jpg')");
    const std::string path = (dir / "data/share/win.jpg").string();
    EXPECT_TRUE(fs::exists(path));
    auto shared = emu->journal().Of("AndroidUtils", "shareImage");
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].args, json::array({"Big win", path}));

    Eval("capture:CaptureAndShare(answer)");
    // No frame has run since the call, so the error reply has to arrive before CaptureAndShare
    // returns.
    const json reply = json::parse(LastReply());
    EXPECT_EQ(reply["resultCode"], 4);
    EXPECT_EQ(reply["error"], "no FacebookManager");
    EXPECT_EQ(std::stoi(Eval("return #replies")), 1);
}

}  // namespace
