// The bundle manager on real bundles made by tessera-pack: dependency chains, diamonds, cycles,
// corrupt files, a missing manifest; counts, the queue, the release pass and reloads.
#include "engine/assets/AssetBundleManifest.h"
#include "tests/assets/Fixture.h"

namespace assets_test {

using Tessera::AssetBundleManager;
using Ptr = AssetBundleManager::ComponentPtr;

namespace {
// The standard graph: a chain, a diamond, a two-bundle cycle and a self-dependency.
const std::vector<std::pair<std::string, std::vector<std::string>>> kGraph = {
    {"c.unity3d", {}},
    {"b.unity3d", {"c.unity3d"}},
    {"a.unity3d", {"b.unity3d"}},
    {"base.unity3d", {}},
    {"left.unity3d", {"base.unity3d"}},
    {"right.unity3d", {"base.unity3d"}},
    {"top.unity3d", {"left.unity3d", "right.unity3d"}},
    {"x.unity3d", {"y.unity3d"}},
    {"y.unity3d", {"x.unity3d"}},
    {"s.unity3d", {"s.unity3d"}},
};
}  // namespace

// A bundle in the cache counts 1 for the cache itself. The bundle that was asked for also holds
// each of its direct and indirect dependencies once. Loading top therefore leaves base at 2 (the
// cache and top), although both left and right name it, and left and right add no hold of their
// own.
TEST_F(Assets, BlockingLoadsFollowTheManifest) {
    Graph(kGraph);
    Boot();
    ASSERT_NE(abm->manifest(), nullptr);
    struct Case {
        std::string name;
        std::map<std::string, int> counts;  // after the load
    };
    // The four cases share no bundle, so what one leaves in the pending list cannot change the
    // counts of the next. In the cycle x holds y but y does not hold x, and s does not hold
    // itself.
    const Case cases[] = {
        {"a.unity3d", {{"a.unity3d", 1}, {"b.unity3d", 2}, {"c.unity3d", 2}}},
        {"top.unity3d",
         {{"top.unity3d", 1}, {"left.unity3d", 2}, {"right.unity3d", 2}, {"base.unity3d", 2}}},
        {"x.unity3d", {{"x.unity3d", 1}, {"y.unity3d", 2}}},
        {"s.unity3d", {{"s.unity3d", 1}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Ptr c = abm->GetAssetBundleComponent(k.name);
        ASSERT_NE(c, nullptr);
        // The counts are read after this second request, which shows that asking again for a
        // cached bundle adds nothing to its count.
        EXPECT_EQ(abm->GetAssetBundleComponent(k.name), c) << "cached";
        for (auto& [n, count] : k.counts) EXPECT_EQ(Count(n), count) << n;
        // Releasing recursively gives every count back: nothing is left held.
        EXPECT_TRUE(abm->TryReleaseAssetBundle(k.name, true));
        // For a, the release takes a from 1 to 0, which drops b and c from 2 to 1; the recursive
        // part then takes those to 0 as well. Bundles at 0 are not closed yet but wait in the
        // pending list, where Count still finds them.
        for (auto& [n, count] : k.counts) {
            EXPECT_EQ(Count(n), 0) << n;
            EXPECT_TRUE(Pending(n)) << n;
        }
    }
    EXPECT_EQ(Logged("the asset bundle s.unity3d depend on self"), 1);
}

// Requests for a bundle that is already on its way join the same command, and their callbacks run
// in the order of the requests.
TEST_F(Assets, QueuedLoadsServeEveryCallerOnceInOrder) {
    Graph(kGraph);
    Boot();
    std::vector<std::string> calls;
    // who is captured by value because the callbacks run after the loop variable is gone.
    for (const char* who : {"first", "second", "third"})
        abm->GetAssetBundleComponentAsync("top.unity3d", [&, who](Ptr c) {
            calls.push_back(std::string(who) + (c ? "" : " null"));
        });
    EXPECT_EQ(Logged("try to LoadAssetBundleAsync :top.unity3d"), 1) << "one command";
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(FramesUntil([&] { return calls.size() == 3; }));
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "third"}));
    // Three callers were served and top is still at 1: a request gives its caller the component
    // but no count of its own.
    for (auto [n, count] : std::map<std::string, int>{
             {"top.unity3d", 1}, {"left.unity3d", 2}, {"right.unity3d", 2}, {"base.unity3d", 2}})
        EXPECT_EQ(Count(n), count) << n;
    EXPECT_EQ(abm->waitingRequests(), 0u);
    // The requests are settled when the callbacks have run, but the command may leave the queue a
    // little later, hence the extra frame.
    Frames(1);
    EXPECT_EQ(abm->queuedCommands(), 0u);

