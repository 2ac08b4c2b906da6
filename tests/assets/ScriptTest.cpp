// What scripts see: PanelHelper, TextureManager and Util's bundle members, with the script host
// reading its own bundles through the bundle manager.
#include "scripting/host/LuaManager.h"
#include "tests/assets/Fixture.h"
#include "tools/pack/Pack.h"

namespace assets_test {

// Adds a running script host to the asset fixture. A test calls Start first, runs Lua that stores
// its answers in the global table "results", and reads them back with Result. Script bundles and
// asset bundles go through the same bundle manager, so abm sees both.
class Scripts : public Assets {
protected:
    void Start() {
        // The module returns a class table whose New wraps the game object and marks the result
        // with kind 'panel'. The tests use that mark to tell a script table from a plain game
        // object.
        WriteFile(
            dir / "lua/ui/Panel.lua",
            "local P = {} P.__index = P\n"
            "function P.New(go) return setmetatable({ gameObject = go, kind = 'panel' }, P) end\n"
            "return P\n");
        // Scripts and bundles are written before Boot, and the host starts after it, because the
        // host reads its own bundles through the manager that Boot sets up.
        tessera_pack::PackLua((dir / "lua").string(), (dir / "assets/lua").string());
        // Panel.json has a LuaComponent naming "ui.Panel", and Plain.json gets none here, so the
        // two cover a prefab with a script table and one without.
        Bundles(
            nlohmann::json::array({{{"name", "ui/common.unity3d"}, {"assets", {"Common/coin.png"}}},
                                   {{"name", "prefab/ui_lobby.unity3d"},
                                    {"assets", {"UI/Lobby/Panel.json", "UI/Lobby/Plain.json"}},
                                    {"dependencies", {"ui/common.unity3d"}}}}),
            {{"Common/coin.png", MakePng(4, 4)},
             {"UI/Lobby/Panel.json", R"({"name":"Panel","objects":[{"name":"Panel","components":[)"
                                     R"({"type":"LuaComponent","LuaFilePath":"ui.Panel"}]}]})"}});
        Boot();
        lm = root->AddComponent<Tessera::LuaManager>();
        lm->InitStart();
        // CreateObject is a global taking a module path and a game object: "ui.Panel" is required
        // and its New builds the table. It has to exist before a prefab with a LuaComponent is
        // loaded.
        lm->DoString(
            "function CreateObject(path, go) return require(path).New(go) end\n"
            "results = {}\n");
    }
    // Evaluates "return results.<key>" and takes the first value. A key not set yet gives nil,
    // which the tests use to wait for an answer.
    luart::Value Result(const std::string& key) {
        return lm->GetLuaState()->DoString("return results." + key)[0];
    }
    // Null until Start has run, so neither Result nor lm may be used before it.
    Tessera::LuaManager* lm = nullptr;
};

TEST_F(Scripts, PanelHelperHandsOverTheScriptTableOrNil) {
    Start();
    // CreatePanel passes on the script table for Panel, the game object itself for Plain, and nil
    // for a prefab that cannot be found.
    lm->DoString(R"(
        local P = Tessera.PanelHelper
        P.CreatePanel("UI/Lobby/Panel", function(t) results.panel = t.kind end)
        P.CreatePanel("UI/Lobby/Plain", function(go) results.plain = go.name end)
        P.CreatePanel("UI/Lobby/None", function(x) results.none = (x == nil) end)
        P.Preload("UI/Lobby/Plain", function(ok) results.preload = ok end)
        P.Preload("UI/Nowhere/None", function(ok) results.nopreload = ok end)
    )");
    // Panels load one at a time in the order asked, so once the third has answered, the first two
    // have as well.
    ASSERT_TRUE(FramesUntil([&] { return !Result("none").IsNil(); }));
    EXPECT_EQ(Result("panel").AsString(), "panel");
    EXPECT_EQ(Result("plain").AsString(), "plain");
    EXPECT_TRUE(Result("none").AsBool());
    EXPECT_TRUE(Result("preload").AsBool());
    EXPECT_FALSE(Result("nopreload").AsBool());
    EXPECT_EQ(Logged("prefab ->UI/Lobby/None load failed"), 1);
    lm->DoString("Tessera.PanelHelper.UnloadPanelAssetBundle('UI/Lobby/Panel')");
    EXPECT_TRUE(Pending("prefab/ui_lobby.unity3d"));
}

// Requiring a module opens its script bundle in the shared manager: ui.Panel lives in
// lua/lua_ui.unity3d. A reload must therefore close that bundle too, and a later require must be
// able to open it again.
TEST_F(Scripts, ScriptBundlesBelongToTheBundleManager) {
    Start();
    lm->DoString("results.kind = require('ui.Panel').New(nil).kind");
    EXPECT_EQ(Result("kind").AsString(), "panel");
    EXPECT_TRUE(abm->AssetBundleComponentExist("lua/lua_ui.unity3d"));
    lm->DoString("Tessera.Util.ReloadAssetBundleSync()");
    EXPECT_FALSE(abm->AssetBundleComponentExist("lua/lua_ui.unity3d")) << "closed by the reload";
    // Without clearing package.loaded, require would return the module it already has and the
    // bundle would stay closed.
    lm->DoString(
        "package.loaded['ui.Panel'] = nil results.again = require('ui.Panel').New(nil).kind");
    EXPECT_EQ(Result("again").AsString(), "panel");
    EXPECT_TRUE(abm->AssetBundleComponentExist("lua/lua_ui.unity3d")) << "opened again";
    // This variant is checked right after the call, without running frames, so the script bundle
    // has to be closed by the time it returns.
    lm->DoString("Tessera.Util.ReloadAssetBundle()");
    EXPECT_FALSE(abm->AssetBundleComponentExist("lua/lua_ui.unity3d"));
}

TEST_F(Scripts, UtilBundleMembers) {
    Start();
    // The list names a bundle that does not exist, which must not keep ui/common.unity3d from
    // being loaded.
    lm->DoString(R"(
        local U = Tessera.Util
        U.PreLoadOneAssetBundle("prefab/ui_lobby.unity3d", function() results.one = true end)
        U.PreLoadAssetBundles({"ui/common.unity3d", "nothing.unity3d"})
    )");
    ASSERT_TRUE(FramesUntil([&] { return !Result("one").IsNil(); }));
    EXPECT_TRUE(abm->AssetBundleComponentExist("ui/common.unity3d"));
    // Setting the list replaces the one before. While the bundle is listed, the release is refused
    // and returns false; after the empty list, the same call returns true.
    lm->DoString(R"(
        local U = Tessera.Util
        U.SetUnReleaseAssetBundles({"prefab/ui_lobby.unity3d"})
        results.protected = U.TryReleaseAssetBundle("prefab/ui_lobby.unity3d")
        U.SetUnReleaseAssetBundles({})
        results.released = U.TryReleaseAssetBundle("prefab/ui_lobby.unity3d")
    )");
    EXPECT_FALSE(Result("protected").AsBool());
    EXPECT_TRUE(Result("released").AsBool());
    EXPECT_TRUE(Pending("ui/common.unity3d")) << "recursive";
}

TEST_F(Scripts, TextureManagerMembers) {
    Start();
    // Covers the loading paths with one 4x4 image, so each measured width or height must be 4.
    // "UI/Common/coin.png" and "common/coin" both lead to that sprite. "nofolder" has no folder to
    // take a bundle from and answers nil, and the ftp address is turned down with false, without
    // calling back.
    lm->DoString(R"(
        local T = Tessera.TextureManager.Instance
        T:SetMaxDownLoadNum(3)
        T:SetTimeOut(2)
        local coin = T:LoadSprite("UI/Common/coin.png")
        results.coin = coin.texture.width
        local go = Engine.GameObject.New("Icon")
        local image = go:AddComponent("Image")
        T:SetImageByTexture(image, coin.texture)
        results.image = image.sprite.rect.width
        T:LoadAsyncSprite("common/coin", function(s) results.async = s.texture.height end)
        T:LoadAsyncTexture("nofolder", function(t) results.rejected = (t == nil) end)
        results.byUrl = T:LoadSpriteByUrl("ftp://x/y.png", function() results.never = true end)
    )");
    ASSERT_TRUE(FramesUntil([&] { return !Result("async").IsNil(); }));
    EXPECT_EQ(Result("coin").AsNumber(), 4);
    // SetImageByTexture was given just a texture, so the image's sprite must span its full width.
    EXPECT_EQ(Result("image").AsNumber(), 4);
    EXPECT_EQ(Result("async").AsNumber(), 4);
    EXPECT_TRUE(Result("rejected").AsBool());
    EXPECT_FALSE(Result("byUrl").AsBool());
    EXPECT_TRUE(Result("never").IsNil());
    // Read from C++ to show that the script's setters changed the same instance the engine uses.
    EXPECT_EQ(Tessera::TextureManager::Instance()->maxLoadNum(), 3);
    EXPECT_EQ(Tessera::TextureManager::Instance()->timeout(), 2);
}

}  // namespace assets_test

