#pragma once

namespace korvane {

// Registers the adapters of this program in the shared registry, once (later calls do
// nothing). Rotation views call it before they fetch a configuration, so every network type
// that has an adapter here is known when the configuration is parsed.
void mediatorRegisterBuiltInAdapters();

}  // namespace korvane
