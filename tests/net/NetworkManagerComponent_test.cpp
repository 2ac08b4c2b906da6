// NetworkManager as a component in a player on the virtual clock: the singleton rule, and the
// frame step driving a session's retries and time limit with the engine's clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>

#include "NetTestSupport.h"
#include "Tessera/net/NetworkManager.h"
#include "engine/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "tests/support/LogCapture.h"

using namespace engine;
using Tessera::NetworkManager;

namespace {

class ManagerComponent : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterBuiltinComponents();
        PlayerConfig pc;
        pc.virtualClock = true;
        pc.fixedFrameStep = 0.1f;
        player = std::make_unique<Player>(pc);
        InstallFrameServices(*player);
    }
    NetworkManager* Add(GameObject* go) {
        player->BeginBuild();
        auto* m = go->AddComponent<NetworkManager>();
        player->EndBuild();
        return m;
    }
    std::unique_ptr<Player> player;
};

TEST_F(ManagerComponent, SecondInstanceLogsAndTakesOver) {
    testing_support::LogCapture log;
    player->BeginBuild();
    GameObject* root = GameObject::Create("Root");
    player->EndBuild();
    NetworkManager* first = Add(root);
    EXPECT_EQ(NetworkManager::Instance(), first);
    EXPECT_FALSE(log.Contains("NetworkManager is a Singleton Class!"));
    NetworkManager* second = Add(root);
    EXPECT_TRUE(log.Contains("NetworkManager is a Singleton Class!"));
    EXPECT_EQ(NetworkManager::Instance(), second);
}

TEST_F(ManagerComponent, FrameStepsRunTheRetriesOnTheEngineClock) {
    int fds = nettest::OpenDescriptors();
    player->BeginBuild();
    GameObject* root = GameObject::Create("Root");
    player->EndBuild();
    NetworkManager* m = Add(root);
    // No script handlers: the connection fails quietly after the time limit of game time.
    m->ConnectLobby("127.0.0.1", nettest::ClosedPort(), {}, {});
    ASSERT_TRUE(m->lobby.session);
    for (int i = 0; i < 95 && !m->lobby.session->IsClosed(); ++i) player->Frame();
    EXPECT_FALSE(m->lobby.session->IsClosed()) << "not before 10 s of game time";
    for (int i = 0; i < 200 && !m->lobby.session->IsClosed(); ++i) player->Frame();
    EXPECT_TRUE(m->lobby.session->IsClosed());
    // Inert in its slot until the script closes it; sending is refused.
    EXPECT_FALSE(m->SendMsgToLobby(5, {1}));
    m->CloseLobby();
    EXPECT_FALSE(m->lobby.session);
    EXPECT_EQ(nettest::OpenDescriptors(), fds);
}

}  // namespace

namespace {

// A handler that destroys the manager in the middle of its frame step: the step ends cleanly
// (the sanitizer build checks that nothing freed is touched) and the sockets are closed.
TEST_F(ManagerComponent, HandlerDestroyingTheManagerEndsTheStep) {
    int fds = nettest::OpenDescriptors();
    {
        nettest::DevServer server;
        player->BeginBuild();
        GameObject* root = GameObject::Create("Root");
        player->EndBuild();
        NetworkManager* m = Add(root);
        m->ConnectGame("127.0.0.1", server.game, {}, {});
        m->ConnectLobby("127.0.0.1", server.lobby, {}, {});
        for (int i = 0;
             i < 4000 && !(m->game.session->IsConnected() && m->lobby.session->IsConnected());
             ++i) {
            m->Update();
            usleep(200);
        }
        ASSERT_TRUE(m->game.session->IsConnected());
        int destroyed = 0;
        m->lobby.session->DataReceived.Add([&](auto&, auto&) {
            ++destroyed;
            Object::DestroyImmediate(m);
        });
        m->SendMsgToLobby(2001, {'{', '}'});  // the lobby answers a login attempt
        m->SendMsgToGame(3001, {1, 2, 3});
        Ref<NetworkManager> alive(m);
        for (int i = 0; i < 4000 && alive; ++i) {
            alive->Update();
            usleep(200);
        }
        EXPECT_FALSE(alive);
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(NetworkManager::Instance(), nullptr);
    }
    EXPECT_EQ(nettest::OpenDescriptors(), fds);
}

}  // namespace

namespace {

// Plain C++ handlers: a data handler that reopens its own connection replaces the handlers
// while it runs (the sanitizer build checks the running one is not freed), and the new
// connection's handlers get the next answers; the old session's events are dropped.
TEST_F(ManagerComponent, HandlerReopeningItsConnectionKeepsRunning) {
    nettest::DevServer server;
    player->BeginBuild();
    GameObject* root = GameObject::Create("Root");
    player->EndBuild();
    NetworkManager* m = Add(root);
    int connects = 0, firstData = 0, secondData = 0;
    std::string seenAfterReopen;
    auto onConnect = [&] { ++connects; };
    // The handler reads its own copy of `tag` after replacing itself.
    std::string tag = "first handler";
    m->ConnectLobby("127.0.0.1", server.lobby, onConnect, [&, tag](int, std::string_view) {
        ++firstData;
        m->ConnectLobby("127.0.0.1", server.lobby, onConnect,
                        [&](int, std::string_view) { ++secondData; });
        seenAfterReopen = tag + " still running";
    });
    auto runUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 4000 && !done(); ++i) {
            m->Update();
            usleep(200);
        }
        return done();
    };
    ASSERT_TRUE(runUntil([&] { return connects == 1; }));
    m->SendMsgToLobby(2001, {'{', '}'});
    ASSERT_TRUE(runUntil([&] { return firstData == 1 && connects == 2; }));
    EXPECT_EQ(seenAfterReopen, "first handler still running");
    m->SendMsgToLobby(2001, {'{', '}'});
    ASSERT_TRUE(runUntil([&] { return secondData == 1; }));
    EXPECT_EQ(firstData, 1) << "the first handlers are gone with their session";
}

}  // namespace
