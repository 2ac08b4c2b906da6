// What a player sees of the loading bar at exact times: the bar filled to the slider's value
// and the coin in flight, against a reviewed golden image (tolerance 1 per channel).
// TESSERA_UPDATE_GOLDEN=1 rewrites the file (look at it before committing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "Tessera/widgets/LoadBar.h"
#include "engine/Engine.h"
#include "engine/core/Player.h"
#include "engine/platform/Screen.h"
#include "engine/render/ImageConversion.h"
#include "engine/ui/FrameCapture.h"
#include "engine/ui/UIRenderer.h"
#include "tests/render/Scenes.h"
#include "tests/support/Golden.h"

namespace {

namespace fs = std::filesystem;
using namespace render_test;

// Compares the frame with tests/render/golden/<name>.png.
void ExpectGolden(const gfx::Bitmap& frame, const std::string& name) {
    testing_support::ExpectFrameMatchesGolden(
        frame, fs::path(TESSERA_SOURCE_DIR) / "tests/render/golden" / (name + ".png"));
}

TEST(BarsGolden, TheLoadingBarHalfFullWithItsLastCoinInFlight) {
    Screen::ConfigureDisplay(1920, 1080);
    PlayerConfig pc;
    pc.virtualClock = true;
    pc.fixedFrameStep = 1.0f / 16;
    auto player = std::make_unique<Player>(pc);
    InstallFrameServices(*player);

    GameObject* canvas = ScaledCanvas("Canvas");
    AddImage(Node("Background", canvas, {0, 0}, {0, 0}, {0, 0}, {1, 1}), nullptr,
             Image::Type::Simple, {0.1f, 0.1f, 0.16f, 1});
    // The bar: 1400 wide, its fill a horizontal filled image showing the slider's value.
    GameObject* barObject = Node("Bar", canvas, {0, -100}, {1400, 40});
    AddImage(barObject, nullptr, Image::Type::Simple, {0.25f, 0.25f, 0.3f, 1});
    auto* slider = barObject->AddComponent<Slider>();
    GameObject* fillObject = Node("Fill", barObject, {0, 0}, {0, 0}, {0, 0}, {1, 1});
    Image* fill = AddImage(fillObject, nullptr, Image::Type::Filled, {0.95f, 0.7f, 0.1f, 1});
    fill->fillMethod = Image::FillMethod::Horizontal;
    fill->fillAmount = 0;
    slider->onValueChanged.Add([fill](float v) { fill->fillAmount = v; });
    // Coins: the parent sits 800 right of the bar's left end, so that a coin's flight ends on
    // its slot; they start 1000 left of the parent (the start point, left of the bar).
    GameObject* coins = Node("Coins", barObject, {0, 0}, {0, 0});
    coins->transform()->SetLocalPosition({100, 0, 0});
    Sprite* disc = Sprite::Create(Disc(48, {255, 220, 60, 255}));
    for (int i = 0; i < 3; ++i) {
        GameObject* coin = Node("Coin" + std::to_string(i), coins, {0, 0}, {48, 48});
        coin->transform()->SetLocalPosition({-1000, 0, 0});
        AddImage(coin, disc);
    }
    GameObject* start = Node("Start", coins, {0, 0}, {0, 0});
    start->transform()->SetLocalPosition({-1000, 0, 0});

    barObject->SetActive(false);
    auto* bar = barObject->AddComponent<Tessera::LoadBar>();
    bar->coins = Ref<Transform>(coins->transform());
    bar->slider = Ref<Slider>(slider);
    bar->moveStart = Ref<GameObject>(start);
    bar->flySpeed = 1800;
    bar->intervalTime = 0.25f;
    bar->firstOpen = false;
    bar->randomFactor = [] { return 1.0f; };
    barObject->SetActive(true);
    player->Frame();
    bar->OnReset();
    bar->SetSlider(0.5f);  // 900 units at 1800 per second: arrives after 8 frames
    for (int i = 0; i < 9; ++i) player->Frame();
    ASSERT_FLOAT_EQ(slider->value(), 0.51f);
    bar->SetSlider(1);  // the last coin: 1600 units at 2700 per second
    for (int i = 0; i < 5; ++i) player->Frame();
    ASSERT_FALSE(bar->isSliderFull);
    ExpectGolden(UIRenderer::Current().DrawNow(), "load_bar_in_flight_1920x1080");
    player.reset();
    ShutdownServices();
}

}  // namespace
