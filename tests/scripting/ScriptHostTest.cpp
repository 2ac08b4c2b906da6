// Where scripts come from on each platform, bundle caching and reopening, missing functions and
// the error paths of the script host.
#include "tests/scripting/Fixture.h"

#include "engine/assets/BundleCache.h"

namespace scripting_test {

using engine::LogType;
using engine::RuntimePlatform;

// Checks which source the script host reads from: the project folder in the editor, bundles in
// release, built-in resources in debug mode on a device. The tests write scripts with Script, pack
// them with PackScripts where bundles are needed, then call Boot and run code through DoFile,
// DoString or CallFunction. Most scripts return a text naming their origin, so the result tells
// which copy was read. Later tests cover failures, where the caller gets an exception or an empty
// result and the log gets an entry.
TEST_F(ScriptHost, EditorReadsTheProjectFolderAndRequireFollowsDots) {
    Script("Main.lua", "function Main() return 'main' end\nreturn require('ui.main.Lobby').name");
    Script("ui/main/Lobby.lua", "return { name = 'lobby from the project folder' }");
    Boot(RuntimePlatform::OSXEditor);
    luart::Values v = lm->DoFile("Main.lua");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].AsString(), "lobby from the project folder");
    auto r = lm->CallFunction("Main");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ((*r)[0].AsString(), "main");
    EXPECT_TRUE(Logged(LogType::Log, "Register lua type cost time: "));
}

TEST_F(ScriptHost, ReleaseReadsScriptBundlesByFolder) {
    Script("Main.lua", "return 'main from lua.unity3d'");
    Script("Update/UpdateApp.lua", "return 'update from lua_update'");
    Script("ui/main/Lobby.lua", "return 'lobby from lua_ui_main'");
    Script("UI/Shop/Shop.lua", "return 'shop from lua_ui_shop'");
    PackScripts();
    // Nothing is read from the project folder in release: the bundles alone must serve.
    fs::remove_all(dir / "project/Lua");
    fs::create_directories(dir / "project/Lua");
    Boot(RuntimePlatform::Android);
    // Bundles are opened at the first read, not in Boot, so setting the path here is early enough.
    Tessera::Util::SetAssetsPath((dir / "assets").string());
    struct Case {
        std::string name, bundle, result;
    } cases[] = {
        {"Main.lua", "lua", "main from lua.unity3d"},
        {"Update/UpdateApp", "lua_update", "update from lua_update"},
        {"ui/main/Lobby", "lua_ui_main", "lobby from lua_ui_main"},
        {"UI/Shop/Shop.lua", "lua_ui_shop", "shop from lua_ui_shop"},  // upper-case folders
    };
    // Names work with or without the .lua ending. The bundle name is the folder path in lower case
    // with slashes turned into underscores, after "lua_": UI/Shop gives lua_ui_shop, while a file
    // at the top is in plain lua.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(fs::exists(dir / "assets/lua" / (c.bundle + ".unity3d")));
        luart::Values v = lm->DoFile(c.name);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].AsString(), c.result);
    }
    EXPECT_EQ(L().DoString("return require('ui.main.Lobby')")[0].AsString(),
              "lobby from lua_ui_main");
    // Only the bundle part is put in lower case. The asset keeps the case of the file name and
    // gains .bytes.
    EXPECT_EQ(Tessera::LuaLoader::BundleAndAsset("UI/Shop/Shop.lua"),
              (std::pair<std::string, std::string>{"lua_ui_shop", "Shop.lua.bytes"}));
    // Release search paths: the data path's Lua folder, then the bundles' folder.
    auto paths = lm->loader()->SearchPaths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], (dir / "project/Lua/?.lua").string());
    EXPECT_EQ(paths[1], (dir / "assets/lua/?.lua").string());
}

