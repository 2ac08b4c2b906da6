/*
 * Turns script names into template instances. LoadPrefab either calls RunLoad on the spot or puts
 * a ticket into `_waitingLoads` for LoadPrefabTask, which calls RunLoad when its turn comes; both
 * routes carry one shared LoadJob through the bundle and asset callbacks to the delivery. Loads
 * and the unused-asset pass keep apart through `_loadingPrefabCount` and
 * `_isUnloadingUnusedAssets`: a guard object puts each back, so an exception or a dying task does
 * not leave it set. Preloading and unloading use the same name mapping but take no turn.
 */
#include "Tessera/assets/PrefabManager.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "Tessera/assets/AssetBundleManager.h"
#include "Tessera/assets/AssetNames.h"
#include "Tessera/foundation/AppConst.h"
#include "base/Text.h"
#include "engine/assets/Resources.h"
#include "engine/core/Debug.h"
#include "engine/scene/SceneLoader.h"

namespace Tessera {

using engine::Debug;

namespace {

using base::AsciiLower;
using assets::Slashes;

double Since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// `text` followed by the seconds with three decimals (as "{:.3f}" writes them).
void AppendSeconds(std::string& text, double seconds) {
    char digits[32];
    // 1.5 becomes "1.500". A number too long for the buffer makes to_chars report an error, and
    // then the empty range from `digits` to `digits` is appended, leaving `text` as it was.
    auto r = std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 3);
    text.append(digits, r.ec == std::errc() ? r.ptr : digits);
}

// Bounds the per-name mapping memo (names come from scripts).
constexpr std::size_t kMaxMapped = 1024;

// The loading count of one template load: taken when the load starts, given back once, when
// the load is over or when whatever carries it is dropped unanswered.
class LoadingHold {
public:
    LoadingHold(int& count, std::weak_ptr<bool> alive) : m_count(count), m_alive(std::move(alive)) {
        ++m_count;
    }
    ~LoadingHold() { Done(); }
    void Done() {
        if (m_done) return;
        m_done = true;
        // `m_count` refers into the manager, and a job held by a bundle callback can outlive it;
        // once `m_alive` has expired the integer is gone and is not touched.
        if (!m_alive.expired()) --m_count;
    }

private:
    int& m_count;
    std::weak_ptr<bool> m_alive;
    bool m_done = false;
};

// Keeps a standard exception thrown by the caller's callback from unwinding into the load, so the
// steps after the delivery still run.
void Deliver(const PrefabManager::PrefabCallback& cb, engine::GameObject* go) {
    if (!cb) return;
    try {
        cb(go);
    } catch (const std::exception& e) {
        Debug::LogError(std::string("exception ") + e.what());
    }
}

// Like Deliver, but it stops an exception of whatever type and logs nothing.
void DeliverBool(const std::function<void(bool)>& cb, bool found) {
    if (!cb) return;
    try {
        cb(found);
    } catch (...) {
    }
}

constexpr std::uint32_t kDontUnloadUnusedAsset = 32;

}  // namespace

// One load from the call to the delivery: the name, the callback, the loading count once
// taken, and one text buffer that every log line of the load is built in.
struct PrefabManager::LoadJob {
    std::string prefabName;
    PrefabCallback callback;
    // Stays empty while the job waits in line. If waiting jobs were counted too, Busy() would hold
    // for all of them and none could start.
    std::optional<LoadingHold> hold;
    std::string asset;
    Mapped spare;  // the mapping when the memo is full
    std::chrono::steady_clock::time_point started;
    std::string text;

    // The returned reference is to `text` itself, so it must be used before the next line is
    // built.
    const std::string& Line(std::string_view head, std::string_view tail) {
        text.assign(head);
        text.append(tail);
        return text;
    }
};

void PrefabManager::Awake() {
    Debug::Log("PrefabManager awake");
    if (InstanceSlot<PrefabManager>::Get()) Debug::LogError("PrefabManager must singleton class!");
    InstanceSlot<PrefabManager>::Set(this);
}

void PrefabManager::OnDestroy() {
    InstanceSlot<PrefabManager>::Release(this);
}

bool PrefabManager::CanLoadFromResource() const {
    return AppConst::IsDevelopmentMode();
}

