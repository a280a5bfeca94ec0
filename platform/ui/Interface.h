#pragma once
#include <functional>
#include <string>

#include "ui/Responder.h"

namespace ui {

// Interface files: a builder registered under a name makes a view hierarchy for an owner and
// sets the owner's outlets (the owner keeps what it was given; nothing else holds the objects).
// Builders are C++ code beside the screen that owns them; the phone and tablet variants of a
// file are separate names. Register from the owner's own source file (a registration in a file
// nothing refers to may be left out of the program by the linker), or call registerBuilder
// before the first load.
class Interface {
public:
    // Returns false when the owner is not of the kind the file is made for.
    using Builder = std::function<bool(Responder& owner)>;

    static void registerBuilder(const std::string& name, Builder builder);
    // A builder for owners of one class.
    template <typename Owner>
    static void registerBuilder(const std::string& name, std::function<void(Owner&)> build) {
        registerBuilder(name, Builder([build = std::move(build)](Responder& owner) {
                            auto* typed = dynamic_cast<Owner*>(&owner);
                            if (!typed) return false;
                            build(*typed);
                            return true;
                        }));
    }
    static void unregisterBuilder(const std::string& name);
    static bool exists(const std::string& name);
    // Builds the file for the owner. False (and a console line) when no builder has the name or
    // the owner is of the wrong kind.
    static bool load(const std::string& name, Responder& owner);
};

// Registers a builder while the program starts: `static ui::InterfaceRegistration r("Name", fn);`
struct InterfaceRegistration {
    template <typename Owner>
    InterfaceRegistration(const std::string& name, void (*build)(Owner&)) {
        Interface::registerBuilder<Owner>(name, std::function<void(Owner&)>(build));
    }
};

}  // namespace ui
