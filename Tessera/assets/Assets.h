#pragma once
// Registration of the asset managers: their component types, and the asset kinds they load
// (object templates, fonts) in bundles and in the built-in resources.
namespace Tessera {

void RegisterAssets();

}  // namespace Tessera
