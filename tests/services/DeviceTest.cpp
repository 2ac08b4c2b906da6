// The control file and the journal file on whole boots of the emulated device, in-process: an
// installation package on Android whose Main.lua calls the native bridge, answered as the
// control file says; and the editor, where the same calls take their editor branch.
#include <fstream>

#include "app/Device.h"
#include "tests/services/Fixture.h"
#include "tests/support/RunDevice.h"
#include "tools/pack/Pack.h"

namespace {

using namespace services_test;
using nlohmann::json;
// Boots the whole device in-process twice from a project made of the demo's scenes and settings
// and a short Main.lua, and checks the printed output together with the journal file. The first
// test packs the project and lets a control file answer the bridge; the second runs the project
// folder on the editor platform. The journal is read only after RunDevice has returned with the
// output.
const fs::path kDemo = fs::path(TESSERA_SOURCE_DIR) / "demo";

// Needs a fresh root: copy_file throws when the target is already there.
void MakeProject(const fs::path& root) {
    fs::create_directories(root);
    fs::copy(kDemo / "Scenes", root / "Scenes", fs::copy_options::recursive);
    fs::copy_file(kDemo / "project.json", root / "project.json");
    fs::copy_file(kDemo / "settings.json", root / "settings.json");
    testing_support::WriteFile(
        root / "Lua/Main.lua",
        "function Main()\n"
        "  AndroidUtils.ShareText('Title', 'Body')\n"
        "  print('opened ' .. tostring(AndroidUtils.CheckOpenApplication('com.other')))\n"
        "  print('key ' .. AndroidUtils.LoadKey('k'))\n"
        "end\n");
    // Replaces the update step with one that starts the game at once, whatever ok says, so Main is
    // reached within the few frames of a run.
    testing_support::WriteFile(root / "Lua/Update/UpdateApp.lua",
                               "local M = {}\n"
                               "function M:Run(ok) Tessera.GameEntry.Instance:StartGame() end\n"
                               "return M\n");
}

std::vector<json> Lines(const fs::path& file) {
    std::vector<json> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
}

class Device : public ServicesTest {};

TEST_F(Device, ThePackageOnAndroidAnswersAsTheControlFileSaysAndJournalsEveryCall) {
    MakeProject(dir / "game");
    const std::string zip = (dir / "game.zip").string();
    tessera_pack::PackPackage((dir / "game").string(), zip);
    testing_support::WriteFile(
        dir / "control.json",
        R"({"services": {"AndroidUtils": {"outcomes": {"PullApplication": [{"success": {"result": true}}]}}}})");
    tessera_host::RunOptions o;
    o.game = zip;
    o.dataDir = (dir / "reldata").string();
    o.frames = 10;
    o.fixedDt = true;
    o.servicesFile = (dir / "control.json").string();
    o.servicesJournal = (dir / "journal.ndjson").string();
    std::string out = testing_support::RunDevice(o);
    EXPECT_NE(out.find("opened true"), std::string::npos) << out;
    // LoadKey has no planned outcome and answers with an empty string; the newline in the pattern
    // tells that from "key nil".
    EXPECT_NE(out.find("key \n"), std::string::npos) << out;
    // Name and arguments are joined, so one comparison covers calls, arguments and order.
    // CheckOpenApplication shows up under its native name, PullApplication.
    std::vector<std::string> calls;
    for (auto& l : Lines(dir / "journal.ndjson"))
        if (l["service"] == "AndroidUtils")
            calls.push_back(l["call"].get<std::string>() + l["args"].dump());
    EXPECT_EQ(calls,
              (std::vector<std::string>{"shareText[\"Title\",\"Body\"]",
                                        "PullApplication[\"com.other\"]", "LoadKey[\"k\"]"}));
}

TEST_F(Device, TheEditorHasNoBridgeAndTakesTheEditorBranch) {
    MakeProject(dir / "game");
    tessera_host::RunOptions o;
    o.game = (dir / "game").string();
    o.dataDir = (dir / "devdata").string();
    o.platform = tessera_host::PlatformKind::Editor;
    o.frames = 5;
    o.fixedDt = true;
    o.servicesJournal = (dir / "journal.ndjson").string();
    std::string out = testing_support::RunDevice(o);
    EXPECT_NE(out.find("opened false"), std::string::npos) << out;
    // Main.lua joins the key with "..", which fails on a plain nil, so the editor's answer has to
    // be the text "nil".
    EXPECT_NE(out.find("key nil"), std::string::npos) << out;
    for (auto& l : Lines(dir / "journal.ndjson")) EXPECT_NE(l["service"], "AndroidUtils");
}

}  // namespace
