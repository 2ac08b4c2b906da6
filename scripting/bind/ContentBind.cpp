// Content delivery (downloader, installer, thread events) and the timers.
#include "Tessera/content/HTTPDownloader.h"
#include "Tessera/content/PackageInstaller.h"
#include "Tessera/content/ThreadManager.h"
#include "Tessera/foundation/TimerManager.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

namespace {

// Script handlers get (event, name, value) for progress and success notices that carry a
// number, (event, name, text) for failures, and (event, name) for a download's success.
DownloadHandler ToDownloadHandler(std::optional<luart::FunctionRef> fn) {
    // Covers both a missing argument and a reference that holds no function. Either gives an empty
    // handler, where a wrapper would end up calling nothing.
    if (!fn || !*fn) return {};
    // The reference is moved into the closure, so the script function stays referenced for as long
    // as the handler or a copy of it exists.
    return [f = std::move(*fn)](const DownloadNotice& n) {
        // The event crosses to the script as its integer value.
        const int ev = static_cast<int>(n.downloadEvent);
        // There is no default case: a notice whose event is none of these three calls nothing.
        switch (n.downloadEvent) {
            case DownloadEvent::DownloadSuccess:
                f(ev, n.dlcName);
                break;
            case DownloadEvent::DownloadFailure:
                f(ev, n.dlcName, n.errorMsg);
                break;
            case DownloadEvent::DownloadProgress:
                f(ev, n.dlcName, n.value);
                break;
        }
    };
}

InstallHandler ToInstallHandler(std::optional<luart::FunctionRef> fn) {
    if (!fn || !*fn) return {};
    return [f = std::move(*fn)](const InstallNotice& n) {
        const int ev = static_cast<int>(n.installEvent);
        if (n.installEvent == InstallEvent::InstallFailure)
            f(ev, n.dlcName, n.errorMsg);
        else
            f(ev, n.dlcName, n.value);
    };
}

// Turns the alternative held by the variant into a script value. A variant holds one alternative
// at a time, so the order of the tests does not matter. One that is not tested for gives an empty
// Value.
luart::Value FromBoxed(const Boxed& b) {
    if (auto* s = std::get_if<std::string>(&b)) return luart::Value(*s);
    if (auto* d = std::get_if<double>(&b)) return luart::Value(*d);
    // Integers are handed over as double, which is exact up to 2^53 in magnitude.
    if (auto* i = std::get_if<std::int64_t>(&b)) return luart::Value(static_cast<double>(*i));
    if (auto* f = std::get_if<bool>(&b)) return luart::Value(*f);
    return luart::Value();
}

}  // namespace

