// Engine objects, scene objects and components, transforms, time, screen, application, stored
// settings and the log. Every engine object crosses as a weak handle (EngineObjects.h).
#include <stdexcept>

#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"
#include "engine/io/PlayerPrefs.h"
#include "engine/platform/Application.h"
#include "engine/platform/Screen.h"
#include "engine/scene/FieldRegistry.h"
#include "engine/scene/SceneLoader.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

using namespace engine;

namespace {
// Gives the bindings the running player as a reference. The null case is handled here once, so a
// binding that needs the player can use the result without a test of its own. In this chain
// DontDestroyOnLoad is the one that calls it.
Player& CurrentPlayer() {
    // Asked for anew on each call and not kept in a static, so a player that starts, stops or is
    // replaced between two script calls is noticed.
    Player* p = Player::Current();
    // Without a player there is nothing a reference could bind to, so the call ends in an
    // exception instead of returning.
    if (!p) throw std::runtime_error("no player is running");
    return *p;
}
}  // namespace

// Registers the classes and enums in one chained expression. Engine calls that fit as they are get
// bound by member pointer; a lambda stands in where arguments need defaults, a result needs
// converting or null needs handling. Optional script arguments arrive as std::optional and get
// their default here, so Destroy(o) becomes Object::Destroy(o, 0.0f) while Destroy(o, 2) passes
// 2.0f. GetInstanceID is widened to double before it is handed to the script side.
void BindEngineCore(luart::State& state) {
    // Order matters when adding to this chain. A member belongs to the class opened last, so it
    // has to stand before that class's End. Each Base names a class bound further up: Object comes
    // before GameObject and Component, Component before Behaviour and Transform, Transform before
    // RectTransform. A property given one accessor has no setter to call: position is bound for
    // reading while localPosition takes a value, and activeSelf is changed through SetActive.
    // Time, Screen and Application values are bound as getters, not as numbers taken at
    // registration.
    luart::Module(state, "Engine")
        .Class<Object>("Object")
        .Property(
            "name", [](const Object& o) { return o.name(); },
            [](Object& o, std::string n) { o.set_name(std::move(n)); })
        .Function("GetInstanceID",
                  [](const Object& o) { return static_cast<double>(o.GetInstanceID()); })
        .Function(
            "Destroy",
            [](Object* o, std::optional<float> delay) { Object::Destroy(o, delay.value_or(0.0f)); })
        .Function("DestroyImmediate", [](Object* o) { Object::DestroyImmediate(o); })
        .Function("DontDestroyOnLoad",
                  [](GameObject* go) {
                      // Null is tested before the player is asked for, so a null object is ignored
                      // quietly even when no player is running. A real object with no player
                      // raises the error from CurrentPlayer.
                      if (go) CurrentPlayer().DontDestroyOnLoad(go);
                  })
        .Function("Instantiate",
                  [](ObjectTemplate& original, Transform* parent) {
                      // Two overloads share the script name Instantiate, and the type of the first
                      // argument tells them apart: this one builds from a stored template. The
                      // original is taken by reference and the parent by pointer, so only the
                      // parent can reach the engine call as null.
                      return engine::Instantiate(&original, parent);
                  })
        .Function("Instantiate",
                  [](GameObject& original, Transform* parent) {
                      // Same call for an original that is itself a GameObject. Both overloads take
                      // their arguments in the same order, so a script can swap a template for an
                      // object without changing the rest of the call.
                      return engine::Instantiate(&original, parent);
                  })
        .ToString()
        .End()
        .Class<GameObject>("GameObject")
        .Base<Object>()
        .Function("New",
                  [](std::optional<std::string> name) {
                      // The default applies only when the argument is absent. An empty string
                      // counts as present and is passed on as the name.
                      return GameObject::Create(name.value_or("New Game Object"));
                  })
        .Function("Find", [](std::string name) { return GameObject::Find(name); })
        .Property("activeSelf", &GameObject::activeSelf)
        .Property("activeInHierarchy", &GameObject::activeInHierarchy)
        .Property("transform", [](const GameObject& g) { return g.transform(); })
        .Field("tag", &GameObject::tag)
        .Field("layer", &GameObject::layer)
        .Function("SetActive", &GameObject::SetActive)
        .Function("GetComponent", &GameObject::GetComponentByTypeName)
        // By the type name scenes use; the component wakes at once on an active object.
        .Method("AddComponent",
                [](GameObject& g, std::string type) -> Component* {
                    // The lookup yields a pointer to the registry's description of the type, not a
                    // component. Nothing has been created or attached yet at this point.
                    const ComponentType* t = ComponentRegistry::Get().Find(type);
                    // The pointer is tested first because the second test reads through it. A type
                    // that is registered but has no create function is treated like an unknown
                    // name and gives the same message. Throwing here, ahead of AddComponent,
                    // leaves the object as it was.
                    if (!t || !t->create)
                        throw std::runtime_error("no component type named " + type);
                    // The factory runs first and its result goes straight to the object. The
                    // lambda's declared return type makes the script binding see a Component
                    // pointer whatever concrete type was created.
                    return g.AddComponent(t->create());
                })
        .End()
        .Class<Component>("Component")
        .Base<Object>()
        .Property("gameObject", [](const Component& c) { return c.gameObject(); })
        .Property("transform", [](const Component& c) { return c.transform(); })
        .Method("GetComponent",
                [](const Component& c, std::string type) {
                    // The search goes through the owning object, so it covers the components
                    // beside this one too. Asking a component or its gameObject for the same type
                    // name runs the same lookup.
                    return c.gameObject()->GetComponentByTypeName(type);
                })
        .End()
        .Class<Behaviour>("Behaviour")
        .Base<Component>()
        .Property("enabled", &Behaviour::enabled, &Behaviour::set_enabled)
        .Property("isActiveAndEnabled", &Behaviour::isActiveAndEnabled)
        .End()
        .Class<Transform>("Transform")
        .Base<Component>()
        .Property("parent", [](const Transform& t) { return t.parent(); })
        .Property("root", &Transform::root)
        .Property("childCount", &Transform::childCount)
        .Property("position", &Transform::position)
        .Property("localPosition", [](const Transform& t) { return t.localPosition(); },
                  [](Transform& t, Vector3 v) { t.SetLocalPosition(v); })
        .Property("localRotation", [](const Transform& t) { return t.localRotation(); },
                  [](Transform& t, Quaternion v) { t.SetLocalRotation(v); })
        .Property("localScale", [](const Transform& t) { return t.localScale(); },
                  [](Transform& t, Vector3 v) { t.SetLocalScale(v); })
        .Function("GetChild", &Transform::GetChild)
        .Function("Find", &Transform::Find)
        .Method("SetParent",
                [](Transform& t, Transform* p, std::optional<bool> stays) {
                    // Leaving out the flag means true, so SetParent(p) and SetParent(p, true) are
                    // the same call, and false has to be passed explicitly. The parent pointer is
                    // handed on unchanged, null included.
                    t.SetParent(p, stays.value_or(true));
                })
        .Function("GetSiblingIndex", &Transform::GetSiblingIndex)
        .Function("SetSiblingIndex", &Transform::SetSiblingIndex)
        .Function("SetAsFirstSibling", &Transform::SetAsFirstSibling)
        .Function("SetAsLastSibling", &Transform::SetAsLastSibling)
        .Method("IsChildOf",
                [](const Transform& t, Transform* other) { return t.IsChildOf(other); })
        .End()
        .Class<RectTransform>("RectTransform")
        .Base<Transform>()
        .Property("anchorMin", [](const RectTransform& r) { return r.anchorMin(); },
                  [](RectTransform& r, Vector2 v) { r.SetAnchorMin(v); })
        .Property("anchorMax", [](const RectTransform& r) { return r.anchorMax(); },
                  [](RectTransform& r, Vector2 v) { r.SetAnchorMax(v); })
        .Property("anchoredPosition", [](const RectTransform& r) { return r.anchoredPosition(); },
                  [](RectTransform& r, Vector2 v) { r.SetAnchoredPosition(v); })
        .Property("sizeDelta", [](const RectTransform& r) { return r.sizeDelta(); },
                  [](RectTransform& r, Vector2 v) { r.SetSizeDelta(v); })
        .Property("pivot", [](const RectTransform& r) { return r.pivot(); },
                  [](RectTransform& r, Vector2 v) { r.SetPivot(v); })
        .Property("rect", &RectTransform::rect)
        .Method("GetWorldCorners",
                [](const RectTransform& rt) {
                    // The engine call writes its corners into a caller's array, so the space is
                    // set aside here. The size has to agree with the count used in the copy below.
                    Vector3 c[4];
                    // Fills the array in the engine's own corner order, which the script then sees
                    // unchanged.
                    rt.GetWorldCorners(c);
                    // The array ends with this call, so its elements are copied into a vector that
                    // owns them. The range runs from c up to but not including c + 4, which takes
                    // elements 0 to 3. Changing the returned corners does not move the rect.
                    return std::vector<Vector3>(c, c + 4);
                })
        .End()
        .Class<Time>("Time")
        .StaticProperty("time", [] { return Time::time(); })
        .StaticProperty("deltaTime", [] { return Time::deltaTime(); })
        .StaticProperty("unscaledTime", [] { return Time::unscaledTime(); })
        .StaticProperty("unscaledDeltaTime", [] { return Time::unscaledDeltaTime(); })
        .StaticProperty("realtimeSinceStartup", [] { return Time::realtimeSinceStartup(); })
        .StaticProperty("frameCount", [] { return Time::frameCount(); })
        .StaticProperty(
            "timeScale", [] { return Time::timeScale(); }, [](float s) { Time::setTimeScale(s); })
        .StaticProperty(
            "fixedDeltaTime", [] { return Time::fixedDeltaTime(); },
            [](float s) { Time::setFixedDeltaTime(s); })
        .End()
        .Enum<RuntimePlatform>("RuntimePlatform",
                               {{"Android", RuntimePlatform::Android},
                                {"IPhonePlayer", RuntimePlatform::IPhonePlayer},
                                {"LinuxPlayer", RuntimePlatform::LinuxPlayer},
                                {"WindowsEditor", RuntimePlatform::WindowsEditor},
                                {"OSXEditor", RuntimePlatform::OSXEditor}})
        .Enum<NetworkReachability>(
            "NetworkReachability",
            {{"NotReachable", NetworkReachability::NotReachable},
             {"ReachableViaCarrierDataNetwork",
              NetworkReachability::ReachableViaCarrierDataNetwork},
             {"ReachableViaLocalAreaNetwork", NetworkReachability::ReachableViaLocalAreaNetwork}})
        .Class<Application>("Application")
        .StaticProperty("platform", [] { return Application::platform(); })
        .StaticProperty("version", [] { return Application::version(); })
        .StaticProperty("identifier", [] { return Application::identifier(); })
        .StaticProperty("persistentDataPath", [] { return Application::persistentDataPath(); })
        .StaticProperty("dataPath", [] { return Application::dataPath(); })
        .StaticProperty("streamingAssetsPath", [] { return Application::streamingAssetsPath(); })
        .StaticProperty("temporaryCachePath", [] { return Application::temporaryCachePath(); })
        .StaticProperty("isEditor", [] { return Application::isEditor(); })
        .StaticProperty("isMobilePlatform", [] { return Application::isMobilePlatform(); })
        .StaticProperty("internetReachability", [] { return Application::internetReachability(); })
        .StaticProperty(
            "targetFrameRate", [] { return Application::targetFrameRate(); },
            [](int f) { Application::setTargetFrameRate(f); })
        .Function("Quit", [] { Application::Quit(); })
        .End()
        .Class<Screen>("Screen")
        .StaticProperty("width", [] { return Screen::width(); })
        .StaticProperty("height", [] { return Screen::height(); })
        .StaticProperty("dpi", [] { return Screen::dpi(); })
        .StaticProperty("fullScreen", [] { return Screen::fullScreen(); })
        .StaticProperty("safeArea", [] { return Screen::safeArea(); })
        .StaticProperty(
            "sleepTimeout", [] { return Screen::sleepTimeout(); },
            [](int v) { Screen::setSleepTimeout(v); })
        .Function("SetResolution",
                  [](int w, int h, bool full) { Screen::SetResolution(w, h, full); })
        .End()
        .Class<PlayerPrefs>("PlayerPrefs")
        .Function("GetString",
                  [](std::string k, std::optional<std::string> d) {
                      // The optional covers a missing argument, not a missing key: whether the key
                      // exists is left to PlayerPrefs, which gets a fallback in either case.
                      return PlayerPrefs::GetString(k, d.value_or(""));
                  })
        .Function("SetString", [](std::string k, std::string v) { PlayerPrefs::SetString(k, v); })
        .Function("GetInt",
                  [](std::string k, std::optional<int> d) {
                      // GetInt("score") asks the store with fallback 0, and GetInt("score", 5)
                      // with 5. A script that must tell a stored 0 from an absent key should ask
                      // HasKey.
                      return PlayerPrefs::GetInt(k, d.value_or(0));
                  })
        .Function("SetInt", [](std::string k, int v) { PlayerPrefs::SetInt(k, v); })
        .Function("GetFloat",
                  [](std::string k, std::optional<float> d) {
                      // Follows the same rule as GetInt, with the fallback kept as a float
                      // throughout.
                      return PlayerPrefs::GetFloat(k, d.value_or(0.0f));
                  })
        .Function("SetFloat", [](std::string k, float v) { PlayerPrefs::SetFloat(k, v); })
        .Function("HasKey", [](std::string k) { return PlayerPrefs::HasKey(k); })
        .Function("DeleteKey", [](std::string k) { PlayerPrefs::DeleteKey(k); })
        .Function("DeleteAll", [] { PlayerPrefs::DeleteAll(); })
        .Function("Save", [] { PlayerPrefs::Save(); })
        .End()
        .Class<Debug>("Debug")
        .Function("Log", [](std::string m) { Debug::Log(m); })
        .Function("LogWarning", [](std::string m) { Debug::LogWarning(m); })
        .Function("LogError", [](std::string m) { Debug::LogError(m); })
        .End();
}

}  // namespace Tessera::bind
