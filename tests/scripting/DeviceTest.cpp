// Whole boots on the emulated device, in-process: a project folder under the editor platform,
// and an installation package through the update module to Main.lua.
#include "app/Device.h"
#include "tests/scripting/Fixture.h"
#include "tests/support/RunDevice.h"

namespace scripting_test {

namespace {
// Boots the same small game twice and judges each run by the text its scripts print. MakeProject
// writes the game folder, then each test fills in RunOptions, passes it to RunDevice and searches
// the returned output. The first run takes the folder as it is, the second a zip packed from it.
const fs::path kDemo = fs::path(TESSERA_SOURCE_DIR) / "demo";

// A small game: the demo's scenes and settings with scripts of its own.
void MakeProject(const fs::path& root) {
    fs::create_directories(root);
    fs::copy(kDemo / "Scenes", root / "Scenes", fs::copy_options::recursive);
    fs::copy_file(kDemo / "project.json", root / "project.json");
    fs::copy_file(kDemo / "settings.json", root / "settings.json");
    // The chunk prints when it is read and Main prints when it is called, so the output tells the
    // two steps apart.
    WriteFile(root / "Lua/Main.lua",
              "function Main() print('fixture Main ' .. require('game.Screens').name) end\n"
              "print('fixture Main.lua read')\n");
    WriteFile(root / "Lua/game/Screens.lua", "return { name = 'screens' }\n");
    WriteFile(root / "Lua/Update/UpdateApp.lua",
              "local M = {}\n"
              "function M:Run(ok) print('fixture update ' .. tostring(ok)) "
              "Tessera.GameEntry.Instance:StartGame() end\n"
              "return M\n");
}

using testing_support::RunDevice;
}  // namespace

TEST_F(ScriptHost, ProjectFolderRunsMainUnderTheEditor) {
    MakeProject(dir / "game");
    tessera_host::RunOptions o;
    o.game = (dir / "game").string();
    o.dataDir = (dir / "devdata").string();
    o.platform = tessera_host::PlatformKind::Editor;
    o.frames = 5;
    o.fixedDt = true;
    std::string out = RunDevice(o);
    // One search string spans both lines, so reading the file, calling Main and resolving
    // game.Screens must follow one another directly.
    EXPECT_NE(out.find("fixture Main.lua read\nfixture Main screens"), std::string::npos) << out;
    EXPECT_EQ(out.find("fixture update"), std::string::npos) << "development mode skips the update";
}

TEST_F(ScriptHost, PackageRunsTheUpdateModuleThenMainFromBundles) {
    MakeProject(dir / "game");
    std::string zip = (dir / "game.zip").string();
    tessera_pack::PackPackage((dir / "game").string(), zip);
    tessera_host::RunOptions o;
    o.game = zip;
    o.dataDir = (dir / "reldata").string();
    o.frames = 10;
    o.fixedDt = true;
    std::string out = RunDevice(o);
    // A failed find gives npos, the largest value, so without the assertions a missing Main line
    // would pass the order check.
    auto update = out.find("fixture update true"), main = out.find("fixture Main screens");
    ASSERT_NE(update, std::string::npos) << out;
    ASSERT_NE(main, std::string::npos) << out;
    EXPECT_LT(update, main);
    // Each script folder has its own bundle: Main.lua is in lua, Update in lua_update, game in
    // lua_game.
    for (const char* bundle : {"lua.unity3d", "lua_update.unity3d", "lua_game.unity3d"})
        EXPECT_TRUE(fs::exists(dir / "reldata.app/assets/lua" / bundle)) << bundle;
}

}  // namespace scripting_test