    // A cached bundle answers at once, in the same step.
    bool now = false;
    // The callback runs inside the call, so a caller must be ready for it before the call returns.
    abm->GetAssetBundleComponentAsync("top.unity3d", [&](Ptr c) { now = c != nullptr; });
    EXPECT_TRUE(now);

    // Cycles and self-dependencies load without recursing.
    int answered = 0;
    for (const char* n : {"x.unity3d", "s.unity3d"})
        abm->GetAssetBundleComponentAsync(n, [&](Ptr c) { answered += c != nullptr; });
    ASSERT_TRUE(FramesUntil([&] { return answered == 2; }));
    // The cache and x hold y; s stays at 1 because its dependency on itself is dropped.
    EXPECT_EQ(Count("y.unity3d"), 2);
    EXPECT_EQ(Count("s.unity3d"), 1);
}

// The chain is a, b, c with b broken: a opens and c opens, yet a must not be handed out without b.
// It ends in the pending list at 0 instead of in the cache.
TEST_F(Assets, ADependencyThatDoesNotOpenLeavesNothingHeld) {
    Graph(kGraph);
    WriteFile(dir / "assets/b.unity3d", "not a bundle");  // a's dependency is corrupt
    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "blocking");
        Boot();
        // With c at a known count of 1 beforehand, any hold the failed load forgets to give back
        // would show as 2.
        abm->GetAssetBundleComponent("c.unity3d");  // held by the cache only
        // Starts as a component that is not null, so the null checked below must have come from
        // the load.
        Ptr got = std::make_shared<Tessera::AssetBundleComponent>(nullptr, "");
        if (queued) {
            bool answered = false;
            abm->GetAssetBundleComponentAsync("a.unity3d", [&](Ptr c) {
                got = c;
                answered = true;
            });
            ASSERT_TRUE(FramesUntil([&] { return answered; }));
        } else {
            got = abm->GetAssetBundleComponent("a.unity3d");
        }
        EXPECT_EQ(got, nullptr);
        EXPECT_FALSE(abm->AssetBundleComponentExist("a.unity3d"));
        EXPECT_TRUE(Pending("a.unity3d"));
        EXPECT_EQ(Count("a.unity3d"), 0);
        EXPECT_EQ(Count("c.unity3d"), 1) << "the temporary and the dependency holds are given back";
        // This works only at a count of 1, with nobody but the cache holding c.
        EXPECT_TRUE(abm->TryReleaseAssetBundle("c.unity3d"));
        // The failed bundle goes once its delay is over.
        Frames(41);
        // The 41 frames make 10.25 s, just over the ten-second limit. Calling the pass directly
        // saves waiting for the next scheduled one.
        abm->ReleasePass();
        EXPECT_FALSE(Pending("a.unity3d"));
        EXPECT_EQ(abm->queuedCommands(), 0u);
        EXPECT_EQ(abm->waitingRequests(), 0u);
        // Clears the manager pointers and stops the device, so that the second round boots with an
        // empty cache and a new queue.
        Shutdown();
    }
}

