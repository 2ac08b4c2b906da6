#pragma once
// Engine messages: a native plug-in names a scene object, a method and one text, and the
// object's components that know that method receive it on the main thread. A component takes
// part by deriving from MessageReceiver.
//
// Threads: PostMessage from any thread (it goes through the player's main-thread queue);
// DeliverMessage on the main thread only.
#include <memory>
#include <string>

namespace engine {

class MainThreadQueue;

class MessageReceiver {
public:
    virtual ~MessageReceiver() = default;
    // Handles `method` with `text`; false when this component has no such method.
    virtual bool ReceiveMessage(const std::string& method, const std::string& text) = 0;
};

// Calls `method` on every receiver of the active object named `objectName`. An unknown object
// or a method no component has is a logged warning; a receiver that throws is logged and the
// others still run. Returns the number of receivers that took the message.
int DeliverMessage(const std::string& objectName, const std::string& method,
                   const std::string& text);

// Queues the delivery for the next frame of the player that owns `queue`; false when that
// player is gone (the message is dropped).
bool PostMessage(const std::shared_ptr<MainThreadQueue>& queue, std::string objectName,
                 std::string method, std::string text);

}  // namespace engine
