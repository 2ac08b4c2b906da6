// The engine services belong to the player that started them: nothing a player started (a
// transfer in flight, a queued asset job, a loose object, the scene loader's resolver) reaches
// the next player.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/Engine.h"
#include "engine/assets/AssetSystem.h"
#include "engine/assets/TextAsset.h"
#include "engine/core/Player.h"
#include "engine/core/Task.h"
#include "engine/io/WebRequest.h"
#include "engine/scene/SceneLoader.h"

namespace {

using namespace engine;

PlayerConfig Virtual() {
    PlayerConfig c;
    c.virtualClock = true;
    return c;
}

class Host : public Behaviour {};

// Answers /slow only once the test lets it.
class SlowServer {
public:
    SlowServer() {
        server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            reached = true;
            for (int i = 0; i < 3000 && !release && !stopping; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            res.set_content("late answer", "text/plain");
            answered = true;
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        for (int i = 0; i < 500 && !server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~SlowServer() {
        stopping = true;
        server.stop();
        thread.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/slow"; }

    httplib::Server server;
    std::atomic<bool> reached{false}, release{false}, answered{false}, stopping{false};
    int port = -1;
    std::thread thread;
};

Task AwaitRequest(std::string url, bool& resumed) {
    auto request = WebRequest::Get(url);
    co_await WaitFor(request->SendWebRequest());
    resumed = true;
}

// A task awaiting a web request whose answer arrives after its player is gone: the answer must
// not reach the old player's scheduler through the next player's frame loop.
TEST(PlayerContextTest, WebRequestOfAPlayerThatWentNeverCompletesUnderTheNext) {
    SlowServer srv;
    ASSERT_GT(srv.port, 0);
    bool resumed = false;
    {
        Player first(Virtual());
        InstallFrameServices(first);
        auto* host = GameObject::Create("Waiter")->AddComponent<Host>();
        host->StartCoroutine(AwaitRequest(srv.Url(), resumed));
        for (int i = 0; i < 5000 && !srv.reached; ++i) {
            first.Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(srv.reached);
        EXPECT_EQ(WebRequestSystem::ActiveCount(), 1u);
    }  // no hand-made reset: the player's services end with it
    srv.release = true;

    Player second(Virtual());
    InstallFrameServices(second);
    EXPECT_EQ(WebRequestSystem::ActiveCount(), 0u);
    for (int i = 0; i < 5000 && !srv.answered; ++i) {
        second.Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 20; ++i) second.Frame();
    EXPECT_FALSE(resumed);
    EXPECT_EQ(WebRequestSystem::ActiveCount(), 0u);
}

TEST(PlayerContextTest, AssetJobsLooseObjectsAndTheResolverStayWithTheirPlayer) {
    int jobsRun = 0;
    ObjectId loose = kNoObject;
    {
        Player first(Virtual());
        InstallFrameServices(first);
        AssetSystem::Enqueue([&] { ++jobsRun; });
        loose = Object::Own(std::make_unique<TextAsset>("note", std::vector<std::uint8_t>{1, 2}))
                    ->GetInstanceID();
        SceneLoader::SetAssetResolver(
            [](const std::string&, const std::string&) -> Object* { return nullptr; });
        EXPECT_EQ(AssetSystem::PendingCount(), 1u);
        EXPECT_TRUE(static_cast<bool>(SceneLoader::assetResolver()));
    }
    EXPECT_EQ(Object::Find(loose), nullptr);  // freed with its player

    Player second(Virtual());
    InstallFrameServices(second);
    EXPECT_EQ(AssetSystem::PendingCount(), 0u);
    EXPECT_FALSE(static_cast<bool>(SceneLoader::assetResolver()));
    second.Frame();
    EXPECT_EQ(jobsRun, 0);
    // The second player's own services work as usual.
    AssetSystem::Enqueue([&] { ++jobsRun; });
    second.Frame();
    EXPECT_EQ(jobsRun, 1);
}

}  // namespace
