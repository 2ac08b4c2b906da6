// A whole boot of an installed package driven by the control file: GameEntry adds the ad and
// sign-in managers, Main.lua signs in with Apple (none on Android), Google (cancelled, then
// signed in) and watches a rewarded video to the end; the journal file has the SDK calls.
#include <fstream>

#include "app/Device.h"
#include "tests/services/Fixture.h"
#include "tests/support/RunDevice.h"
#include "tools/pack/Pack.h"

namespace {

using namespace services_test;
using nlohmann::json;

class ServiceBoot : public ServicesTest {};

TEST_F(ServiceBoot, AdsAndSignInAnswerAsTheControlFileSays) {
    const std::string zip = PackGameWithMain(
        "function Main()\n"
        "  local g = Tessera.GoogleLoginManager.Instance\n"
        "  local ads = Tessera.GoogleAdMobManager.Instance\n"
        "  Tessera.SIWALoginManager.Instance:Login(function(j) print('apple ' .. j) end)\n"
        "  local function watch()\n"
        "    ads:RequestRewardBasedVideo(function(n)\n"
        "      print('ad ' .. n)\n"
        "      if n == 1 then ads:ShowAdVideo() end\n"
        "    end)\n"
        "  end\n"
        "  g:Authenticate(function(ok)\n"
        "    print('google ' .. tostring(ok) .. ' ' .. g.FailReason)\n"
        "    g:Authenticate(function(ok2, code, user)\n"
        "      print('google again ' .. tostring(ok2) .. ' ' .. code .. ' ' .. user)\n"
        "      watch()\n"
        "    end)\n"
        "  end)\n"
        "end\n");
    testing_support::WriteFile(dir / "control.json", R"({"services": {
        "play_games": {"outcomes": {"Authenticate": ["cancel",
                                                     {"success": {"userId": "p-9"}}]}},
        "mobile_ads": {"latency": {"frames": 2},
                       "settings": {"reward": {"amount": 50, "type": "coins"}}}}})");
    tessera_host::RunOptions o;
    o.game = zip;
    o.dataDir = (dir / "reldata").string();
    // Real time (30 frames a second): the ad SDK answers on its own thread, which a virtual
    // clock that never sleeps could outrun to the end of the run.
    o.frames = 75;
    o.fixedDt = false;
    o.servicesFile = (dir / "control.json").string();
    o.servicesJournal = (dir / "journal.ndjson").string();
    std::string out = testing_support::RunDevice(o);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("apple ", 0) == 0 || line.rfind("google", 0) == 0 ||
            line.rfind("ad ", 0) == 0)
            lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"apple {\"error\":6}", "google false Canceled",
                                               "google again true emulated-auth-code p-9", "ad 1",
                                               "ad 3", "ad 5", "ad 6"}))
        << out;
    std::vector<std::string> calls;
    std::ifstream journal(dir / "journal.ndjson");
    for (std::string line; std::getline(journal, line);) {
        json l = json::parse(line);
        if (l["service"] == "mobile_ads" || l["service"] == "play_games")
            calls.push_back(l["service"].get<std::string>() + "." + l["call"].get<std::string>());
    }
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "mobile_ads.Initialize", "play_games.Configure", "play_games.Activate",
                         "play_games.Authenticate", "play_games.Configure", "play_games.Activate",
                         "play_games.Authenticate", "mobile_ads.LoadRewarded", "mobile_ads.Show"}));
}

}  // namespace