namespace assets_test {

// LuaHelper's texture members and Util.CollectMemory reach the managers.
TEST_F(Scripts, LuaHelperSpritesAndCollectMemory) {
    Start();
    // The 1000 tables are already unreachable when "before" is measured, so the drop in "after"
    // comes from CollectMemory and not from clearing the variable. LoadSprite returns directly,
    // while GetSpriteAsynsTexture answers through its callback; both give nil for a name without a
    // folder.
    lm->DoString(R"(
        local H = Tessera.LuaHelper
        results.coin = H.LoadSprite("UI/Common/coin.png").texture.width
        results.missing = (H.LoadSprite("nofolder") == nil)
        H.GetSpriteAsynsTexture("common/coin", function(s) results.async = s.texture.height end)
        H.GetSpriteAsynsTexture("nofolder", function(s) results.none = (s == nil) end)
        garbage = {} for i = 1, 1000 do garbage[i] = {} end garbage = nil
        results.before = collectgarbage('count')
        Tessera.Util.CollectMemory()
        results.after = collectgarbage('count')
    )");
    EXPECT_EQ(Result("coin").AsNumber(), 4);
    EXPECT_TRUE(Result("missing").AsBool());
    EXPECT_LT(Result("after").AsNumber(), Result("before").AsNumber()) << "script collection";
    // The script collection is finished when CollectMemory returns, but the unused-asset pass
    // takes further frames. The wait therefore includes its closing log line as well as both
    // callbacks.
    ASSERT_TRUE(FramesUntil([&] {
        return !Result("async").IsNil() && !Result("none").IsNil() &&
               Logged("finish unloading unused Assets") == 1;
    }));
    EXPECT_EQ(Result("async").AsNumber(), 4);
    EXPECT_TRUE(Result("none").AsBool());
    EXPECT_EQ(Logged("will unloading unused Assets"), 1) << "the prefab manager's task ran";
}

}  // namespace assets_test
