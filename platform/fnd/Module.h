#pragma once
#include <mutex>
#include <string>
#include <vector>

namespace fnd {

// One of our own shared modules (libkv_webengine.so, libkv_movieengine.so, libkv_netengine.so),
// loaded with dlopen the first time something asks for one of its symbols. A module holds a piece
// of the platform whose libraries weigh on every process that maps them (the web engine, the
// media framework, libcurl):
// the program maps those only when the piece is first used, not at start.
//
// Where a module is looked for, in order: the folder $KV_MODULE_DIR names, and nothing else when
// it is set; else the "lib" folder beside the program's folder (build/release/bin/korvane finds
// build/release/lib/), then the program's own folder.
//
// A module may use fnd, and nothing else of ours; it has no copy of it but uses the program's (one
// set of run loops, one notification centre): a program that uses a module holds all of fnd and
// exports it (the kv_module_host target, which kv_webview brings). A module that does not fit the
// program (a name of fnd it lacks) fails to load, naming the symbol.
//
// Loading happens once; a module that cannot be loaded stays unloaded for the process, and every
// call answers the same reason (the caller logs it, with what it could not do). Any thread.
class Module {
public:
    // `fileName`: the module's file, e.g. "libkv_webengine.so".
    explicit Module(std::string fileName);
    // A module stays loaded until the process ends (code of it may still run on other threads).
    ~Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::string& fileName() const { return fileName_; }

    // Loads the module if it is not yet; false with *whyNot when it cannot be (not found,
    // a library under it missing, a symbol of the program it needs missing).
    bool load(std::string* whyNot = nullptr);
    // The address of a symbol of the module (loaded first); null with *whyNot.
    void* symbol(const char* name, std::string* whyNot = nullptr);
    // Whether it has been loaded in this process (does not try).
    bool isLoaded() const;
    // The file it was loaded from; empty while not loaded.
    std::string path() const;

    // The folders a module is looked for in, in order.
    static std::vector<std::string> searchFolders();

private:
    std::string fileName_;
    mutable std::mutex mutex_;
    bool tried_ = false;
    void* handle_ = nullptr;
    std::string path_;
    std::string why_;
};

}  // namespace fnd