bool PrefabManager::MapPrefabName(const std::string& prefabName, std::string& assetBundleName,
                                  std::string& assetName) {
    // Tested before lower-casing and anywhere in the name, so "dlc" has to be written in lower
    // case to count.
    const bool dlc = prefabName.find("dlc") != std::string::npos;
    std::string n;
    if (dlc) {
        std::string stripped = prefabName;
        // Searches again from the start after each removal, until no "dlc/" is left.
        for (std::size_t p; (p = stripped.find("dlc/")) != std::string::npos;) stripped.erase(p, 4);
        n = AsciiLower(stripped);
    } else {
        n = AsciiLower(prefabName);
    }
    // Positions are taken in the name being mapped, so that the asset is what follows its last
    // "/".
    const std::size_t slash = n.rfind('/');
    const bool folder = slash != std::string::npos && slash > 0;
    // No folder part: the name serves as both asset and bundle, so "Tip" gives asset "tip" in
    // "prefab/tip" plus the extension.
    if (!folder) {
        assetName = slash == 0 ? n.substr(1) : n;
        assetBundleName = dlc ? n + AppConst::ExtName : PrefabDirName + "/" + n + AppConst::ExtName;
        return dlc;
    }
    assetName = n.substr(slash + 1);
    // "UI/Lobby/MainPanel" gives asset "mainpanel" and folder "ui/lobby", hence bundle
    // "prefab/ui_lobby" plus the extension. A name containing "emoj" keeps its last piece in the
    // bundle name: "emoj/Smile" gives "prefab/emoj_smile".
    std::string d = n.find(EmojDirName) != std::string::npos ? n : n.substr(0, slash);
    if (dlc) {
        // Downloaded content is bundled one folder higher: "dlc/Shop/Gift/Box" is stripped to
        // "shop/gift/box", its folder "shop/gift" is cut to "shop", and the bundle is "dlc/shop"
        // plus the extension. A single folder is kept as it is.
        const std::size_t last = d.rfind('/');
        if (last != std::string::npos && last > 0) d = d.substr(0, last);
        assetBundleName = "dlc/" + Slashes(d) + AppConst::ExtName;
    } else {
        assetBundleName = PrefabDirName + "/" + Slashes(d) + AppConst::ExtName;
    }
    return dlc;
}

// Unlike the bundle mapping, this keeps case and slashes: "UI/Lobby/MainPanel" becomes
// "prefab/UI/Lobby/MainPanel".
std::string PrefabManager::ResourcePath(const std::string& prefabName) {
    if (prefabName.find("dlc") != std::string::npos) return prefabName;
    return PrefabDirName + "/" + prefabName;
}

// True while a bundle release pass, the unused-asset pass or another load is running. Loads that
// merely wait in line do not make it true.
bool PrefabManager::Busy() const {
    AssetBundleManager* abm = AssetBundleManager::Instance();
    return (abm && abm->IsReleaseeAssetBundle()) || _isUnloadingUnusedAssets ||
           _loadingPrefabCount > 0;
}

const PrefabManager::Mapped& PrefabManager::MapForLoad(const std::string& prefabName,
                                                       Mapped& spare) {
    auto it = _mapped.find(prefabName);
    if (it != _mapped.end()) return it->second;
    // Adding to an unordered_map does not move its elements, so references given out earlier
    // survive later inserts. With 1024 names remembered, a further one is mapped anew into the
    // job's own `spare` on each load.
    Mapped& m = _mapped.size() < kMaxMapped ? _mapped[prefabName] : spare;
    m.dlc = MapPrefabName(prefabName, m.bundle, m.asset);
    return m;
}

void PrefabManager::LoadPrefab(const std::string& prefabName, PrefabCallback callbackAction) {
    auto job = std::make_shared<LoadJob>();
    job->prefabName = prefabName;
    job->callback = std::move(callbackAction);
    // Room for the job's log lines without growing the buffer: an 18-character name reserves 96 +
    // 36 = 132. The name counts twice because one line holds both the asset and the bundle made
    // from it.
    job->text.reserve(96 + 2 * prefabName.size());
    Debug::Log(job->Line("try load prefab ", prefabName));
    // Nothing to wait for: the task's first step would run the whole load at once, so it is
    // run here without one. An inactive manager still goes through StartCoroutine (which
    // refuses the task with its error).
    if (_waitingLoads.empty() && !Busy() && gameObject() && gameObject()->activeInHierarchy()) {
        try {
            RunLoad(std::move(job));
        } catch (const std::exception& e) {
            Debug::LogException(e, this);  // as the task's step would have
        } catch (...) {
            Debug::LogError("frame-step task ended by an unknown exception", this);
        }
        return;
    }
    const std::uint64_t ticket = _nextTicket++;
    // Joins the line before the task starts, because the task's first step may run at once and
    // compares its ticket with the front of the line.
    _waitingLoads.push_back(ticket);
    StartCoroutine(LoadPrefabTask(std::move(job), ticket));
}

