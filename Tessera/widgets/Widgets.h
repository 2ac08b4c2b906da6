#pragma once
// Registration of the widget components (counters, rolling numbers, object reset).
namespace Tessera {

void RegisterWidgets();

}  // namespace Tessera
