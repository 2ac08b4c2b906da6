// Scripts reach the drawing members: image fills, text layout, effects, masks, capture.
#include "Fixture.h"
#include "engine/ui/UI.h"

using namespace scripting_test;

// Sets drawing properties from a script and checks them from the native side, then captures the
// screen and works with materials, cameras and textures from further scripts. The first chunk
// leaves its objects in Lua globals, so the later Eval calls can still use width, img and canvas.
// Those calls return text, and a script error comes back as text too, failing the comparison. In
// the last script a sprite border of 20 on an 8 by 8 rectangle must read back as 8.
TEST_F(ScriptHost, DrawingMembersOfTheUIClasses) {
    Boot();
    L().DoString(R"(
        canvas = Engine.GameObject.New('canvas')
        canvas:AddComponent('Canvas')
        scaler = canvas:AddComponent('CanvasScaler')
        scaler.uiScaleMode = Engine.UI.ScaleMode.ScaleWithScreenSize
        scaler.screenMatchMode = Engine.UI.ScreenMatchMode.Expand
        go = Engine.GameObject.New('bar')
        go.transform:SetParent(canvas.transform)
        img = go:AddComponent('Image')
        img.type = Engine.UI.ImageType.Filled
        img.fillMethod = Engine.UI.FillMethod.Radial180
        img.fillOrigin = 2
        img.fillClockwise = false
        img.fillCenter = false
        label = Engine.GameObject.New('label'):AddComponent('Text')
        label.text = 'Hello'
        label.fontSize = 30
        label.alignment = Engine.TextAnchor.MiddleCenter
        label.fontStyle = Engine.FontStyle.Bold
        label.resizeTextForBestFit = true
        label.horizontalOverflow = Engine.UI.HorizontalWrapMode.Overflow
        shadow = label.gameObject:AddComponent('Outline')
        shadow.effectDistance = Engine.Vector2.New(3, -3)
        width = label.preferredWidth
    )");
    // The script and this code share objects by name: 'bar' was created in Lua and is looked up
    // here as a native object, so each enum value must have crossed the binding unchanged.
    auto* img = engine::GameObject::Find("bar")->GetComponent<engine::Image>();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->type, engine::Image::Type::Filled);
    EXPECT_EQ(img->fillMethod, engine::Image::FillMethod::Radial180);
    EXPECT_EQ(img->fillOrigin, 2);
    EXPECT_FALSE(img->fillClockwise);
    EXPECT_FALSE(img->fillCenter);
    auto* t = engine::GameObject::Find("label")->GetComponent<engine::Text>();
    EXPECT_EQ(t->alignment, engine::TextAnchor::MiddleCenter);
    EXPECT_EQ(t->fontStyle, engine::FontStyle::Bold);
    EXPECT_TRUE(t->resizeTextForBestFit);
    EXPECT_EQ(t->horizontalOverflow, engine::HorizontalWrapMode::Overflow);
    EXPECT_EQ(engine::GameObject::Find("label")->GetComponent<engine::Outline>()->effectDistance.x,
              3);
    // The width was measured after text, size and style were set. A range is checked, not an exact
    // figure, because the number depends on how the font is measured.
    EXPECT_EQ(Eval("return width > 60 and width < 200"), "true");
    // The screen as a texture; a capture file only below the data folder.
    fs::create_directories(dir / "data");
    // ToText turns a Lua boolean into the word true, hence the comparison with a string.
    EXPECT_EQ(Eval("local t = Engine.ScreenCapture.CaptureScreenshotAsTexture() return t.width == "
                   "Engine.Screen.width"),
              "true");
    // A bare file name lands in the data folder, which was created just above.
    EXPECT_EQ(Eval("return Engine.ScreenCapture.CaptureScreenshot('shot.png')"), "true");
    EXPECT_TRUE(fs::exists(dir / "data/shot.png"));
    // Eval catches the script error and returns its message, so the refusal can be searched like
    // any other result.
    EXPECT_NE(Eval("return Engine.ScreenCapture.CaptureScreenshot('../escape.png')")
                  .find("not a file name"),
              std::string::npos);
    // Seen from the data folder, '../escape.png' would be this path, so its absence shows that
    // nothing was written before the error.
    EXPECT_FALSE(fs::exists(dir / "escape.png"));
    // Materials, cameras and render textures, reading the frame back.
    EXPECT_EQ(Eval(R"(
        local m = Engine.Material.New('UI/Gray')
        m:SetFloat('_Amount', 0.5)
        m:SetColor('_Color', Engine.Color.New(1, 0, 0, 1))
        img.material = m
        local rt = Engine.RenderTexture.New(64, 32)
        local cam = Engine.GameObject.New('cam'):AddComponent('Camera')
        cam.targetTexture = rt
        local c = canvas:GetComponent('Canvas')
        c.worldCamera = cam
        local t = Engine.Texture2D.New(8, 8)
        local s = Engine.Sprite.Create(t, Engine.Rect.New(0, 0, 8, 8), Engine.Vector2.New(0.5, 0.5))
        local b = Engine.Vector4.New()
        b.x = 2 b.y = 3 b.z = 20 b.w = 1
        s.border = b
        if s.border.y ~= 3 or s.border.z ~= 8 then error('border ' .. tostring(s.border)) end
        t:ReadPixels(Engine.Rect.New(0, 0, 8, 8), 0, 0)
        return m.shaderName .. ' ' .. m:GetFloat('_Amount') .. ' ' .. tostring(m:HasProperty('_Color')) .. ' ' ..
               rt.width .. ' ' .. tostring(cam.targetTexture == rt) .. ' ' .. tostring(img.material == m))"),
              "UI/Gray 0.5 true 64 true true");
}
