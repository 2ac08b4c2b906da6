// Util (Tessera/foundation/Util.h and, for the scene and UI members, Tessera/shell/UtilScene.h):
// the members that exist in this build. The clipboard and spine members join when the managers
// they forward to exist.
#include <cmath>
#include <stdexcept>

#include "Tessera/assets/AssetBundleManager.h"
#include "Tessera/assets/PrefabManager.h"
#include "Tessera/foundation/Util.h"
#include "Tessera/shell/Logo.h"
#include "Tessera/shell/UtilScene.h"
#include "engine/core/GameObject.h"
#include "engine/ui/UI.h"
#include "scripting/bind/Groups.h"
#include "scripting/host/LuaManager.h"

namespace Tessera::bind {

namespace {
// A script value as the conversions take it.
Boxed ToBoxed(const luart::Value& v) {
    using T = luart::Value::Type;
    // Maps the script type onto the Boxed alternatives for Int, Long and Float. Integer and Number
    // stay apart, so an integer such as 7 is not first turned into a floating-point value.
    switch (v.GetType()) {
        case T::Nil:
            return std::monostate{};
        case T::Boolean:
            return v.AsBool();
        case T::Number:
            return v.AsNumber();
        case T::Integer:
            return v.AsInteger();
        case T::String:
        case T::Bytes:
            return v.AsString();
        // Tables, functions and other types end in an exception instead of a default value. Nil
        // does not: it is passed on as monostate, and the conversion decides what it means.
        default:
            throw std::invalid_argument("expected nil, a boolean, a number or a string");
    }
}
// True when d is whole and small enough to cast to int. 10.0 passes and 2.5 fails the floor test;
// 3000000000.0 is whole but fails the range test, which must come before the cast because
// converting an out-of-range double to int is undefined. NaN fails the first test and infinity the
// second. The bound is strict on both sides, so -2147483648.0 is rejected as well.
bool Integral(double d) {
    return std::floor(d) == d && std::abs(d) < 2147483648.0;
}

// The members that reach other subsystems: each does nothing while its manager is missing.
void ShowLogo(bool show, const std::string* state) {
    // A null state is allowed: the ShowLogo binding passes nullptr. The ShowLogoWidthState binding
    // passes the address of its own argument, which lives only until the call returns.
    if (LogoStay* logo = LogoStay::Instance()) logo->ShowLogoWidthState(show, state);
}
void CollectScriptGarbage() {
    if (LuaManager* lua = LuaManager::Instance()) lua->LuaGC();
}
// The reloads unload the script host's bundles first.
void ReloadAssetBundles(bool blocking) {
    // Runs before the bundle manager is looked up, so the script bundles are unloaded even if
    // there is no bundle manager and the function then returns early.
    if (LuaManager* lua = LuaManager::Instance()) lua->UnloadLuaBundles();
    AssetBundleManager* abm = AssetBundleManager::Instance();
    if (!abm) return;
    // Scripts choose the variant by name: ReloadAssetBundleSync passes true and ReloadAssetBundle
    // passes false.
    if (blocking)
        abm->CleanAndReloadSync();
    else
        abm->CleanAndReload();
}
// The done callback may be empty. It takes no arguments, so the wrapper drops the component
// pointer that the bundle manager supplies.
void PreLoadOneAssetBundle(const std::string& name, std::function<void()> done) {
    AssetBundleManager* abm = AssetBundleManager::Instance();
    // Without a manager the request is dropped and done is not called.
    if (!abm) return;
    // The test on done is completed before the branch that moves from it. An empty done yields an
    // empty Callback, not a wrapper that would throw bad_function_call when run.
    abm->GetAssetBundleComponentAsync(
        name, done ? AssetBundleManager::Callback(
                         [done = std::move(done)](AssetBundleManager::ComponentPtr) { done(); })
                   : AssetBundleManager::Callback());
}
}  // namespace

// Puts Util's members in one script class. Child and Peer are each registered twice, once for
// GameObject and once for Transform, so the argument type picks the overload. Optional parameters
// mark the arguments a script may leave out or pass as nil.
void BindFoundation(luart::State& state) {
    using engine::GameObject;
    using engine::Transform;
    luart::Module(state, "Tessera")
        .Class<Util>("Util")
        .StaticProperty("DataPath", [] { return Util::DataPath(); })
        .StaticProperty("AssetsPath", [] { return Util::AssetsPath(); })
        .StaticProperty("AssetsDLC", [] { return Util::AssetsDLC(); })
        .StaticProperty("NetAvailable", [] { return Util::NetAvailable(); })
        .StaticProperty("IsWifi", [] { return Util::IsWifi(); })
        .Function("Int", [](luart::Value v) { return Util::Int(ToBoxed(v)); })
        .Function("Long", [](luart::Value v) { return Util::Long(ToBoxed(v)); })
        .Function("Float", [](luart::Value v) { return Util::Float(ToBoxed(v)); })
        // A Lua number does not say int or float: whole bounds pick the integer range [min, max).
        .Function("Random",
                  [](double min, double max) -> double {
                      // Both bounds must be whole: Random(1, 5) and Random(1.0, 5.0) take the int
                      // overload, and the result is widened to double by the return type.
                      if (Integral(min) && Integral(max))
                          return Util::Random(static_cast<int>(min), static_cast<int>(max));
                      // Reached when either bound has a fraction, as in Random(0, 0.5), or when a
                      // whole bound is too large for Integral, as in Random(0, 3000000000). The
                      // bounds are narrowed to float, so large values lose precision.
                      return Util::Random(static_cast<float>(min), static_cast<float>(max));
                  })
        .Function("Uid", [](std::string s) { return Util::Uid(s); })
        .Function("GetTime", [] { return Util::GetTime(); })
        .Function("Child",
                  [](GameObject* go, std::string sub) { return UtilScene::Child(go, sub); })
        .Function("Child", [](Transform* go, std::string sub) { return UtilScene::Child(go, sub); })
        .Function("Peer", [](GameObject* go, std::string sub) { return UtilScene::Peer(go, sub); })
        .Function("Peer", [](Transform* go, std::string sub) { return UtilScene::Peer(go, sub); })
        .Function("md5", [](std::string s) { return Util::md5(s); })
        .Function("md5file", [](std::string f) { return Util::md5file(f); })
        .Function("ClearChild", [](Transform* t) { UtilScene::ClearChild(t); })
        .Function("ClearMemory",
                  [] {
                      Util::ClearMemory();
                      // Comes after Util::ClearMemory and does nothing if there is no script host.
                      CollectScriptGarbage();
                  })
        // The prefab manager's unused-asset task (it waits for loads and releases under way),
        // then the script collection.
        .Function("CollectMemory",
                  [] {
                      // The condition covers only the unload; the script collection below runs
                      // whether or not a prefab manager exists.
                      if (PrefabManager* prefabs = PrefabManager::Instance())
                          prefabs->UnloadUnusedAssets();
                      CollectScriptGarbage();
                  })
        .Function("SetAssetsPath",
                  [](std::optional<std::string> p) { Util::SetAssetsPath(std::move(p)); })
        .Function("GetRelativePath", [] { return Util::GetRelativePath(); })
        .Function("GetFileText", [](std::string p) { return Util::GetFileText(p); })
        .Function("AppContentPath", [] { return Util::AppContentPath(); })
        .Function("LogLua", [](int flag, std::string s) { Util::LogLua(flag, s); })
        .Function("CheckRuntimeFile", [] { return Util::CheckRuntimeFile(); })
        .Function("SetSortOrder",
                  [](GameObject* go, int order) { UtilScene::SetSortOrder(go, order); })
        .Function("MoveSortOrder", [](GameObject* go) { UtilScene::MoveSortOrder(go); })
        .Function("CallMethod",
                  [](std::string module, std::string func, std::optional<luart::Values> args) {
                      // LuaManager.CallFunction(module + "." + func, args); nothing without a host.
                      LuaManager* lua = LuaManager::Instance();
                      // The empty optional is spelled out because the lambda deduces its return
                      // type, so both return statements must have exactly the same type.
                      if (!lua) return std::optional<luart::Values>{};
                      // The two names are joined with a dot: "Shop" and "Open" call "Shop.Open".
                      // Missing args become an empty list.
                      return lua->CallFunction(module + "." + func, args.value_or(luart::Values{}));
                  })
        .Function("CheckEnvironment", [] { return Util::CheckEnvironment(); })
        .Function("ReloadAssetBundle", [] { ReloadAssetBundles(false); })
        .Function("ReloadAssetBundleSync", [] { ReloadAssetBundles(true); })
        .Function("SetUnReleaseAssetBundles",
                  [](std::vector<std::string> names) {
                      // With no manager the names are discarded; they are not kept for one created
                      // later.
                      if (AssetBundleManager* abm = AssetBundleManager::Instance())
                          abm->SetUnReleaseAssetBundles(names);
                  })
        .Function("PreLoadOneAssetBundle",
                  [](std::string name, std::optional<luart::FunctionRef> f) {
                      // Stays empty when the script gives no function, and PreLoadOneAssetBundle
                      // then registers no completion callback.
                      std::function<void()> done;
                      if (f && !f->IsNone())
                          done = [f = *f] {
                              // The callback runs when the bundle request completes, outside the
                              // script call that made it, so errors are logged here instead of
                              // reaching the bundle manager.
                              try {
                                  f();
                              } catch (const luart::ScriptError& e) {
                                  LuaManager::LogScriptError(e);
                              }
                          };
                      PreLoadOneAssetBundle(name, std::move(done));
                  })
        .Function("PreLoadAssetBundles",
                  [](std::vector<std::string> names) {
                      // Each name is a separate request with nullptr as its callback, so scripts
                      // get no completion signal from this form.
                      for (const std::string& name : names) PreLoadOneAssetBundle(name, nullptr);
                  })
        .Function("TryReleaseAssetBundle",
                  [](std::string name) {
                      AssetBundleManager* abm = AssetBundleManager::Instance();
                      // Without a manager the && stops early and the script receives false.
                      return abm && abm->TryReleaseAssetBundle(name, true);
                  })
        .Function("FileExists", [](std::optional<std::string> p) { return Util::FileExists(p); })
        .Function("DeleteFile", [](std::optional<std::string> p) { return Util::DeleteFile(p); })
        .Function("CreateDir", [](std::optional<std::string> p) { return Util::CreateDir(p); })
        .Function("CleanDir", [](std::optional<std::string> p) { return Util::CleanDir(p); })
        .Function("DirectoryExists",
                  [](std::optional<std::string> p) { return Util::DirectoryExists(p); })
        .Function("ShowLogo", [](bool shown) { ShowLogo(shown, nullptr); })
        .Function(
            "ShowLogoWidthState",
            [](bool show, std::optional<std::string> s) { ShowLogo(show, s ? &*s : nullptr); })
        .Function("UnzipBytes", [](std::vector<std::uint8_t> b) { return Util::UnzipBytes(b); })
        .Function("AddDropDownOption",
                  [](engine::Dropdown* d, std::string s) { UtilScene::AddDropDownOption(d, s); })
        .Function("CleanDropDownOptions",
                  [](engine::Dropdown* d) { UtilScene::CleanDropDownOptions(d); })
        .Function("GenerateDeviceUniqueIdentifier",
                  [](std::optional<bool> old) {
                      // Calling it with no argument or with nil is the same as passing false.
                      return Util::GenerateDeviceUniqueIdentifier(old.value_or(false));
                  })
        .Function("IOSShare", [](std::string text, std::string url) { Util::IOSShare(text, url); })
        .Function("IOSShareImage",
                  [](std::string title, std::vector<std::uint8_t> data) {
                      Util::IOSShareImage(title, data);
                  })
        .Function("GetAppVersion", [] { return Util::GetAppVersion(); })
        // Fills the script's own table (entries 1..4) and returns it.
        .Function("GetWorldCorners",
                  [](engine::RectTransform* rt, std::optional<luart::TableRef> pos) {
                      // With no transform, pos is returned untouched, whether it is a table or
                      // absent. With a transform but no table there is nowhere to write the
                      // corners, so the call throws.
                      if (!rt || !pos || pos->IsNone()) {
                          if (rt)
                              throw std::invalid_argument("GetWorldCorners: pos is not a table");
                          return pos;
                      }
                      // The corners are collected in C++ first, and the script table is touched
                      // only after GetWorldCorners has returned.
                      std::array<engine::Vector3, 4> corners{};
                      UtilScene::GetWorldCorners(rt, corners);
                      lua_State* L = pos->L();
                      luart::Core& core = *pos->GetCore();
                      // Remembers the stack height so that the table pushed next can be removed at
                      // the end without counting pushes and pops.
                      const int top = lua_gettop(L);
                      // Puts the table on the stack, where it stays beneath each corner during the
                      // loop.
                      pos->Push(L);
                      for (int i = 0; i < 4; ++i) {
                          luart::Stack<engine::Vector3>::Push(L, core, corners[i]);
                          // The corner is on top and the table just below it, hence -2. The call
                          // stores the corner and pops it, so the table is back on top for the
                          // next round. Index 0 goes to entry 1 and index 3 to entry 4, as Lua
                          // arrays start at 1. Being a raw write, it bypasses any __newindex
                          // metamethod.
                          lua_rawseti(L, -2, i + 1);
                      }
                      lua_settop(L, top);
                      // Hands back the same table the script passed in, so its other entries are
                      // kept.
                      return pos;
                  })
        .Function("GetIosValueInInfoPlist",
                  [](std::string key) { return Util::GetIosValueInInfoPlist(key); })
        .Function("IOSClearNotifiy", [] { Util::IOSClearNotifiy(); })
        .Function("IosOpenVideoSlots", [](std::string url) { return Util::IosOpenVideoSlots(url); })
        .Function("SetDragThreshold", [](int v) { UtilScene::SetDragThreshold(v); })
        .Function("DownFileByURL",
                  [](std::optional<std::string> url, Util::DownloadCallback cb) {
                      // The callback is moved because the lambda owns it and does not use it
                      // again.
                      Util::DownFileByURL(url, std::move(cb));
                  })
        .Function("CreateNewGUID", [] { return Util::CreateNewGUID(); })
        .Function("SandToDLC", [](std::string url,
                                  Util::DlcCallback cb) { Util::SandToDLC(url, std::move(cb)); })
        // The task cannot be handed to a script: it starts on the same host as SandToDLC.
        .Function("SendToDLC", [](std::string url,
                                  Util::DlcCallback cb) { Util::SandToDLC(url, std::move(cb)); })
        .Function("SetApkInstallTime", [] { Util::SetApkInstallTime(); })
        .Function("GetApkInstallTime", [] { return Util::GetApkInstallTime(); })
        .End();
}

}  // namespace Tessera::bind