engine::Task PrefabManager::LoadPrefabTask(std::shared_ptr<LoadJob> job, std::uint64_t ticket) {
    // A task that dies while waiting gives up its place in the line.
    struct Place {
        PrefabManager* m;
        std::weak_ptr<bool> alive;
        std::uint64_t ticket;
        bool taken = false;
        // Erases by value, since a dying task can stand anywhere in the line; a ticket left behind
        // would block the loads after it.
        ~Place() {
            if (taken || alive.expired()) return;
            std::erase(m->_waitingLoads, ticket);
        }
    } place{this, _alive, ticket};
    // Polled every frame (not every fixed step): a time scale of 0 must not hold loads.
    while (Busy() || _waitingLoads.empty() || _waitingLoads.front() != ticket)
        co_await engine::NextFrame();
    // Nothing has been awaited since the loop saw this ticket at the front, so the front is still
    // this one. RunLoad raises the loading count before another task can look, which keeps loads
    // one at a time.
    _waitingLoads.pop_front();
    place.taken = true;

    RunLoad(std::move(job));
}

// Holds the turn from the first step to the answer. The callbacks below share `job`, so the name,
// text buffer and loading count live until the last of them is gone; if they are dropped
// unanswered, the hold's destructor gives the count back.
void PrefabManager::RunLoad(std::shared_ptr<LoadJob> job) {
    Debug::Log(job->Line("will load Prefab ", job->prefabName));
    // Built in place, never copied: a copy would lower the count a second time.
    job->hold.emplace(_loadingPrefabCount, _alive);

    if (CanLoadFromResource()) {
        engine::GameObject* instance = nullptr;
        try {
            auto* tpl = dynamic_cast<engine::ObjectTemplate*>(
                engine::Resources::Load(ResourcePath(job->prefabName), "ObjectTemplate"));
            if (tpl) instance = engine::Instantiate(tpl);
        } catch (const std::exception& e) {
            Debug::LogError(e.what());
        }
        // Given back before the callback runs, so that a callback which asks for another prefab
        // does not find the manager busy with this finished load. The other paths keep the same
        // order.
        job->hold->Done();
        Deliver(job->callback, instance);
        return;
    }

    const Mapped& mapped = MapForLoad(job->prefabName, job->spare);
    job->asset = mapped.asset;
    std::string& text = job->text;
    text.assign(mapped.dlc ? "load DLC prefab " : "load prefab ");
    text.append(mapped.asset);
    text.append(" in assetBundle ");
    text.append(mapped.bundle);
    Debug::Log(text);
    AssetBundleManager* abm = AssetBundleManager::Instance();
    if (!abm) {
        job->hold->Done();
        Deliver(job->callback, nullptr);
        return;
    }
    // A cached bundle answers at once, so the steps below may run inside this call, and LoadPrefab
    // may deliver before it returns.
    abm->GetAssetBundleComponentAsync(mapped.bundle, [job](AssetBundleManager::ComponentPtr c) {
        if (!c) {
            job->hold->Done();
            Deliver(job->callback, nullptr);
            return;
        }
        // Started once the bundle is there, so the logged time covers the asset load and not the
        // wait for the bundle.
        job->started = std::chrono::steady_clock::now();
        c->LoadAssets<engine::ObjectTemplate>(
            {job->asset}, [job](std::vector<engine::ObjectTemplate*> ts) {
                job->text.assign("load asset cost time is ");
                AppendSeconds(job->text, Since(job->started));
                Debug::Log(job->text);
                engine::GameObject* instance = nullptr;
                if (!ts.empty()) {
                    try {
                        auto t0 = std::chrono::steady_clock::now();
                        instance = engine::Instantiate(ts.front());
                        // The instance takes the lower-cased asset name: "UI/Lobby/MainPanel"
                        // yields an object called "mainpanel".
                        instance->set_name(job->asset);
                        job->text.assign("initial object cost time is ");
                        AppendSeconds(job->text, Since(t0));
                        Debug::Log(job->text);
                    } catch (const std::exception& e) {
                        Debug::LogError(std::string("exception ") + e.what());
                        instance = nullptr;
                    }
                }
                job->hold->Done();
                Deliver(job->callback, instance);
                // The lambda still owns the job after the delivery, so its buffer can be reused. A
                // load started from the callback has a job and buffer of its own.
                Debug::Log(job->Line("finish load prefab ", job->asset));
            });
    });
}

