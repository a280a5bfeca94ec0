#pragma once
#include <optional>

#include "fnd/Date.h"
#include "gfx/Color.h"

namespace korvane {

// The host of a rotation view (the ad strip). Every operation is optional: the defaults answer
// "not implemented" (nullopt) or do nothing.
class MediatorDelegate {
public:
    virtual ~MediatorDelegate() = default;

    virtual void mediatorWillPresentFullScreenModal() {}
    virtual void mediatorDidDismissFullScreenModal() {}

    virtual std::optional<gfx::Color> mediatorAdBackgroundColor() { return std::nullopt; }
    virtual std::optional<gfx::Color> backgroundColor() { return std::nullopt; }
    virtual std::optional<gfx::Color> mediatorTextColor() { return std::nullopt; }
    virtual std::optional<gfx::Color> textColor() { return std::nullopt; }
    virtual std::optional<gfx::Color> mediatorSecondaryTextColor() { return std::nullopt; }

    virtual std::optional<fnd::Date> dateOfBirth() { return std::nullopt; }
};

}  // namespace korvane
