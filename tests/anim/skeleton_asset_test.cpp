/*
 * Writes a small rig, its PNG atlas and a malformed rig into a test folder, then loads them
 * through a player whose resources root is that folder. The loaded asset is handed to a
 * SkeletonGraphic, which must take over both its data and its texture. The same JSON then goes
 * through an asset bundle with the atlas name changed, to show that a rig without its texture
 * still loads. The files have to exist before the loads, and the log capture has to be alive
 * during them, since the failures are checked by their messages.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/Engine.h"
#include "engine/anim/SkeletonAsset.h"
#include "engine/anim/SkeletonGraphic.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetBundleWriter.h"
#include "engine/assets/Resources.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/render/ImageConversion.h"
#include "engine/render/Texture2D.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestFolder.h"

using namespace engine;
using engine::skeletal::SkeletonDataAsset;
namespace fs = std::filesystem;

namespace {

// Skeletons load as an asset kind: from the resources folder (the JSON as "<path>.skel.json",
// its atlas texture beside it) and from bundles; bad data is one error and no asset.
TEST(SkeletonDataAsset, LoadsFromResourcesAndBundles) {
    const auto dir = testing_support::FreshTestFolder("tessera_skeleton_asset");
    fs::create_directories(dir / "Skeletons");
    // The attachment "face" is an empty object: it takes its image from the atlas region of the
    // same name.
    const std::string rig = R"({"atlas": {"image": "Skeletons/coin", "regions": {"face": [0, 0, 4, 4]}},
        "bones": [{"name": "root"}],
        "slots": [{"name": "s", "bone": "root", "attachment": "face", "attachments": {"face": {}}}],
        "animations": {"spin": {"bones": {"root": {"rotate": [[0, 0], [1, 360]]}}}}})";
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before anything loads it.
    std::ofstream(dir / "Skeletons/coin.skel.json") << rig;
    std::ofstream(dir / "Skeletons/broken.skel.json") << R"({"bones": [{"name": "a", "parent": "zz"}]})";
    Texture2D tex(8, 8);
    tex.SetPixel(1, 1, Color{1, 0, 0, 1});
    tex.Apply();
    auto png = ImageConversion::EncodeToPNG(tex);
    // Binary mode keeps the PNG bytes from newline translation on platforms that do it.
    std::ofstream(dir / "Skeletons/coin.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                                      static_cast<std::streamsize>(png.size()));
    RegisterBuiltinComponents();
    DeviceConfig device;
    device.resourcesRoot = dir.string();
    Player player(WithDevice(device));
    testing_support::LogCapture log;
    auto* asset = Resources::Load<SkeletonDataAsset>("Skeletons/coin");
    ASSERT_NE(asset, nullptr) << ::testing::PrintToString(log.Texts());
    ASSERT_TRUE(asset->data());
    EXPECT_NE(asset->data()->FindAnimation("spin"), nullptr);
    ASSERT_NE(asset->texture(), nullptr);
    EXPECT_EQ(asset->texture()->width(), 8);
    auto* graphic = GameObject::Create("G")->AddComponent<SkeletonGraphic>();
    // The starting animation is named before the asset is assigned, so it is already in place when
    // the skeleton data arrives.
    graphic->rig.startingAnimation = "spin";
    graphic->SetSkeletonDataAsset(asset);
    EXPECT_EQ(graphic->texture(), asset->texture());
    EXPECT_TRUE(graphic->rig.valid());
    EXPECT_EQ(Resources::Load<SkeletonDataAsset>("Skeletons/broken"), nullptr);
    EXPECT_TRUE(log.Contains("SkeletonDataAsset 'broken': skeleton data: unknown parent 'zz'") ||
                log.Contains("unknown parent 'zz'"));
    // From a bundle: the same kind by its type name (the atlas image is not in the resources).
    AssetBundleWriter w("rigs.unity3d");
    std::string other = rig;
    // 14 is the length of "Skeletons/coin". Only the atlas image name changes, so bones, slots and
    // animations stay as they were.
    other.replace(other.find("Skeletons/coin"), 14, "Skeletons/none");
    w.Add("assets/rigs/coin.json", "SkeletonDataAsset", other);
    ASSERT_TRUE(w.WriteFile((dir / "rigs.unity3d").string()));
    AssetBundle* bundle = AssetBundle::LoadFromFile((dir / "rigs.unity3d").string());
    ASSERT_NE(bundle, nullptr);
    // The bundle entry is found by its bare file name, without the folder or the extension it was
    // added under.
    auto* fromBundle = bundle->LoadAsset<SkeletonDataAsset>("coin");
    ASSERT_NE(fromBundle, nullptr);
    EXPECT_NE(fromBundle->data()->FindAnimation("spin"), nullptr);
    // A missing atlas costs the asset its texture and logs a message, but the skeleton data stays
    // usable.
    EXPECT_EQ(fromBundle->texture(), nullptr);
    EXPECT_TRUE(log.Contains("no atlas texture 'Skeletons/none'"));
    bundle->Unload(true);
    fs::remove_all(dir);
}

}  // namespace
