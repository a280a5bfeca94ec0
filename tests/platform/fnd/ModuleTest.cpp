// fnd::Module: our shared modules, loaded from the lib folder beside the program when first
// asked for, using the program's fnd (this test program holds all of fnd and exports it, as every
// user of a module does: kv_module_host).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "fnd/Module.h"
#include "fnd/RunLoop.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProbe = "libkv_probemodule.so";

// Sets an environment variable for the scope, then puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

fs::path programFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

TEST(Module, LooksInTheLibFolderBesideTheProgramsThenInItsOwn) {
    ::unsetenv("KV_MODULE_DIR");
    EXPECT_EQ(fnd::Module::searchFolders(),
              (std::vector<std::string>{(programFolder().parent_path() / "lib").string(), programFolder().string()}));
    ScopedEnv named("KV_MODULE_DIR", "/somewhere/else");
    EXPECT_EQ(fnd::Module::searchFolders(), std::vector<std::string>{"/somewhere/else"});
}

TEST(Module, LoadsOnFirstUseAndBindsToTheProgramsRunLoops) {
    ::unsetenv("KV_MODULE_DIR");
    fnd::Module module(kProbe);
    EXPECT_FALSE(module.isLoaded());
    EXPECT_EQ(module.path(), "");
    std::string why;
    auto answer = reinterpret_cast<int (*)()>(module.symbol("kv_probe_answer", &why));
    ASSERT_TRUE(answer) << why;
    EXPECT_EQ(answer(), 42);
    EXPECT_TRUE(module.isLoaded());
    EXPECT_EQ(fs::path(module.path()), kvtest::binaryDir() / "lib" / kProbe);
    // One run loop for the program and the module: the module's references reach the program's.
    auto function = reinterpret_cast<const void* (*)()>(module.symbol("kv_probe_run_loop_main_function"));
    auto loop = reinterpret_cast<const void* (*)()>(module.symbol("kv_probe_main_run_loop"));
    ASSERT_TRUE(function && loop);
    EXPECT_EQ(function(), reinterpret_cast<const void*>(&fnd::RunLoop::main));
    EXPECT_EQ(loop(), &fnd::RunLoop::main());
    // A name it does not have.
    EXPECT_EQ(module.symbol("kv_probe_nothing", &why), nullptr);
    EXPECT_NE(why.find("libkv_probemodule.so has no kv_probe_nothing"), std::string::npos) << why;
}

TEST(Module, AModuleThatIsNotThereSaysWhereItWasLookedForEveryTime) {
    ::unsetenv("KV_MODULE_DIR");
    fnd::Module module("libkv_nosuchmodule.so");
    std::string why;
    EXPECT_FALSE(module.load(&why));
    EXPECT_NE(why.find("cannot load libkv_nosuchmodule.so: "), std::string::npos) << why;
    EXPECT_NE(why.find((programFolder().parent_path() / "lib").string()), std::string::npos) << why;
    std::string again;
    EXPECT_EQ(module.symbol("anything", &again), nullptr);
    EXPECT_EQ(again, why);
    EXPECT_FALSE(module.isLoaded());
    EXPECT_EQ(module.path(), "");
}

TEST(Module, ANamedFolderIsTheOnlyOneLookedIn) {
    kvtest::TempDir empty;
    ScopedEnv named("KV_MODULE_DIR", empty.str());
    fnd::Module module(kProbe);
    std::string why;
    EXPECT_FALSE(module.load(&why));
    EXPECT_EQ(why, "cannot load libkv_probemodule.so: not found in " + empty.str());
}

TEST(Module, AFileThatIsNoModuleSaysWhatTheLoaderSaid) {
    kvtest::TempDir folder;
    kvtest::writeFile(folder / "libkv_broken.so", "not an ELF file");
    ScopedEnv named("KV_MODULE_DIR", folder.str());
    fnd::Module module("libkv_broken.so");
    std::string why;
    EXPECT_FALSE(module.load(&why));
    EXPECT_NE(why.find("cannot load libkv_broken.so: " + (folder / "libkv_broken.so").string()), std::string::npos)
        << why;
}

}  // namespace
