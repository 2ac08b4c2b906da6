// Engine objects held by id: destroyed objects read as absent, never as dangling pointers.
#include <memory>

#include "tests/luart/Fixture.h"
#include "tests/luart/TestEngine.h"

using testengine::Button;
using testengine::GameObject;
using ::testing::HasSubstr;

namespace {

// Free functions bound into the GameObject class. The found pointer is static and owns nothing, so
// a test that sets it clears it again before its object dies; otherwise a later Find would return
// a dangling pointer.
struct Scene {
    static inline GameObject* found = nullptr;
    static GameObject* Find() { return found; }
    // A pointer parameter can take an absent object, which arrives as nullptr. HpOf takes a
    // reference, so there a destroyed object has to become a script error instead.
    static std::string NameOf(GameObject* go) { return go ? go->name : "<none>"; }
    static int HpOf(GameObject& go) { return go.hp; }
};

class WeakObjectTest : public LuaFixture {
protected:
    // Runs after the LuaFixture constructor, so lua already exists. Each base class is registered
    // before the class that names it, and Button sits in another module than its base.
    WeakObjectTest() {
        luart::Module(lua, "UnityEngine")
            .Class<testengine::Object>("Object")
            .Field("name", &testengine::Object::name)
            .End()
            .Class<GameObject>("GameObject")
            .Base<testengine::Object>()
            .Function("Damage", &GameObject::Damage)
            .Property("hp", &GameObject::GetHp)
            .Function("Find", &Scene::Find)
            .Function("NameOf", &Scene::NameOf)
            .Function("HpOf", &Scene::HpOf)
            .End();
        luart::Module(lua, "UnityEngine.UI")
            .Class<Button>("Button")
            .Base<GameObject>()
            .Function("Click", &Button::Click)
            .End();
    }
    // Lua gets only a handle; the object still belongs to the test's unique_ptr, which can destroy
    // it while the global remains.
    void Push(const char* global, GameObject* go) {
        lua.SetGlobal(global, luart::Value::Object(go));
    }
};

TEST_F(WeakObjectTest, LiveObjectsWorkThroughTheirId) {
    auto go = std::make_unique<GameObject>();
    go->name = "hero";
    Scene::found = go.get();
    // Each Find call pushes the same pointer again, yet both must give one userdata. The object
    // starts with 10 hp, so Damage(3) leaves 7.
    luart::Values r = Run(R"(
        local a, b = UnityEngine.GameObject.Find(), UnityEngine.GameObject.Find()
        a:Damage(3)
        a.name = "renamed"
        return a.hp, rawequal(a, b), a == b, IsNull(a), UnityEngine.GameObject.NameOf(a)
    )");
    EXPECT_EQ(r.at(0).AsNumber(), 7);
    EXPECT_TRUE(r.at(1).AsBool());  // the same userdata for the same id
    EXPECT_TRUE(r.at(2).AsBool());
    EXPECT_FALSE(r.at(3).AsBool());
    EXPECT_EQ(r.at(4).AsString(), "renamed");
    EXPECT_EQ(go->name, "renamed");
    Scene::found = nullptr;
}

TEST_F(WeakObjectTest, DestroyedObjectsAreScriptErrorsAndReadAsNull) {
    auto go = std::make_unique<GameObject>();
    Push("go", go.get());
    // A second reference taken while the object is alive, so that two handles to the same
    // destroyed object can be compared later.
    Run("other = go");
    // The destructor erases the id from the object table, so from here on resolving it gives
    // nullptr although both Lua globals still hold the handle.
    go.reset();
    // One call for each way to reach the object: method, property read, field write, field read
    // and reference argument.
    const char* calls[] = {"go:Damage(1)", "return go.hp", "go.name = 'x'", "return go.name",
                           "UnityEngine.GameObject.HpOf(go)"};
    for (const char* c : calls)
        EXPECT_THAT(ScriptErrorOf(c), HasSubstr("the object has been destroyed")) << c;
    luart::Values r = Run(R"(
        return IsNull(go), luart.isnull(nil), go == luart.null, go == other, tostring(go),
               UnityEngine.GameObject.NameOf(go), IsNull(UnityEngine)
    )");
    EXPECT_TRUE(r.at(0).AsBool());
    EXPECT_TRUE(r.at(1).AsBool());
    EXPECT_TRUE(r.at(2).AsBool());
    EXPECT_TRUE(r.at(3).AsBool());
    EXPECT_EQ(r.at(4).AsString(), "null");
    EXPECT_EQ(r.at(5).AsString(), "<none>");  // a destroyed argument passes as absent
    EXPECT_FALSE(r.at(6).AsBool());
    // The C++ side sees the same.
    EXPECT_TRUE(lua.IsNull(lua.GetGlobal("go")));
    EXPECT_TRUE(lua.IsNull(luart::Value()));
    EXPECT_EQ(lua.GetGlobal("go").AsObject()->As<GameObject>(), nullptr);
}

TEST_F(WeakObjectTest, DerivedObjectsKeepTheirClassAndPassAsBase) {
    auto button = std::make_unique<Button>();
    Scene::found = button.get();  // returned through a GameObject* result
    // Find is declared to return GameObject*, but Click exists only on Button, so the push must
    // pick the object's real class. Damage(4) takes hp from 10 to 6.
    luart::Values r = Run(R"(
        local b = UnityEngine.GameObject.Find()
        b:Click()
        b:Damage(4)
        return b.hp, UnityEngine.GameObject.HpOf(b), tostring(b):match("^UnityEngine.UI.Button") ~= nil
    )");
    EXPECT_EQ(r.at(0).AsNumber(), 6);
    EXPECT_EQ(r.at(1).AsNumber(), 6);
    EXPECT_TRUE(r.at(2).AsBool());
    EXPECT_EQ(button->clicks, 1);
    Scene::found = nullptr;
    // A handle value read back in C++ resolves through the id.
    Push("btn", button.get());
    EXPECT_EQ(lua.GetGlobal("btn").AsObject()->As<GameObject>(), button.get());
    EXPECT_EQ(lua.GetGlobal("btn").AsObject()->As<Button>(), button.get());
}

TEST_F(WeakObjectTest, ANewObjectNeverResolvesThroughAStaleId) {
    auto first = std::make_unique<GameObject>();
    Push("old", first.get());
    first.reset();
    // The allocator may place this object at the address just freed. Ids come from a rising
    // counter and are not handed out twice, so the old handle stays null even then.
    auto second = std::make_unique<GameObject>();
    Push("new", second.get());
    luart::Values r = Run("return IsNull(old), IsNull(new), old == new");
    EXPECT_TRUE(r.at(0).AsBool());
    EXPECT_FALSE(r.at(1).AsBool());
    EXPECT_FALSE(r.at(2).AsBool());
}

// More live objects than the identity cache has slots: objects whose slot is taken by another
// live userdata must still come back as the very same userdata, also after a collection freed
// some of the slots in between.
TEST_F(WeakObjectTest, IdentityHoldsForManyLiveObjects) {
    // With three times as many objects as slots, they cannot all have a slot to themselves, so the
    // path for an occupied slot is certain to run.
    constexpr int kCount = 3 * luart::kCacheSlots;
    static std::vector<std::unique_ptr<GameObject>> objects;
    for (int i = 0; i < kCount; ++i) objects.push_back(std::make_unique<GameObject>());
    // Lua counts from 1, so Nth(1) is objects[0]. The vector is static, which lets the lambda use
    // it without a capture.
    luart::Module(lua, "Test").Function("Nth", [](int i) -> GameObject* {
        return objects.at(static_cast<size_t>(i - 1)).get();
    });
    lua.SetGlobal("count", kCount);
    // The odd entries are dropped and the even ones must keep their identity. Collection runs
    // twice because a userdata with a finalizer is freed only in a cycle after the one that
    // finalized it. Index 7 is odd, so the hp read at the end goes through a handle pushed anew.
    luart::Values r = Run(R"(
        local n, seen = count, {}
        for i = 1, n do seen[i] = Test.Nth(i) end
        -- Drop every other userdata and collect, so that new pushes meet free and taken slots.
        for i = 1, n, 2 do seen[i] = false end
        collectgarbage() collectgarbage()
        for i = 1, n do
            local o = Test.Nth(i)
            if seen[i] then
                assert(rawequal(o, seen[i]), "second push of live object " .. i .. " differs")
            else
                seen[i] = o
            end
        end
        local keys, distinct = {}, 0
        for i = 1, n do
            assert(rawequal(Test.Nth(i), seen[i]), "third push of " .. i .. " differs")
            keys[seen[i]] = i
        end
        for _ in pairs(keys) do distinct = distinct + 1 end
        return distinct, seen[7].hp
    )");
    EXPECT_EQ(r.at(0).AsNumber(), kCount);  // all distinct, each usable as its own table key
    EXPECT_EQ(r.at(1).AsNumber(), 10);
    // Static storage outlives the test, so the objects are destroyed here by hand.
    objects.clear();
}

}  // namespace
