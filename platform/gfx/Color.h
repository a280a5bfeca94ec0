#pragma once
#include <vector>

namespace gfx {

// A colour with components from 0 to 1, not premultiplied. It remembers whether it was made as
// a grey (white, alpha) or as RGB (red, green, blue, alpha), because callers count components.
struct Color {
    enum class Model { Gray, RGB };

    double red = 0, green = 0, blue = 0, alpha = 1;
    Model model = Model::RGB;

    constexpr Color() = default;
    constexpr Color(double r, double g, double b, double a = 1)
        : red(r), green(g), blue(b), alpha(a) {}

    static constexpr Color rgba(double r, double g, double b, double a = 1) {
        return Color(r, g, b, a);
    }
    static constexpr Color white(double w, double a = 1) {
        Color c(w, w, w, a);
        c.model = Model::Gray;
        return c;
    }
    // Components by count, as the platform's colour objects give them: 2 for grey, 4 for RGB.
    // Any other count gives no colour.
    static bool fromComponents(const std::vector<double>& comps, Color* out);

    static constexpr Color black() { return white(0); }
    static constexpr Color clear() { return white(0, 0); }
    static constexpr Color whiteColor() { return white(1); }

    int numberOfComponents() const { return model == Model::Gray ? 2 : 4; }
    std::vector<double> components() const;

    Color withAlpha(double a) const {
        Color c = *this;
        c.alpha = a;
        return c;
    }

    // Premultiplied ARGB32 pixel value (cairo's layout), components clamped to 0..1.
    unsigned int argb32() const;

    bool operator==(const Color& o) const = default;
};

}  // namespace gfx
