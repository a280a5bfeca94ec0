#pragma once

// Internal to URL loading: libcurl's process-wide set-up, done once before any handle is made.
namespace fnd::detail {
void ensureCurlInitialized();
}
