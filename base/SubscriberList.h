#pragma once
// Handlers called in subscription order. Invoke walks a snapshot: a handler may add or remove
// handlers (itself included) or clear the list while it runs; one added during a call waits for
// the next call, one removed during a call is not called after its removal. Invoking allocates
// nothing; adding and removing copy the list (subscriptions are rare, calls are per message).
// Single-threaded, like the objects that own these lists.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace base {

template <class... Args>
class SubscriberList {
public:
    using Handler = std::function<void(Args...)>;
    using Token = std::uint64_t;  // never 0

    Token Add(Handler handler) {
        auto list = m_list ? std::make_shared<List>(*m_list) : std::make_shared<List>();
        const Token token = m_next++;
        list->push_back(std::make_shared<Entry>(Entry{token, std::move(handler), true}));
        m_list = std::move(list);
        return token;
    }
    // Unknown tokens (already removed, or 0) are ignored.
    void Remove(Token token) {
        if (!m_list) return;
        auto list = std::make_shared<List>(*m_list);
        std::erase_if(*list, [token](const std::shared_ptr<Entry>& e) {
            if (e->token != token) return false;
            e->live = false;
            return true;
        });
        m_list = std::move(list);
    }
    void Clear() {
        if (m_list)
            for (const auto& e : *m_list) e->live = false;
        m_list.reset();
    }
    bool Empty() const { return !m_list || m_list->empty(); }
    std::size_t Size() const { return m_list ? m_list->size() : 0; }

    // Exceptions from a handler pass to the caller (the rest of the snapshot is not called).
    // The list itself may be destroyed by a handler: only the snapshot is touched afterwards.
    void Invoke(Args... args) const {
        std::shared_ptr<const List> snapshot = m_list;
        if (!snapshot) return;
        for (const auto& e : *snapshot)
            if (e->live && e->fn) e->fn(args...);
    }

private:
    struct Entry {
        Token token;
        Handler fn;
        bool live;
    };
    using List = std::vector<std::shared_ptr<Entry>>;
    std::shared_ptr<const List> m_list;
    Token m_next = 1;
};

}  // namespace base
