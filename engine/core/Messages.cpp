/*
 * Routes a named text message to the components of one scene object. PostMessage packs the three
 * strings into a callback on the player's main-thread queue. When a drain runs it, DeliverMessage
 * finds the object by name, snapshots its receivers and calls them in turn. The name is resolved
 * at delivery, so an object made or destroyed after the post still affects who receives it.
 */
#include "engine/core/Messages.h"

#include <exception>
#include <vector>

#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/ThreadCheck.h"

namespace engine {

int DeliverMessage(const std::string& objectName, const std::string& method,
                   const std::string& text) {
    TESSERA_CHECK_MAIN_THREAD("engine::DeliverMessage");
    GameObject* go = GameObject::Find(objectName);
    if (!go) {
        Debug::LogWarning("SendMessage " + method + ": no active object named \"" + objectName +
                          "\"");
        return 0;
    }
    // Receivers as weak handles: one that destroys another (or its object) must not leave the
    // rest pointing at freed components.
    std::vector<Ref<Component>> receivers;
    for (auto& c : go->components())
        if (!c->IsDestroyPending() && dynamic_cast<MessageReceiver*>(c.get()))
            receivers.emplace_back(c.get());
    int taken = 0;
    for (auto& ref : receivers) {
        Component* c = ref.get();
        if (!c || c->IsDestroyPending()) continue;
        try {
            if (dynamic_cast<MessageReceiver*>(c)->ReceiveMessage(method, text)) ++taken;
        } catch (const std::exception& e) {
            // A throw counts as taken, so a failing handler is logged once and does not also raise
            // the no-receiver warning below.
            ++taken;
            Debug::LogException(e);
        }
    }
    if (taken == 0)
        Debug::LogWarning("SendMessage " + method + ": \"" + objectName +
                          "\" has no receiver for it");
    return taken;
}

bool PostMessage(const std::shared_ptr<MainThreadQueue>& queue, std::string objectName,
                 std::string method, std::string text) {
    if (!queue) return false;
    return queue->Post([o = std::move(objectName), m = std::move(method), t = std::move(text)] {
        DeliverMessage(o, m, t);
    });
}

}  // namespace engine