// A dependency that the queue loads for a bundle is held for it from the moment it is cached
// until the bundle's command ends, however it got into the cache (its own queued command, or a
// blocking load in between): a script cannot release it from under the load.
TEST_F(Assets, QueuedDependenciesAreHeldUntilTheirDependentLoads) {
    Graph(kGraph);
    // Both ways for c to reach the cache while a is still queued: by its own command, or by a
    // blocking load that overtakes it.
    for (bool blocking : {false, true}) {
        SCOPED_TRACE(blocking ? "dependency loaded blocking meanwhile" : "loaded by the queue");
        Boot();
        Ptr got;
        bool answered = false;
        abm->GetAssetBundleComponentAsync("a.unity3d", [&](Ptr c) {
            got = c;
            answered = true;
        });
        if (blocking) {
            // c is cached by this call before the queue gets to it, and the hold for a has to be
            // taken here too.
            ASSERT_NE(abm->GetAssetBundleComponent("c.unity3d"), nullptr);
        }
        ASSERT_TRUE(FramesUntil([&] { return abm->AssetBundleComponentExist("c.unity3d"); }));
        // If a were finished already, its ordinary dependency count would protect c and the
        // refusal below would prove nothing about the time of loading.
        ASSERT_FALSE(answered);
        EXPECT_FALSE(abm->TryReleaseAssetBundle("c.unity3d", true)) << "held for a";
        // b can be cached and a answered within the same frame, so the wait has to accept either.
        ASSERT_TRUE(
            FramesUntil([&] { return abm->AssetBundleComponentExist("b.unity3d") || answered; }));
        if (!answered) {
            EXPECT_FALSE(abm->TryReleaseAssetBundle("b.unity3d", true));
        }
        ASSERT_TRUE(FramesUntil([&] { return answered; }));
        ASSERT_NE(got, nullptr) << "every file is whole";
        // The counts are those of a blocking load: the holds taken for the time of loading have
        // not been added to the ones a now keeps.
        EXPECT_EQ(Count("a.unity3d"), 1);
        EXPECT_EQ(Count("b.unity3d"), 2);
        EXPECT_EQ(Count("c.unity3d"), 2);
        // Nothing is left held once the load is over.
        Frames(2);
        // Reaching 0 everywhere is the proof: a leftover hold on b or c would keep its count at 1.
        EXPECT_TRUE(abm->TryReleaseAssetBundle("a.unity3d", true));
        for (const char* n : {"a.unity3d", "b.unity3d", "c.unity3d"}) EXPECT_EQ(Count(n), 0) << n;
        Shutdown();
    }
}

// A long dependency chain costs a bounded number of descriptors, blocking or queued, and every
// bundle of it still reads its assets.
TEST_F(Assets, ALongChainLoadsWithABoundedNumberOfDescriptors) {
    // Each bundle depends on the next, so b0 needs b1, which needs b2, and so on up to b299, which
    // needs nothing.
    const int n = 300;
    std::vector<std::pair<std::string, std::vector<std::string>>> chain;
    for (int i = 0; i < n; ++i)
        chain.push_back(
            {"chain/b" + std::to_string(i) + ".unity3d",
             i + 1 < n ? std::vector<std::string>{"chain/b" + std::to_string(i + 1) + ".unity3d"}
                       : std::vector<std::string>{}});
    Graph(chain);
    // Counts the entries of the process's descriptor folder. Listing the folder takes a descriptor
    // itself, but it does so in every measurement and cancels out in the comparison.
    auto descriptors = [] {
        int k = 0;
        for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/fd")) ++k;
        return k;
    };
    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "blocking");
        Boot();
        // Measured after Boot, so the descriptors of the device and the managers belong to the
        // baseline and only those of the bundles are compared.
        const int before = descriptors();
        Ptr top;
        if (queued) {
            abm->GetAssetBundleComponentAsync("chain/b0.unity3d", [&](Ptr c) { top = c; });
            // The limit of 1200 frames allows four for each bundle, as the queue needs many more
            // frames for this chain than for the small graphs.
            ASSERT_TRUE(FramesUntil([&] { return top != nullptr; }, 4 * n));
        } else {
            top = abm->GetAssetBundleComponent("chain/b0.unity3d");
        }
        ASSERT_NE(top, nullptr);
        // b0 holds the whole chain below it, 299 bundles, and not just b1.
        EXPECT_EQ(top->DependenceCount(), n - 1);
        EXPECT_LE(descriptors(), before + static_cast<int>(engine::AssetBundle::MaxOpenFiles()));
        // Every bundle must be readable whether or not its file is open at the moment. Reading may
        // open files again, so the bound is checked once more after the loop.
        for (int i = 0; i < n; ++i) {
            Ptr c = abm->cached("chain/b" + std::to_string(i) + ".unity3d");
            ASSERT_NE(c, nullptr) << i;
            EXPECT_NE(c->AssetBundle()->LoadAsset<engine::ObjectTemplate>("b" + std::to_string(i)),
                      nullptr)
                << i;
        }
        EXPECT_LE(descriptors(), before + static_cast<int>(engine::AssetBundle::MaxOpenFiles()));
        Shutdown();
    }
}

