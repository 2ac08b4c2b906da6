// 10,000 running tweens stepped per frame, against a plain loop evaluating the same easings
// into the same floats.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/anim/Tween.h"
#include "engine/core/Player.h"

using namespace engine;

namespace {

constexpr int kTweens = 10000;
const Ease kEases[] = {Ease::Linear, Ease::OutQuad, Ease::InOutSine, Ease::OutBack, Ease::OutBounce};

void BM_TweenEngine(benchmark::State& state) {
    Player player;
    std::vector<float> values(kTweens);
    for (int i = 0; i < kTweens; ++i) {
        float* v = &values[static_cast<std::size_t>(i)];
        Tweens::To([v] { return *v; }, [v](float x) { *v = x; }, 100.0f + static_cast<float>(i), 1.0f + static_cast<float>(i % 7) * 0.1f)
            .SetEase(kEases[i % 5])
            .SetLoops(-1, LoopType::Restart);
    }
    TweenEngine& engine = Tweens::engine();
    for (auto _ : state) {
        engine.Update(1.0f / 60.0f, 1.0f / 60.0f);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * kTweens);
}
BENCHMARK(BM_TweenEngine);

void BM_PlainEasingLoop(benchmark::State& state) {
    struct Item {
        float from, to, duration, elapsed;
        Ease ease;
    };
    std::vector<Item> items;
    std::vector<float> values(kTweens);
    for (int i = 0; i < kTweens; ++i)
        items.push_back({0, 100.0f + static_cast<float>(i), 1.0f + static_cast<float>(i % 7) * 0.1f, 0, kEases[i % 5]});
    for (auto _ : state) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            Item& it = items[i];
            it.elapsed += 1.0f / 60.0f;
            if (it.elapsed >= it.duration) it.elapsed = std::fmod(it.elapsed, it.duration);
            values[i] = it.from + (it.to - it.from) * Evaluate(it.ease, it.elapsed / it.duration);
        }
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * kTweens);
}
BENCHMARK(BM_PlainEasingLoop);

}  // namespace

#include "engine/anim/Animator.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"

namespace {

// 20 states in a ring, each a 0.5 s clip of two curves, left at its end by exit time.
std::string RingController() {
    std::string clips, states, transitions;
    for (int i = 0; i < 20; ++i) {
        std::string n = std::to_string(i), next = std::to_string((i + 1) % 20);
        if (i) clips += ",", states += ",", transitions += ",";
        clips += R"({"name": "c)" + n + R"(", "length": 0.5, "curves": [
            {"property": "localPosition.x", "keys": [[0, 0, 1, 1], [0.25, )" + n + R"(, 0, 0], [0.5, 0, -1, -1]]},
            {"property": "localScale.y", "keys": [[0, 1, 0, 0], [0.5, 2, 0, 0]]}]})";
        states += R"({"name": "s)" + n + R"(", "clip": "c)" + n + R"("})";
        transitions += R"({"from": "s)" + n + R"(", "to": "s)" + next + R"(", "hasExitTime": true, "exitTime": 1})";
    }
    return R"({"clips": [)" + clips + R"(], "layers": [{"states": [)" + states +
           R"(], "transitions": [)" + transitions + "]}]}";
}

void BM_Animators1000(benchmark::State& state) {
    Player player;
    auto controller = AnimatorController::Parse(RingController(), nullptr);
    std::vector<Animator*> animators;
    for (int i = 0; i < 1000; ++i) {
        auto* a = GameObject::Create("A")->AddComponent<Animator>();
        a->set_controller(controller);
        a->Step(0.013f * static_cast<float>(i % 37));
        animators.push_back(a);
    }
    for (auto _ : state) {
        for (Animator* a : animators) a->Step(1.0f / 60.0f);
        benchmark::DoNotOptimize(animators.data());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Animators1000);

void BM_PlainCurveLoop(benchmark::State& state) {
    auto controller = AnimatorController::Parse(RingController(), nullptr);
    struct Obj {
        int clip;
        float time;
        Transform* t;
    };
    Player player;
    std::vector<Obj> objs;
    for (int i = 0; i < 1000; ++i)
        objs.push_back({i % 20, 0.013f * static_cast<float>(i % 37), GameObject::Create("P")->transform()});
    for (auto _ : state) {
        for (Obj& o : objs) {
            o.time += 1.0f / 60.0f;
            if (o.time >= 0.5f) {
                o.time -= 0.5f;
                o.clip = (o.clip + 1) % 20;
            }
            const auto& clip = controller->clips[static_cast<std::size_t>(o.clip)];
            o.t->localPosition.x = clip.curves[0].curve.Evaluate(o.time);
            o.t->localScale.y = clip.curves[1].curve.Evaluate(o.time);
        }
        benchmark::DoNotOptimize(objs.data());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PlainCurveLoop);

}  // namespace
