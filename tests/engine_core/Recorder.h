/*
 * Turns engine callbacks into lines of text such as "r.Update", so that a test can compare the
 * order of calls with a list. A Recorder writes to the Journal it points to and stays silent while
 * that pointer is null, which loses calls made before it is set. It does not own the journal,
 * which must outlive it because OnDisable and OnDestroy are recorded too.
 */
#pragma once
// A behaviour that writes every life-cycle call it gets into a shared journal.
#include <string>
#include <vector>

#include "engine/core/GameObject.h"

struct Journal {
    std::vector<std::string> lines;
    void Add(const std::string& s) { lines.push_back(s); }
    // Empties the journal as it returns the lines, so the next Take holds only what came later.
    std::vector<std::string> Take() { return std::exchange(lines, {}); }
};

class Recorder : public engine::Behaviour {
public:
    Journal* journal = nullptr;
    std::string tagName = "r";
    // Silences the three per-frame calls only; life-cycle calls are still written.
    bool recordFrames = true;
    const char* TypeName() const override { return "Recorder"; }
    void Awake() override { Log("Awake"); }
    void OnEnable() override { Log("OnEnable"); }
    void Start() override { Log("Start"); }
    void FixedUpdate() override {
        if (recordFrames) Log("FixedUpdate");
    }
    void Update() override {
        if (recordFrames) Log("Update");
    }
    void LateUpdate() override {
        if (recordFrames) Log("LateUpdate");
    }
    void OnDisable() override { Log("OnDisable"); }
    void OnDestroy() override { Log("OnDestroy"); }
    void OnApplicationPause(bool p) override { Log(p ? "Pause(true)" : "Pause(false)"); }
    void OnApplicationFocus(bool f) override { Log(f ? "Focus(true)" : "Focus(false)"); }
    void OnApplicationQuit() override { Log("Quit"); }

private:
    void Log(const std::string& what) {
        if (journal) journal->Add(tagName + "." + what);
    }
};
