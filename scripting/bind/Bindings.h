#pragma once
// The binding surface: every exposed class, registered into a fresh virtual machine in one pass.
namespace luart {
class State;
}

namespace Tessera {

// Registers every exposed class and delegate type; logs "Register lua type cost time: {0}".
void RegisterBindings(luart::State& state);

}  // namespace Tessera
