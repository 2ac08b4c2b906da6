#pragma once
// A placeholder for protocol bookkeeping: its start-up and per-frame steps do nothing. Kept as a
// plain class because the network library does not depend on the engine.
namespace Tessera::NetWork {

class ProtocolManager {
public:
    void Start() {}
    void Update() {}
};

}  // namespace Tessera::NetWork
