#pragma once
// What a subsystem asks of the framework around it: the root object, the component that runs
// long-lived tasks, the start-up background, the owner of open bundles, and a place for each
// subsystem's own settings. One per player, installed in the player's engine context by the
// composition root (which implements the lookups); a subsystem used on its own (a unit test)
// finds none and falls back to working alone.
//
// Threads: main thread only.
#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

namespace engine {
class AssetBundle;
class Behaviour;
class EngineContext;
class GameObject;
class Texture2D;
}  // namespace engine

namespace Tessera {

class IVoiceEnginePoll;

class FrameworkServices {
public:
    FrameworkServices() = default;
    virtual ~FrameworkServices();
    FrameworkServices(const FrameworkServices&) = delete;
    FrameworkServices& operator=(const FrameworkServices&) = delete;

    // The object the shared downloader and installer live on (the boot component's); null while
    // there is none.
    virtual engine::GameObject* RootObject();
    // The component that runs long-lived tasks (Util's downloads, image loads), so that they
    // survive scene changes; null: nothing can start.
    virtual engine::Behaviour* TaskHost();
    // The background the extraction screen shows (the boot component's replacement); may be null.
    virtual engine::Texture2D* Background();
    // Script bundles by their name relative to Util.AssetsPath ("lua/lua_ui.unity3d") and their
    // file. By default the engine's bundle cache opens them and closing is left to the caller.
    virtual engine::AssetBundle* OpenBundle(const std::string& name, const std::string& path);
    // Whether the bundle was closed (if not, the caller unloads it itself).
    virtual bool CloseBundle(const std::string& name);

    // What the engine polling helpers poll (the voice chat manager installs one); null: nothing.
    std::shared_ptr<IVoiceEnginePoll> voiceEngine;

    // A subsystem's own part (its parsed settings, its links), default made on first use.
    template <class T>
    T& Get() {
        if (T* found = Find<T>()) return *found;
        auto part = std::make_unique<Part<T>>();
        T& ref = part->value;
        m_parts.emplace_back(std::type_index(typeid(T)), std::move(part));
        return ref;
    }
    template <class T>
    T* Find() {
        const std::type_index key(typeid(T));
        for (auto& [k, p] : m_parts)
            if (k == key) return &static_cast<Part<T>&>(*p).value;
        return nullptr;
    }

    // The running player's framework, or null when none is installed.
    static FrameworkServices* Current();
    static FrameworkServices* Of(engine::EngineContext& context);
    // Gives `context` its framework, replacing one installed before; it lives as long as the
    // context (after the player's objects are gone).
    static FrameworkServices& Install(engine::EngineContext& context,
                                      std::unique_ptr<FrameworkServices> services);

private:
    struct AnyPart {
        virtual ~AnyPart() = default;
    };
    template <class T>
    struct Part final : AnyPart {
        T value{};
    };
    std::vector<std::pair<std::type_index, std::unique_ptr<AnyPart>>> m_parts;
};

}  // namespace Tessera
