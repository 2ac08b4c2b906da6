#pragma once
// Object identity and weak handles. Every engine object registers itself in one table of live
// objects; outside its owner it is reached through an id, so a destroyed object reads as absent
// everywhere (also from Lua) and nothing ever dereferences a dangling pointer.
//
// Threads: main thread only: objects are made, owned, destroyed and resolved on the frame
// loop's thread (debug builds check owning and destroying); workers hand results over through
// the player's MainThreadQueue.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace engine {

struct LooseStore;
class ObjectTable;

// 32-bit slot index + 32-bit generation: a slot's generation grows on every reuse, so a stale id
// never resolves to a newer object.
using ObjectId = std::uint64_t;
inline constexpr ObjectId kNoObject = 0;

class Object {
public:
    Object();
    explicit Object(std::string name);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    ObjectId GetInstanceID() const { return m_id; }
    const std::string& name() const { return m_name; }
    virtual void set_name(std::string n) { m_name = std::move(n); }
    // Name of the concrete type as scenes and scripts see it ("GameObject", "Image", ...).
    virtual const char* TypeName() const { return "Object"; }
    virtual std::string ToString() const;

    // Flags as the phone engine has them; of these the asset code reads DontUnloadUnusedAsset:
    // an asset carrying it survives Resources::UnloadUnusedAssets.
    enum HideFlags : std::uint32_t {
        HideFlagsNone = 0,
        HideInHierarchy = 1,
        HideInInspector = 2,
        DontSaveInEditor = 4,
        NotEditable = 8,
        DontSaveInBuild = 16,
        DontUnloadUnusedAsset = 32,
    };
    std::uint32_t hideFlags = HideFlagsNone;

    // Marked by Destroy(); the object stays alive until the end of the frame.
    bool IsDestroyPending() const { return m_destroyPending; }

    // Resolves an id to the live object of the running context, or nullptr when it was
    // destroyed, never existed or belongs to another player.
    static Object* Find(ObjectId id);
    // Number of live objects (diagnostics and leak tests).
    static std::size_t LiveCount();

    // Deferred destroy (end of the frame, or `delay` seconds of game time later) and immediate
    // destroy. Both are no-ops on nullptr and on an object already destroyed.
    static void Destroy(Object* obj, float delay = 0.0f);
    static void DestroyImmediate(Object* obj);
    // Runs the destroys that are due; the player loop calls it at the end of every frame with
    // the current game time.
    static void FlushPendingDestroys(double now);
    static void ClearPendingDestroys();

    // Loose objects (assets: textures, sprites, text assets, bundles ...) are owned by the
    // running player's store (its context) until they are destroyed or the player goes; scene
    // objects are owned by their scene. Owning and destroying one costs constant time.
    template <class T>
    static T* Own(std::unique_ptr<T> obj) {
        T* raw = obj.get();
        OwnLoose(std::unique_ptr<Object>(std::move(obj)));
        return raw;
    }
    // Destroys every loose object (a new player starts from an empty store).
    static void DestroyAllLoose();

protected:
    // Unlinks and frees the object. The default frees a loose object; scene objects and
    // components override it.
    virtual void DestroyNow();
    bool m_destroyPending = false;

private:
    friend struct LooseStore;
    friend class ObjectTable;
    static void OwnLoose(std::unique_ptr<Object> obj);
    ObjectTable* m_table = nullptr;  // of the context that made it; null once that context went
    ObjectId m_id = kNoObject;
    // Where the loose store keeps this object (its store and index), for a constant-time
    // removal; null for objects the store does not own.
    LooseStore* m_looseStore = nullptr;
    std::size_t m_looseIndex = 0;
    std::string m_name;
};

// Weak handle to an engine object: holds an id, resolves on every access.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* obj) : m_id(obj ? obj->GetInstanceID() : kNoObject) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : m_id(other.id()) {}

    T* get() const {
        Object* o = Object::Find(m_id);
        return o ? static_cast<T*>(o) : nullptr;
    }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    ObjectId id() const { return m_id; }
    void reset() { m_id = kNoObject; }

    friend bool operator==(const Ref& a, const Ref& b) {
        return a.get() == b.get();  // destroyed equals absent
    }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }

private:
    ObjectId m_id = kNoObject;
};

// Downcast through the table: nullptr when absent or of another type.
template <class T>
T* Cast(Object* o) {
    return dynamic_cast<T*>(o);
}

}  // namespace engine