// Walks base through one sequence of loads, failures and revivals. The steps build on each other:
// each starts from the counts and the pending bundles the one before left, so their order matters.
TEST_F(Assets, TemporaryHoldsComeBackOnEveryPath) {
    Graph(kGraph);
    Boot();
    // The diamond's base is held by the cache only; every path below must leave it at 1.
    ASSERT_NE(abm->GetAssetBundleComponent("base.unity3d"), nullptr);
    // Waits for an answer of either kind; the result says only that the callback ran, not that the
    // bundle loaded.
    auto settle = [&](const std::string& name) {
        bool answered = false;
        abm->GetAssetBundleComponentAsync(name, [&](Ptr) { answered = true; });
        return FramesUntil([&] { return answered; });
    };

    // The queued bundle gets cached by a blocking load before its command runs (the queue head
    // is skipped).
    bool answered = false;
    abm->GetAssetBundleComponentAsync("left.unity3d", [&](Ptr c) { answered = c != nullptr; });
    // base is cached already, so the request takes its hold at once, before any frame has run.
    EXPECT_EQ(Count("base.unity3d"), 2) << "held while left loads";
    ASSERT_NE(abm->GetAssetBundleComponent("left.unity3d"), nullptr);
    ASSERT_TRUE(FramesUntil([&] { return answered; }));
    // The hold for the queued request is gone and the one left has as a loaded bundle has taken
    // its place; with both still there the count would be 3.
    EXPECT_EQ(Count("base.unity3d"), 2) << "the cache and left";
    EXPECT_EQ(Count("left.unity3d"), 1);
    // Not recursive: left goes to 0 and gives back its count on base, but the cache's own count on
    // base stays.
    ASSERT_TRUE(abm->TryReleaseAssetBundle("left.unity3d"));
    EXPECT_EQ(Count("base.unity3d"), 1);

    // The file does not open.
    fs::rename(dir / "assets/right.unity3d", dir / "assets/right.away");
    // right's own file is away, so the answer is null, and the hold on base taken for the attempt
    // must be returned.
    ASSERT_TRUE(settle("right.unity3d"));
    EXPECT_EQ(Count("base.unity3d"), 1);
    fs::rename(dir / "assets/right.away", dir / "assets/right.unity3d");

    // Revival of a pending bundle whose dependency is missing fails and gives back what the
    // match took; a later revival with the dependency back succeeds.
    ASSERT_TRUE(Pending("left.unity3d"));
    // Takes base from 1 to 0, so that it waits in the pending list together with left.
    ASSERT_TRUE(abm->TryReleaseAssetBundle("base.unity3d"));
    fs::rename(dir / "assets/base.unity3d", dir / "assets/base.away");
    Frames(41);
    abm->ReleasePass();  // base (and left) closed after their delay
    // With base out of the pending list, the next request cannot revive it and has to open the
    // file again.
    ASSERT_FALSE(Pending("base.unity3d"));
    fs::rename(dir / "assets/base.away", dir / "assets/base.unity3d");
    ASSERT_NE(abm->GetAssetBundleComponent("base.unity3d"), nullptr);
    Ptr revived = abm->GetAssetBundleComponent("right.unity3d");
    ASSERT_NE(revived, nullptr);
    // One count for the cache and one for right.
    EXPECT_EQ(Count("base.unity3d"), 2);
    ASSERT_TRUE(abm->TryReleaseAssetBundle("right.unity3d"));
    EXPECT_EQ(Count("base.unity3d"), 1);
    // The release of right just above already took base from 2 to 1, so this one can bring it to
    // 0.
    ASSERT_TRUE(abm->TryReleaseAssetBundle("base.unity3d"));
    EXPECT_EQ(Count("base.unity3d"), 0);

    // A pending bundle revived while its dependency is gone: not revived, nothing kept held.
    ASSERT_TRUE(Pending("right.unity3d"));
    // Closes base at once, without the ten-second delay, while right is still pending. Moving the
    // file away as well leaves right with no way to get its dependency back.
    ASSERT_TRUE(abm->CloseAssetBundle("base.unity3d"));
    fs::rename(dir / "assets/base.unity3d", dir / "assets/base.away");
    EXPECT_EQ(abm->GetAssetBundleComponent("right.unity3d"), nullptr);
    // A failed revival leaves right where it was, at 0 and pending, so a later attempt can still
    // succeed.
    EXPECT_TRUE(Pending("right.unity3d"));
    EXPECT_EQ(Count("right.unity3d"), 0);
    // The same failure through the queue: the callback comes, and the state of right is unchanged.
    ASSERT_TRUE(settle("right.unity3d"));
    EXPECT_FALSE(abm->AssetBundleComponentExist("right.unity3d"));
    EXPECT_EQ(Count("right.unity3d"), 0);
    fs::rename(dir / "assets/base.away", dir / "assets/base.unity3d");
    // With the file back the same request succeeds: right leaves the pending list at 1, and base
    // is opened again and counts the cache and right.
    ASSERT_TRUE(settle("right.unity3d"));
    EXPECT_EQ(Count("right.unity3d"), 1);
    EXPECT_EQ(Count("base.unity3d"), 2);
    EXPECT_EQ(abm->waitingRequests(), 0u);
}