TEST_F(ScriptHost, UnloadLuaBundlesMakesTheNextReadReopenTheFile) {
    Script("Main.lua", "return 'first'");
    PackScripts();
    Boot(RuntimePlatform::Android);
    Tessera::Util::SetAssetsPath((dir / "assets").string());
    EXPECT_EQ(lm->DoFile("Main.lua")[0].AsString(), "first");
    EXPECT_EQ(lm->loader()->openBundles(), 1u);

    Script("Main.lua", "return 'second'");
    fs::path other = dir / "other";
    // Packing into another folder leaves the file of the open bundle untouched, so an answer of
    // 'first' below can't come from a changed file.
    tessera_pack::PackLua((dir / "project/Lua").string(), (other / "lua").string());
    // Still open: the cached bundle answers until it is unloaded.
    Tessera::Util::SetAssetsPath(other.string());
    EXPECT_EQ(lm->DoFile("Main.lua")[0].AsString(), "first");
    lm->UnloadLuaBundles();
    EXPECT_TRUE(Logged(LogType::Log, "UnloadLuaBundles"));
    EXPECT_EQ(lm->loader()->openBundles(), 0u);
    // With no bundle open, the loader looks up the assets path again, which now points to the
    // other folder.
    EXPECT_EQ(lm->DoFile("Main.lua")[0].AsString(), "second");
}

// The script reader and any other reader of a script bundle's file share one open bundle;
// UnloadLuaBundles closes it for both.
TEST_F(ScriptHost, ScriptBundlesAreSharedThroughTheBundleCache) {
    Script("Main.lua", "return 'main'");
    PackScripts();
    Boot(RuntimePlatform::Android);
    Tessera::Util::SetAssetsPath((dir / "assets").string());
    const std::string file = (dir / "assets/lua/lua.unity3d").string();
    // This reader opens the bundle before the script host does, so DoFile has to find it in the
    // cache instead of opening the file a second time.
    engine::AssetBundle* other = engine::BundleCache::OpenOrGet(file);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(lm->DoFile("Main.lua")[0].AsString(), "main");
    EXPECT_EQ(lm->loader()->GetLuaAssetBundle("lua"), other);
    EXPECT_EQ(engine::AssetBundle::GetAllLoadedAssetBundles().size(), 1u);
    EXPECT_FALSE(Logged(LogType::Error, "already loaded"));

    lm->UnloadLuaBundles();
    // The unload closes the bundle for both readers, so the pointer in other must not be used from
    // here on.
    EXPECT_TRUE(engine::AssetBundle::GetAllLoadedAssetBundles().empty());
    EXPECT_EQ(lm->DoFile("Main.lua")[0].AsString(), "main") << "opened again on demand";
}

TEST_F(ScriptHost, MissingOrCorruptBundleIsNotFoundAndNotCached) {
    Boot(RuntimePlatform::Android);
    Tessera::Util::SetAssetsPath((dir / "assets").string());
    // Turns both outcomes into text, "found" or the error message. Each call is a new attempt to
    // read.
    auto Open = [&] {
        try {
            lm->DoFile("Main.lua");
            return std::string("found");
        } catch (const luart::ScriptError& e) {
            return e.Message();
        }
    };
    // rfind with position 0 tests only the start of the message, so text after it is allowed.
    EXPECT_EQ(Open().rfind("cannot open Main.lua: No such file or directory", 0), 0u) << Open();
    // A file that exists but can't be opened as a bundle gives the same message as a missing one.
    WriteFile(dir / "assets/lua/lua.unity3d", "this is not a bundle");
    EXPECT_EQ(Open().rfind("cannot open Main.lua: No such file or directory", 0), 0u);
    EXPECT_EQ(lm->loader()->openBundles(), 0u);
    EXPECT_EQ(lm->loader()->GetLuaAssetBundle("lua"), nullptr);
    // Tried again: a good bundle that appears later is used.
    fs::remove(dir / "assets/lua/lua.unity3d");
    Script("Main.lua", "return 'now here'");
    PackScripts();
    EXPECT_EQ(Open(), "found");
    EXPECT_EQ(lm->loader()->openBundles(), 1u);
    // A missing file is one error entry with the message, a line break and the trace.
    EXPECT_TRUE(Logged(LogType::Error, "cannot open Main.lua: No such file or directory"));
}

TEST_F(ScriptHost, DebugModeOnADeviceReadsBuiltInResources) {
    WriteFile(dir / "resources/lua/Main.lua.bytes", "return 'main from resources'");
    WriteFile(dir / "resources/lua/ui/main/Lobby.lua.bytes", "return 'lobby from resources'");
    // A second Main.lua with another text shows which source wins: reading the project folder
    // would return the wrong string.
    Script("Main.lua", "return 'main from the project folder'");
    Boot(RuntimePlatform::Android, /*debugMode=*/true);
    EXPECT_TRUE(lm->loader()->SearchPaths().empty());
    EXPECT_EQ(lm->DoFile("Main.lua")[0].AsString(), "main from resources");
    EXPECT_EQ(L().DoString("return require('ui.main.Lobby')")[0].AsString(),
              "lobby from resources");
}