// Covers two flows: downloads and installs, whose notices reach a script through the handlers
// built above, and thread events and timers, whose objects scripts create and pass to their
// managers. Handlers are converted at the call that takes them, and this code keeps none of them.
void BindContent(luart::State& state) {
    // TimerInfo's script field "delete" maps to delete_, since delete is a keyword in C++. Its
    // target and NotiData's evParam have getters only, so scripts cannot assign them through these
    // properties.
    luart::Module(state, "Tessera")
        .Enum<DownloadEvent>("DownloadEvent",
                             {{"DownloadSuccess", DownloadEvent::DownloadSuccess},
                              {"DownloadFailure", DownloadEvent::DownloadFailure},
                              {"DownloadProgress", DownloadEvent::DownloadProgress}})
        .Enum<InstallEvent>("InstallEvent", {{"InstallSuccess", InstallEvent::InstallSuccess},
                                             {"InstallFailure", InstallEvent::InstallFailure},
                                             {"InstallProgress", InstallEvent::InstallProgress}})
        .Class<HTTPDownloader>("HTTPDownloader")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .Function("Create", [] { return HTTPDownloader::Create(); })
        .Function("CreateSingleton", [] { return HTTPDownloader::CreateSingleton(); })
        .Function("DownloadPathToDlcName",
                  [](std::string path) { return HTTPDownloader::DownloadPathToDlcName(path); })
        .Method("DownloadAsync",
                [](HTTPDownloader& d, std::optional<std::string> url,
                   std::optional<std::string> path, std::optional<luart::FunctionRef> handler) {
                    // A missing url or path becomes an empty string and the call still goes ahead,
                    // so it is the downloader that decides what happens with an empty one.
                    d.DownloadAsync(url.value_or(""), path.value_or(""),
                                    ToDownloadHandler(std::move(handler)));
                })
        .Function("IsInDownloading", &HTTPDownloader::IsInDownloading)
        .Function("CancelByDlcName", &HTTPDownloader::CancelByDlcName)
        .Function("CancelAll", &HTTPDownloader::CancelAll)
        .Function("Dump", &HTTPDownloader::Dump)
        .End()
        .Class<PackageInstaller>("PackageInstaller")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .Function("Create", [] { return PackageInstaller::Create(); })
        .Function("CreateSingleton", [] { return PackageInstaller::CreateSingleton(); })
        .Function("GetClock", [] { return PackageInstaller::GetClock(); })
        .Function("SetDownloadInterval", &PackageInstaller::SetDownloadInterval)
        .Method("RegisterScriptHandler",
                [](PackageInstaller& p, std::optional<luart::FunctionRef> handler) {
                    // Called without a function, this hands the installer an empty handler.
                    p.RegisterScriptHandler(ToInstallHandler(std::move(handler)));
                })
        .Method("Install",
                [](PackageInstaller& p, std::string package, std::string destination,
                   std::optional<std::string> original, std::optional<std::string> md5) {
                    // Unlike the downloader's arguments, original and md5 stay optional all the
                    // way, so the installer can tell one that was left out from one that is empty.
                    p.Install(package, destination, original, md5);
                })
        .End()
        .Class<ThreadEvent>("ThreadEvent")
        .Constructor<>()
        .Field("Key", &ThreadEvent::Key)
        .Field("evParams", &ThreadEvent::evParams)
        .End()
        .Class<NotiData>("NotiData")
        .Constructor<>()
        .Field("evName", &NotiData::evName)
        .Property("evParam", [](const NotiData& n) { return FromBoxed(n.evParam); })
        .End()
        .Class<ThreadManager>("ThreadManager")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .StaticProperty("Instance", [] { return ThreadManager::Instance(); })
        .Method("AddEvent",
                [](ThreadManager& t, std::shared_ptr<ThreadEvent> ev, luart::FunctionRef fn) {
                    // The shared pointer may be empty, and *ev below would then dereference null.
                    if (!ev) throw std::invalid_argument("AddEvent: no event");
                    // d is a reference owned by the caller, while a script may keep the object it
                    // receives. Each notice is therefore copied into a NotiData of its own, held
                    // by a shared pointer. fn is captured by value, so the handler keeps its own
                    // reference to the script function after this call returns.
                    t.AddEvent(*ev, [fn](const NotiData& d) { fn(std::make_shared<NotiData>(d)); });
                })
        .End()
        .Class<TimerInfo>("TimerInfo")
        .Constructor<std::string, engine::Object*>()
        .Field("tick", &TimerInfo::tick)
        .Field("stop", &TimerInfo::stop)
        .Field("delete", &TimerInfo::delete_)
        .Field("className", &TimerInfo::className)
        .Property("target", [](const TimerInfo& t) { return t.target.get(); })
        .End()
        .Class<TimerManager>("TimerManager")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .StaticProperty("Instance", [] { return TimerManager::Instance(); })
        .Property("Interval", &TimerManager::Interval, &TimerManager::SetInterval)
        .Function("StartTimer", &TimerManager::StartTimer)
        .Function("StopTimer", &TimerManager::StopTimer)
        .Function("AddTimerEvent", &TimerManager::AddTimerEvent)
        .Function("RemoveTimerEvent", &TimerManager::RemoveTimerEvent)
        .Function("StopTimerEvent", &TimerManager::StopTimerEvent)
        .Function("ResumeTimerEvent", &TimerManager::ResumeTimerEvent)
        .End();
}

}  // namespace Tessera::bind