// A bundle in the pending list is still open, so a new request within the delay takes it back with
// its dependencies instead of reading the file again.
TEST_F(Assets, ReleasedBundleIsRevivedWithoutOpeningItsFile) {
    Graph(kGraph);
    Boot();
    Ptr a = abm->GetAssetBundleComponent("a.unity3d");
    // The component is compared by pointer further down; the id also tells whether the bundle
    // inside it was replaced by a newly opened one.
    engine::ObjectId bundleId = a->AssetBundle()->GetInstanceID();
    ASSERT_TRUE(abm->TryReleaseAssetBundle("a.unity3d", true));
    // 20 frames are 5 s, half the delay, so the bundles are still pending.
    Frames(20);
    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "blocking");
        Ptr again;
        if (queued) {
            abm->GetAssetBundleComponentAsync("a.unity3d", [&](Ptr c) { again = c; });
            ASSERT_TRUE(FramesUntil([&] { return again != nullptr; }));
        } else {
            again = abm->GetAssetBundleComponent("a.unity3d");
        }
        ASSERT_EQ(again, a);
        EXPECT_EQ(again->AssetBundle()->GetInstanceID(), bundleId) << "the same open bundle";
        EXPECT_EQ(Count("a.unity3d"), 1);
        // b and c were released to 0 along with a and come back with it, each with the cache's
        // count and the one a holds.
        EXPECT_EQ(Count("b.unity3d"), 2);
        EXPECT_EQ(Count("c.unity3d"), 2);
        // Puts all three back in the pending list for the queued round.
        ASSERT_TRUE(abm->TryReleaseAssetBundle("a.unity3d", true));
    }
    EXPECT_EQ(Logged("try to LoadAssetBundle :a.unity3d"), 1) << "opened once";
}

