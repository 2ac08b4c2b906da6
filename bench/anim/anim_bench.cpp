// 10,000 running tweens stepped per frame, against a plain loop evaluating the same easings
// into the same fields. The tweens are the kinds a game makes: shortcuts on transforms, rect
// transforms, images and canvas groups, and plain values handed to a setter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "bench/support/Ratios.h"
#include "engine/anim/Tween.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/core/Transform.h"
#include "engine/ui/UI.h"

using namespace engine;

namespace {

constexpr int kTweens = 10000;
constexpr int kKinds = 6;
// Both benchmarks index this with i % 5, so the literal has to follow the length. Five eases
// against six kinds share no factor, so 30 consecutive tweens pair each kind with each ease once.
const Ease kEases[] = {Ease::Linear, Ease::OutQuad, Ease::InOutSine, Ease::OutBack, Ease::OutBounce};

// Durations run from 1.0 to 1.6 s, so that the loops do not all restart in the same frame; tween 9
// gets 9 % 7 = 2, or 1.2 s.
float Duration(int i) {
    return 1.0f + static_cast<float>(i % 7) * 0.1f;
}
float End(int i) {
    return 100.0f + static_cast<float>(i);
}

// One object per tween (the kinds take turns), as a screen full of moving parts has them.
struct Targets {
    std::vector<RectTransform*> rects;
    std::vector<Image*> images;
    std::vector<CanvasGroup*> groups;
    // Given its full size at construction, because the setters hold raw pointers to the elements
    // and a later reallocation would leave them dangling.
    std::vector<float> values = std::vector<float>(kTweens);
    Targets() {
        for (int i = 0; i < kTweens; ++i) {
            // Each object gets all three components although only one field or value is animated,
            // so that index i is valid in every vector whatever the kind.
            GameObject* go = GameObject::Create("T");
            rects.push_back(go->AddComponent<RectTransform>());
            images.push_back(go->AddComponent<Image>());
            groups.push_back(go->AddComponent<CanvasGroup>());
        }
    }
};

void BM_TweenEngine(benchmark::State& state) {
    Player player;
    Targets t;
    for (int i = 0; i < kTweens; ++i) {
        const auto k = static_cast<std::size_t>(i);
        float* v = &t.values[k];
        Tweener* tw = nullptr;
        // The kinds must match the switch in BM_PlainEasingLoop case by case, or the two
        // benchmarks would write different fields.
        switch (i % kKinds) {
            case 0: tw = &Tweens::DOLocalMoveX(t.rects[k], End(i), Duration(i)); break;
            case 1: tw = &Tweens::DOScaleY(t.rects[k], End(i), Duration(i)); break;
            case 2: tw = &Tweens::DOAnchorPosX(t.rects[k], End(i), Duration(i)); break;
            case 3: tw = &Tweens::DOFade(t.images[k], 0.0f, Duration(i)); break;
            case 4: tw = &Tweens::DOFade(t.groups[k], 0.0f, Duration(i)); break;
            default:
                tw = &Tweens::To([v] { return *v; }, [v](float x) { *v = x; }, End(i), Duration(i));
        }
        // Endless restarts keep the full set running however many iterations the benchmark library
        // chooses.
        tw->SetEase(kEases[i % 5]).SetLoops(-1, LoopType::Restart);
    }
    TweenEngine& engine = Tweens::engine();
    // A step of zero time before the timed loop keeps the cost of starting the tweens out of the
    // measurement.
    engine.Update(0, 0);  // every tween started
    for (auto _ : state) {
        engine.Update(1.0f / 60.0f, 1.0f / 60.0f);
        benchmark::DoNotOptimize(t.values.data());
    }
    // Counting tweens rather than frames makes the reported rate one of single tween steps.
    state.SetItemsProcessed(state.iterations() * kTweens);
}
BENCHMARK(BM_TweenEngine);

// The same eases over the same durations, written to the same fields (the values through the
// same kind of setter), with the restart of a loop.
void BM_PlainEasingLoop(benchmark::State& state) {
    Player player;
    Targets t;
    struct Item {
        float from, to, duration, elapsed;
        Ease ease;
        float* field;
        std::function<void(float)> set;
        Transform* marks = nullptr;  // a transform's field: marked changed, as the tweens do
    };
    // An item has either a field or a setter: when field is null, the loop calls set instead.
    std::vector<Item> items;
    for (int i = 0; i < kTweens; ++i) {
        const auto k = static_cast<std::size_t>(i);
        float* v = &t.values[k];
        // Seven initialisers for eight members: marks keeps its default of null unless the case is
        // a transform's field.
        Item it{0, End(i), Duration(i), 0, kEases[i % 5], nullptr, nullptr};
        switch (i % kKinds) {
            // Scale and the two fades start from 1, the other kinds from 0. Colour and group alpha
            // set no marks, since they are not fields of a transform.
            case 0: it.field = &t.rects[k]->localPositionForWriting().x, it.marks = t.rects[k]; break;
            case 1: it.field = &t.rects[k]->localScaleForWriting().y, it.from = 1, it.marks = t.rects[k]; break;
            case 2: it.field = &t.rects[k]->anchoredPositionForWriting().x, it.marks = t.rects[k]; break;
            case 3: it.field = &t.images[k]->color.a, it.from = 1, it.to = 0; break;
            case 4: it.field = &t.groups[k]->alpha, it.from = 1, it.to = 0; break;
            default: it.set = [v](float x) { *v = x; };
        }
        items.push_back(std::move(it));
    }
    for (auto _ : state) {
        for (Item& it : items) {
            it.elapsed += 1.0f / 60.0f;
            // The remainder carries the overshoot into the next round: with a duration of 1.2 s,
            // 1.21 becomes 0.01. Progress therefore stays below 1.
            if (it.elapsed >= it.duration) it.elapsed = std::fmod(it.elapsed, it.duration);
            // Item 0 is linear from 0 to 100 over 1 s, so at 0.25 s it writes 25.
            float x = it.from + (it.to - it.from) * Evaluate(it.ease, it.elapsed / it.duration);
            if (it.field) {
                *it.field = x;
                if (it.marks) it.marks->MarkLayoutDirty();
            } else
                it.set(x);
        }
        benchmark::DoNotOptimize(t.values.data());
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
    // Three JSON arrays grow side by side, one element per state, and are joined at the end. State
    // 19 leads back to state 0 through the % 20.
    std::string clips, states, transitions;
    for (int i = 0; i < 20; ++i) {
        std::string n = std::to_string(i), next = std::to_string((i + 1) % 20);
        // The comma goes before each element but the first, as JSON allows none after the last.
        if (i) clips += ",", states += ",", transitions += ",";
        // Clip 3 takes x from 0 to 3 at 0.25 s and back to 0, while the y scale goes from 1 to 2.
        // BM_PlainCurveLoop relies on the position curve coming first and the scale curve second.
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
    // Parsed once and shared by the thousand animators, so parsing is not timed.
    auto controller = AnimatorController::Parse(RingController(), nullptr);
    std::vector<Animator*> animators;
    for (int i = 0; i < 1000; ++i) {
        auto* a = GameObject::Create("A")->AddComponent<Animator>();
        a->set_controller(controller);
        // Staggered starts spread the state changes over many frames. The largest offset, 36 *
        // 0.013 = 0.468 s, still lies within one 0.5 s clip.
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

// The same curves written into the same objects (each with its animator, left alone), by
// a loop that knows the ring's timing.
void BM_PlainCurveLoop(benchmark::State& state) {
    Player player;
    auto controller = AnimatorController::Parse(RingController(), nullptr);
    struct Obj {
        int clip;
        float time;
        Transform* t;
    };
    std::vector<Obj> objs;
    for (int i = 0; i < 1000; ++i) {
        auto* a = GameObject::Create("A")->AddComponent<Animator>();
        a->set_controller(controller);
        // The same time offsets as in BM_Animators1000, with the starting clips spread around the
        // ring.
        objs.push_back({i % 20, 0.013f * static_cast<float>(i % 37), a->transform()});
    }
    for (auto _ : state) {
        for (Obj& o : objs) {
            o.time += 1.0f / 60.0f;
            // One subtraction is enough because a step of 1/60 s is far shorter than a clip: 0.49
            // becomes about 0.507, then 0.007 in the next clip.
            if (o.time >= 0.5f) {
                o.time -= 0.5f;
                o.clip = (o.clip + 1) % 20;
            }
            // The clip number serves as an index, so the controller has to keep the clips in the
            // order RingController wrote them.
            const auto& clip = controller->clips[static_cast<std::size_t>(o.clip)];
            // The setters take whole vectors, so the components without a curve are read back and
            // passed on unchanged.
            o.t->SetLocalPosition({clip.curves[0].curve.Evaluate(o.time), o.t->localPosition().y, o.t->localPosition().z});
            o.t->SetLocalScale({o.t->localScale().x, clip.curves[1].curve.Evaluate(o.time), o.t->localScale().z});
        }
        benchmark::DoNotOptimize(objs.data());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PlainCurveLoop);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The reporter has to outlive the run, since the ratios are printed from it afterwards. Print
    // is given benchmark names, so renaming a benchmark function means changing the strings below
    // as well.
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print("10,000 tweens: engine / plain easing loop", "BM_TweenEngine", "BM_PlainEasingLoop");
    reporter.Print("1,000 animators: engine / plain curve loop", "BM_Animators1000", "BM_PlainCurveLoop");
    benchmark::Shutdown();
    return 0;
}
