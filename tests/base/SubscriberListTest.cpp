// Subscriber lists: order, tokens, and changes made by handlers while the list is being called.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/SubscriberList.h"

namespace {

using List = base::SubscriberList<int, std::string&>;

TEST(SubscriberList, CallsInSubscriptionOrderWithTheArguments) {
    List list;
    EXPECT_TRUE(list.Empty());
    std::string seen;
    auto a = list.Add([&](int n, std::string& s) { seen += "a" + std::to_string(n); s += "!"; });
    auto b = list.Add([&](int n, std::string&) { seen += "b" + std::to_string(n); });
    EXPECT_NE(a, b);
    EXPECT_NE(a, 0u);
    std::string arg;
    list.Invoke(1, arg);
    EXPECT_EQ(seen, "a1b1");
    EXPECT_EQ(arg, "!");  // references reach the handlers
    list.Remove(a);
    list.Remove(a);  // twice: ignored
    list.Remove(0);
    list.Invoke(2, arg);
    EXPECT_EQ(seen, "a1b1b2");
    EXPECT_EQ(list.Size(), 1u);
    list.Clear();
    list.Invoke(3, arg);
    EXPECT_EQ(seen, "a1b1b2");
    EXPECT_TRUE(list.Empty());
}

TEST(SubscriberList, ChangesDuringACallTakeEffectAsDescribed) {
    base::SubscriberList<> list;
    std::string seen;
    base::SubscriberList<>::Token second = 0;
    list.Add([&] {
        seen += "1";
        list.Remove(second);                     // not called any more, even in this call
        list.Add([&] { seen += "n"; });          // waits for the next call
    });
    second = list.Add([&] { seen += "2"; });
    list.Add([&] { seen += "3"; });
    list.Invoke();
    EXPECT_EQ(seen, "13");
    seen.clear();
    list.Invoke();
    EXPECT_EQ(seen, "13n");
}

TEST(SubscriberList, HandlerMayRemoveItselfClearTheListOrDestroyIt) {
    base::SubscriberList<> list;
    int calls = 0;
    base::SubscriberList<>::Token self = 0;
    self = list.Add([&] {
        ++calls;
        list.Remove(self);
    });
    list.Invoke();
    list.Invoke();
    EXPECT_EQ(calls, 1);

    list.Add([&] { list.Clear(); });
    list.Add([&] { ++calls; });
    list.Invoke();
    EXPECT_EQ(calls, 1);

    // The owner goes while its event runs (a session closed by its own handler).
    auto owned = std::make_unique<base::SubscriberList<>>();
    owned->Add([&] { owned.reset(); });
    owned->Add([&] { ++calls; });
    owned->Invoke();
    EXPECT_EQ(owned, nullptr);
    EXPECT_EQ(calls, 2);  // the snapshot finishes; nothing of the list is touched
}

TEST(SubscriberList, ExceptionPassesToTheCallerAndTheListStaysUsable) {
    base::SubscriberList<> list;
    int calls = 0;
    list.Add([] { throw std::runtime_error("handler"); });
    list.Add([&] { ++calls; });
    EXPECT_THROW(list.Invoke(), std::runtime_error);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(list.Size(), 2u);
}

}  // namespace