// A release needs a cached bundle that nobody else holds and that is not on the never-release
// list. Each refusal below breaks one of these conditions.
TEST_F(Assets, ReleaseRulesAndTheNeverReleaseList) {
    Graph(kGraph);
    Boot();
    abm->GetAssetBundleComponent("a.unity3d");
    // b is at 2, and only a count of 1, the cache's own, can be released this way.
    EXPECT_FALSE(abm->TryReleaseAssetBundle("b.unity3d")) << "a holds it";
    EXPECT_FALSE(abm->TryReleaseAssetBundle("none.unity3d"));
    abm->SetUnReleaseAssetBundles({"a.unity3d"});
    EXPECT_FALSE(abm->TryReleaseAssetBundle("a.unity3d", true));
    // The list keeps duplicates: c is entered twice and the removal on the next line takes out one
    // entry, so c stays protected while a becomes free.
    abm->AddUnReleaseAssetBundles({"c.unity3d", "c.unity3d"});
    abm->RemoveUnReleaseAssetBundles({"a.unity3d", "c.unity3d"});
    EXPECT_TRUE(abm->TryReleaseAssetBundle("a.unity3d")) << "not recursive";
    // The release of a gave back its counts on b and c, from 2 to 1, but left both in the cache.
    EXPECT_EQ(Count("b.unity3d"), 1);
    // c is at 1 and would go if it were not for the list.
    EXPECT_FALSE(abm->TryReleaseAssetBundle("c.unity3d")) << "still once in the list";
    abm->ClearUnReleaseAssetBundles();
    EXPECT_TRUE(abm->TryReleaseAssetBundle("c.unity3d"));

    // The protected bundle goes with a reload all the same.
    abm->GetAssetBundleComponent("top.unity3d");
    abm->SetUnReleaseAssetBundles({"top.unity3d"});
    // Empties the cache and the pending list, where a and c were waiting, and reads the manifest
    // again before it returns.
    abm->CleanAndReloadSync();
    EXPECT_FALSE(abm->AssetBundleComponentExist("top.unity3d"));
    EXPECT_TRUE(abm->pendingRelease().empty());
    EXPECT_NE(abm->manifest(), nullptr);
    // top is no longer cached, so there is nothing to release.
    EXPECT_TRUE(abm->TryReleaseAssetBundle("top.unity3d") == false);
    abm->GetAssetBundleComponent("top.unity3d");
    EXPECT_TRUE(abm->TryReleaseAssetBundle("top.unity3d")) << "the list was emptied";
}

TEST_F(Assets, ReleaseTaskClosesBundlesWaitingMoreThanTenSeconds) {
    Graph(kGraph);
    Boot();
    Frames(1);  // the release task starts with the first frame
    const double start = engine::Time::time();
    abm->GetAssetBundleComponent("c.unity3d");
    ASSERT_TRUE(abm->TryReleaseAssetBundle("c.unity3d"));
    // The Ref turns false when the bundle is destroyed, so the test can watch the closing itself.
    // The count is checked first because front() must not be called on an empty list.
    engine::Ref<engine::AssetBundle> bundle(
        Count("c.unity3d") == 0 ? abm->pendingRelease().front()->AssetBundle() : nullptr);
    ASSERT_TRUE(bundle);
    // Passes run every 5 s; the one at 10 s finds it released exactly 10 s ago and keeps it.
    ASSERT_TRUE(FramesUntil([&] { return engine::Time::time() - start >= 10.0; }, 100));
    // One more frame makes sure that the pass due at 10 s has run. The bundle has now waited 10.25
    // s, but nothing closes it until the next pass.
    Frames(1);
    EXPECT_TRUE(bundle) << "kept at 10.0 s";
    // 30 frames are 7.5 s, enough to reach the pass at 15 s, which is about 20 frames away.
    ASSERT_TRUE(FramesUntil([&] { return !bundle; }, 30)) << "closed by the pass at 15 s";
    EXPECT_GE(engine::Time::time() - start, 15.0);
    EXPECT_FALSE(Pending("c.unity3d"));
    EXPECT_EQ(Logged(" ReleaseAssetBundleComponent Cleanup c.unity3d"), 1);

    // A bundle somebody is waiting for stays.
    abm->GetAssetBundleComponent("b.unity3d");
    ASSERT_TRUE(abm->TryReleaseAssetBundle("b.unity3d"));
    // b is now past the limit. The scheduled passes at 20 s and 25 s found it waiting for 10 s at
    // most, so it is still pending for the pass called below.
    Frames(41);
    // No callback is needed to request a load. The work for top keeps b's request waiting while
    // the pass runs.
    abm->GetAssetBundleComponentAsync("top.unity3d", nullptr);  // commands ahead of b's
    abm->GetAssetBundleComponentAsync("b.unity3d", nullptr);
    // b is old enough to be closed, but the pass skips it because of the waiting request.
    abm->ReleasePass();
    EXPECT_EQ(Logged(" ReleaseAssetBundleComponent  Requesting b.unity3d"), 1);
    EXPECT_TRUE(Pending("b.unity3d"));
    ASSERT_TRUE(FramesUntil([&] { return abm->waitingRequests() == 0; }));
    EXPECT_EQ(Count("b.unity3d"), 1) << "revived";
}