// Joins no line and leaves `_loadingPrefabCount` alone, so it can run beside a load. A missing
// template, a failed bundle and an exception while loading from resources all answer false.
void PrefabManager::PreloadPrefab(const std::string& prefabName,
                                  std::function<void(bool)> finishAction) {
    if (CanLoadFromResource()) {
        engine::Object* tpl = nullptr;
        try {
            tpl = engine::Resources::Load(ResourcePath(prefabName), "ObjectTemplate");
        } catch (const std::exception& e) {
            Debug::LogError(e.what());
        }
        // Or-ed in, so flags already set on the template are kept.
        if (tpl) tpl->hideFlags |= kDontUnloadUnusedAsset;
        DeliverBool(finishAction, tpl != nullptr);
        return;
    }
    std::string bundle, asset;
    MapPrefabName(prefabName, bundle, asset);
    Debug::Log(fmt::format(" preload prefab {0} in assetBundle {1}", asset, bundle));
    AssetBundleManager* abm = AssetBundleManager::Instance();
    if (!abm) {
        DeliverBool(finishAction, false);
        return;
    }
    abm->GetAssetBundleComponentAsync(
        bundle, [finishAction, asset](AssetBundleManager::ComponentPtr c) {
            if (!c) {
                DeliverBool(finishAction, false);
                return;
            }
            c->LoadAssets<engine::ObjectTemplate>(
                {asset}, [finishAction](std::vector<engine::ObjectTemplate*> ts) {
                    if (!ts.empty()) ts.front()->hideFlags |= kDontUnloadUnusedAsset;
                    DeliverBool(finishAction, !ts.empty());
                });
        });
}

void PrefabManager::UnloadPrefabAssetBundle(const std::string& prefabName) {
    // In this mode templates come from the built-in resources, so no bundle was taken that could
    // be released.
    if (CanLoadFromResource()) return;
    std::string bundle, asset;
    const bool dlc = MapPrefabName(prefabName, bundle, asset);
    // The format is picked while running, and fmt accepts such a string only through fmt::runtime.
    Debug::Log(fmt::format(fmt::runtime(dlc ? "unload DLC prefab {0} assetBundle {1}"
                                            : "unload prefab {0} assetBundle {1}"),
                           asset, bundle));
    // Dependencies are tried as well. The result is not needed: a bundle that others still hold
    // simply stays.
    if (AssetBundleManager* abm = AssetBundleManager::Instance())
        abm->TryReleaseAssetBundle(bundle, true);
}

void PrefabManager::UnloadUnusedAssets() {
    StartCoroutine(UnloadUnusedAssetsTask());
}

engine::Task PrefabManager::UnloadUnusedAssetsTask() {
    Debug::Log("will unloading unused Assets");
    for (;;) {
        AssetBundleManager* abm = AssetBundleManager::Instance();
        // Waits for running loads, not for those still in line; they start after the pass, since
        // Busy() holds them back once the flag is set.
        if (!(abm && abm->IsReleaseeAssetBundle()) && _loadingPrefabCount == 0) break;
        co_await engine::NextFrame();
    }
    Debug::Log("begin unloading unused Assets");
    // Clears the flag when the task ends or is torn down halfway; otherwise later loads would wait
    // forever. If the manager's members are already gone, it leaves them alone.
    struct Flag {
        PrefabManager* m;
        std::weak_ptr<bool> alive;
        ~Flag() {
            if (!alive.expired()) m->_isUnloadingUnusedAssets = false;
        }
    } flag{this, _alive};
    // Set with no await since the check above, so no load can begin in between on the main thread.
    _isUnloadingUnusedAssets = true;
    auto started = std::chrono::steady_clock::now();
    co_await engine::WaitFor(engine::Resources::UnloadUnusedAssets());
    Debug::Log("finish unloading unused Assets");
    Debug::Log(fmt::format("unload unused asset cost {0}", fmt::format("{:.3f}", Since(started))));
}

}  // namespace Tessera