TEST_F(ScriptHost, MissingFunctionsAreLoggedAndAnswerNothing) {
    Boot();
    EXPECT_FALSE(lm->CallFunction("Main").has_value());
    EXPECT_TRUE(Logged(LogType::Error, "Lua function is missing: Main"));
    // Nope itself is nil here. The lookup of a dotted name must stop there and report the full
    // name, not raise an index error.
    EXPECT_FALSE(lm->CallFunction("Nope.Run").has_value());
    EXPECT_TRUE(Logged(LogType::Error, "Lua function is missing: Nope.Run"));
    // No "CreateObject": binding fails with an error instead of calling nothing.
    EXPECT_THROW(lm->BindLuaClass("ui.main.Lobby", root), std::runtime_error);
    lm->DoString("M = { Run = function(a, b) return a + b end }");
    // The name is followed through the table M, and M isn't passed as self: a is 2 and b is 3,
    // giving 5.
    auto r = lm->CallFunction("M.Run", {luart::Value(2), luart::Value(3)});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ((*r)[0].AsNumber(), 5);
}

TEST_F(ScriptHost, ScriptErrorsAreOneLogEntryAndReachTheCaller) {
    Script("Broken.lua", "local x = = 1\n");
    Script("Fails.lua", "local function inner() error('boom') end\ninner()\n");
    Boot();
    try {
        lm->DoFile("Broken.lua");
        FAIL() << "a script that does not compile must raise";
    } catch (const luart::ScriptError& e) {
        EXPECT_NE(e.Message().find("Broken.lua:1:"), std::string::npos) << e.Message();
    }
    try {
        lm->DoFile("Fails.lua");
        FAIL() << "a failing script must raise";
    } catch (const luart::ScriptError& e) {
        EXPECT_NE(e.Message().find("Fails.lua:1: boom"), std::string::npos) << e.Message();
        // Message and trace must be in the same entry, so the entries are searched directly; two
        // separate Logged checks could match different ones.
        bool one = false;
        for (auto& entry : log->entries())
            one |= entry.type == LogType::Error && entry.text.rfind(e.Message() + "\n", 0) == 0 &&
                   entry.text.find("stack traceback") != std::string::npos;
        EXPECT_TRUE(one) << "message, line break, trace in one entry";
    }
    // A failing frame event is logged and the frames go on.
    lm->DoString("n = 0\nUpdateBeat:Add(function() n = n + 1; error('each frame') end)");
    // n goes up before the error is raised, so 3 after three frames means the handler stays
    // subscribed although it fails each time.
    for (int i = 0; i < 3; ++i) player->Frame();
    EXPECT_EQ(L().GetGlobal("n").AsNumber(), 3);
    EXPECT_TRUE(Logged(LogType::Error, "each frame"));
}

TEST_F(ScriptHost, SceneLoadsReachOnLevelWasLoaded) {
    fs::path scene = dir / "Second.scene.json";
    WriteFile(scene, R"({"name": "Second", "objects": []})");
    Boot();
    // The same file is listed twice, so that build indexes 0 and 1 both load it.
    player->SetBuildScenes({scene.string(), scene.string()}, engine::SceneLoader::LoadFile);
    // The script host sits on root, which has to outlive the change of scene.
    player->DontDestroyOnLoad(root);
    engine::SceneManager::LoadScene(0);
    player->Frame();
    EXPECT_TRUE(Logged(LogType::Warning, "OnLevelWasLoaded"));  // looked up, missing
    lm->DoString(
        "loads = {}\nfunction OnLevelWasLoaded(scene, mode) loads[#loads + 1] = scene.name .. '/' "
        ".. mode end");
    engine::SceneManager::LoadScene(1, engine::LoadSceneMode::Additive);
    player->Frame();
    // The first load came before the function existed, so only the second is recorded: the scene's
    // name, then Additive as the number 1.
    EXPECT_EQ(L().DoString("return table.concat(loads, ',')")[0].AsString(), "Second/1");
}

}  // namespace scripting_test