// The manifest's bundle is absent, is plain text, or has only the beginning of a bundle. All three
// end alike: no manifest, and bundles that load on their own.
TEST_F(Assets, WithoutAManifestBundlesLoadWithoutDependencies) {
    for (const char* root : {"", "not a bundle", "TSBUNDLE\x01\x00\x00\x00 truncated"}) {
        SCOPED_TRACE(root);
        Graph(kGraph);
        fs::remove(dir / "assets/StreamingAssets");
        // The empty case writes nothing, so there the file stays deleted.
        if (*root) WriteFile(dir / "assets/StreamingAssets", root);
        // The old capture is destroyed before the new one is made; a plain assignment would create
        // the new one first. The counts of log lines below then belong to this case alone.
        log.reset();  // a fresh capture per case
        log = std::make_unique<testing_support::LogCapture>();
        Boot();
        EXPECT_EQ(abm->manifest(), nullptr);
        EXPECT_EQ(Logged("LoadAssetBundleManifest failed"), 1);
        ASSERT_NE(abm->GetAssetBundleComponent("a.unity3d"), nullptr);
        bool answered = false;
        abm->GetAssetBundleComponentAsync("top.unity3d", [&](Ptr c) { answered = c != nullptr; });
        ASSERT_TRUE(FramesUntil([&] { return answered; }));
        // The dependencies are not in the cache, since without a manifest nothing tells the
        // manager about them.
        EXPECT_FALSE(abm->AssetBundleComponentExist("b.unity3d"));
        EXPECT_FALSE(abm->AssetBundleComponentExist("left.unity3d"));
        EXPECT_EQ(Logged("no AssetBundleManifest"), 1) << "warned once";
    }
}

// A reload drops what was cached and under way. Callers from before it get null, and a request
// made right after the call is answered from the new manifest, whether the reload has finished or
// still needs frames.
TEST_F(Assets, ReloadAnswersLoadsUnderWayWithNullAndHoldsNewOnes) {
    for (bool sync : {false, true}) {
        SCOPED_TRACE(sync ? "CleanAndReloadSync" : "CleanAndReload");
        // Built anew in each round, because the round before left the changed graph on disk.
        Graph(kGraph);
        Boot();
        abm->GetAssetBundleComponent("base.unity3d");
        std::vector<std::string> answers;
        abm->GetAssetBundleComponentAsync(
            "top.unity3d", [&](Ptr c) { answers.push_back(c ? "top" : "top null"); });
        // New content: a no longer needs b.
        auto changed = kGraph;
        for (auto& [name, deps] : changed)
            if (name == "a.unity3d") deps.clear();
        // Replaces the files under the running manager, which keeps using the manifest it has read
        // until the reload.
        Graph(changed);
        if (sync)
            abm->CleanAndReloadSync();
        else
            abm->CleanAndReload();
        // The log is shared by both rounds and each reload adds one line, so the second round sees
        // 2.
        EXPECT_EQ(Logged("there are unfinish load command"), sync ? 2 : 1);
        abm->GetAssetBundleComponentAsync("a.unity3d",
                                          [&](Ptr c) { answers.push_back(c ? "a" : "a null"); });
        ASSERT_TRUE(FramesUntil([&] { return answers.size() == 2; }));
        // The old request is answered before the new one, and each exactly once.
        EXPECT_EQ(answers, (std::vector<std::string>{"top null", "a"}));
        EXPECT_FALSE(abm->AssetBundleComponentExist("top.unity3d"));
        // -1 means that b is neither cached nor pending. With the old manifest a would have
        // brought it in.
        EXPECT_EQ(Count("b.unity3d"), -1) << "a loaded with the new manifest";
        EXPECT_EQ(Count("a.unity3d"), 1);
        EXPECT_NE(abm->manifest(), nullptr);
        Frames(5);
        EXPECT_EQ(abm->queuedCommands(), 0u);
        EXPECT_EQ(abm->waitingRequests(), 0u);
        Shutdown();
    }
}

