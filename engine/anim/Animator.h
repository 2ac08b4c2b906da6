#pragma once
// A state-machine animator reduced to what the headless client needs: named states, triggers
// that move between them, and the record of what was fired.
#include <map>
#include <string>
#include <vector>

#include "engine/core/Component.h"

namespace engine {

class Animator : public Behaviour {
public:
    const char* TypeName() const override { return "Animator"; }

    // Transitions authored as "trigger" -> "state"; a trigger without one keeps the state.
    std::map<std::string, std::string> transitions;
    std::string state = "Idle";
    float speed = 1.0f;

    void SetTrigger(const std::string& name);
    void ResetTrigger(const std::string& name);
    void Play(const std::string& stateName) { state = stateName; }
    const std::vector<std::string>& firedTriggers() const { return m_fired; }

private:
    std::vector<std::string> m_fired;
};

void RegisterAnimComponents();

}  // namespace engine
