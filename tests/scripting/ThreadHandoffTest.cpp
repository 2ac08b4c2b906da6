// A script handle whose last copy goes on a worker thread: the script host hands its release to
// the player's main-thread queue, so the VM is only touched by the frame loop.
#include <thread>

#include "tests/scripting/Fixture.h"

namespace {

using scripting_test::ScriptHost;

TEST_F(ScriptHost, HandleDroppedOnAWorkerIsReleasedAtTheNextFrame) {
    Boot();
    luart::FunctionRef f = L().DoString("return function() return 5 end").at(0).AsFunction();
    const int ref = f.RefId();
    auto typeAt = [&](int r) {
        lua_rawgeti(L().L(), LUA_REGISTRYINDEX, r);
        int type = lua_type(L().L(), -1);
        lua_pop(L().L(), 1);
        return type;
    };
    std::thread([f = std::move(f)]() mutable { f = luart::FunctionRef(); }).join();
    EXPECT_EQ(typeAt(ref), LUA_TFUNCTION);  // not given back on the worker
    EXPECT_EQ(player->mainThreadQueue()->pending(), 1u);
    player->Frame();
    EXPECT_NE(typeAt(ref), LUA_TFUNCTION);
    EXPECT_EQ(player->mainThreadQueue()->pending(), 0u);
}

}  // namespace