// On an editor platform the manager reads no manifest and answers every request with null,
// although the bundles are there on disk.
TEST_F(Assets, DevelopmentModeUsesNoBundles) {
    Graph(kGraph);
    Boot(true, engine::RuntimePlatform::OSXEditor);
    EXPECT_EQ(abm->manifest(), nullptr);
    EXPECT_EQ(abm->GetAssetBundleComponent("a.unity3d"), nullptr);
    bool called = false;
    // The callback still comes, inside the call, so callers need no separate path for this mode.
    abm->GetAssetBundleComponentAsync("a.unity3d", [&](Ptr c) { called = c == nullptr; });
    EXPECT_TRUE(called);
    // One line for the blocking request and one for the queued one.
    EXPECT_EQ(Logged("current runtime platform or mode the AssetBundle is not valid,please check"),
              2);
}

// Both requests share one command. An exception from the first callback must neither stop the
// second nor leave a request counted as waiting.
TEST_F(Assets, CallbackThatThrowsDoesNotKeepOthersWaiting) {
    Graph(kGraph);
    Boot();
    int served = 0;
    abm->GetAssetBundleComponentAsync("a.unity3d", [](Ptr) { throw std::runtime_error("boom"); });
    abm->GetAssetBundleComponentAsync("a.unity3d", [&](Ptr c) { served += c != nullptr; });
    ASSERT_TRUE(FramesUntil([&] { return served == 1; }));
    EXPECT_EQ(abm->waitingRequests(), 0u);
}

// These are static functions, so the device boots without managers and the assets path is set by
// hand.
TEST_F(Assets, PathRules) {
    Boot(false);
    Tessera::Util::SetAssetsPath((dir / "assets").string());
    struct Case {
        std::string res;
        bool dlc;
        std::string bundle, asset;
    };
    // The path is lower-cased, the second and third segments joined by an underscore name the
    // bundle, and the last segment is the asset; segments between are dropped.
    // DLC/Pack/Sub/Dir/Item thus gives dlc/pack_sub.unity3d and item, without dir. The prefix
    // counts only at the very start of the path.
    const Case cases[] = {
        {"DLC/Pack/Sub/Dir/Item", true, "dlc/pack_sub.unity3d", "item"},
        {"dlc/a/b/c/x", true, "dlc/a_b.unity3d", "x"},
        {"ui/x", false, "", ""},
        {"ui/dlc/a/b/c", false, "", ""},
    };
    for (const Case& k : cases) {
        // Starting from a question mark shows that a path without the prefix also sets both
        // outputs, to empty strings.
        std::string b = "?", a = "?";
        EXPECT_EQ(AssetBundleManager::IsDlcPath(k.res, b, a), k.dlc) << k.res;
        EXPECT_EQ(b, k.bundle) << k.res;
        EXPECT_EQ(a, k.asset) << k.res;
    }
    std::string b, a;
    try {
        // Three segments are too few: the bundle name needs two after the prefix and the asset one
        // more.
        AssetBundleManager::IsDlcPath("dlc/pack/item", b, a);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "DLC ResPath Error: splits.Length = 3, resPath = dlc/pack/item");
    }
    // The leading dlc/ is replaced by the folder for downloaded content; other bundle paths are
    // appended to the assets path unchanged.
    EXPECT_EQ(AssetBundleManager::AbPathToFullPath("dlc/a_b.unity3d"),
              Tessera::Util::AssetsDLC() + "/a_b.unity3d");
    EXPECT_EQ(AssetBundleManager::AbPathToFullPath("ui/x.unity3d"),
              (dir / "assets/ui/x.unity3d").string());
}

TEST_F(Assets, DownloadedContentBundlesLiveUnderTheDlcFolder) {
    // Graph would name the asset after the bundle, pack_sub; here it is called item, so the
    // description is written out.
    Bundles(
        nlohmann::json::array({{{"name", "dlc/pack_sub.unity3d"}, {"assets", {"t/item.json"}}}}));
    Boot();
    Tessera::Util::SetAssetsPath((dir / "assets").string());
    Ptr c = abm->GetAssetBundleComponent("dlc/pack_sub.unity3d");
    ASSERT_NE(c, nullptr);
    // The path of the opened bundle shows which file the manager chose.
    EXPECT_EQ(c->AssetBundle()->path(), (dir / "assets/dlc/pack_sub.unity3d").string());
}

}  // namespace assets_test
