// A module of the tests' own (libkv_probemodule.so) for fnd::Module: like every module of ours it
// has no copy of fnd and uses the program's; it says which run loop its references reach.
#include "fnd/RunLoop.h"

extern "C" __attribute__((visibility("default"))) int kv_probe_answer() { return 42; }

// fnd::RunLoop::main as this module's code reaches it.
extern "C" __attribute__((visibility("default"))) const void* kv_probe_run_loop_main_function() {
    return reinterpret_cast<const void*>(&fnd::RunLoop::main);
}

// The main run loop as this module's code sees it.
extern "C" __attribute__((visibility("default"))) const void* kv_probe_main_run_loop() { return &fnd::RunLoop::main(); }
