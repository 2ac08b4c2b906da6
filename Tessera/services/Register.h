#pragma once
// The services folder's part of putting the framework together.
namespace Tessera {

// Checks the "crash_reports" settings section ({"host": the collection server}).
void RegisterServices();

}  // namespace Tessera
