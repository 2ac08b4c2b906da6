/*
 * Puts a time limit on getaddrinfo, which blocks and takes no timeout, by running it on a detached
 * thread while the caller waits on a condition variable. Both sides share one Pending record,
 * freed by whichever lets go last. A failed lookup and an expired wait both give an empty list.
 */
#include "Tessera/NetWork/HostResolver.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Tessera/NetWork/IPEndPoint.h"

namespace Tessera::NetWork {

namespace {

std::vector<std::string> Lookup(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing an address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    std::vector<std::string> out;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0) return out;
    for (addrinfo* a = result; a; a = a->ai_next) {
        auto ep = IPEndPoint::FromSockAddr(a->ai_addr, a->ai_addrlen);
        if (ep && std::find(out.begin(), out.end(), ep->Address) == out.end())
            out.push_back(ep->Address);
    }
    freeaddrinfo(result);
    return out;
}

struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::vector<std::string> addresses;
};

}  // namespace

std::vector<std::string> ResolveHost(const std::string& host, double timeLimitSeconds) {
    if (host.empty()) return {};
    if (IsNumericAddress(host)) return {host};
    auto pending = std::make_shared<Pending>();
    // Both captures are copies, since the thread may outlive this call.
    std::thread([pending, host] {
        // Looked up before locking: the waiter must retake the mutex to return, so holding it here
        // would defeat the limit.
        auto addresses = Lookup(host);
        std::lock_guard lock(pending->mutex);
        pending->addresses = std::move(addresses);
        pending->finished = true;
        pending->done.notify_all();
    }).detach();
    std::unique_lock lock(pending->mutex);
    auto limit = std::chrono::duration<double>(std::max(timeLimitSeconds, 0.0));
    // The predicate covers spurious wake-ups and an answer that arrived before the wait began.
    if (!pending->done.wait_for(lock, limit, [&] { return pending->finished; })) return {};
    return pending->addresses;
}

}  // namespace Tessera::NetWork
