#include "dialogs/TableViewCellUtils.h"

#include <cmath>

#include "core/StringUtils.h"
#include "gfx/Font.h"

namespace korvane {

namespace {
constexpr double kMargin = 9;
constexpr double kSegmentWidth = 44;
constexpr double kSegmentedHeight = 32;
}  // namespace

gfx::Rect cellTextFieldFrame(gfx::Size content, bool hasTitle) {
    if (hasTitle) return gfx::Rect(100, 11, 190, 24);
    return gfx::Rect(kMargin, 11, content.width - kMargin, 24);
}

gfx::Rect cellSwitchFrame(gfx::Size content, gfx::Size switchSize) {
    return gfx::Rect(content.width - (switchSize.width + kMargin), kMargin, switchSize.width, switchSize.height);
}

gfx::Rect cellSegmentedControlFrame(gfx::Size content, int numberOfSegments) {
    double w = numberOfSegments * kSegmentWidth;
    return gfx::Rect(std::round(content.width - (w + kMargin)), std::round((content.height - kSegmentedHeight) / 2), w,
                     kSegmentedHeight);
}

gfx::Rect cellSegmentedTitleFrame(gfx::Size content, double controlWidth) {
    return gfx::Rect(kMargin, 0, content.width - (kMargin + 18 + controlWidth + kMargin), content.height);
}

gfx::Rect cellSliderFrame(gfx::Size content, double sliderHeight) {
    return gfx::Rect(kMargin, std::trunc((content.height - sliderHeight) / 2), content.width - 2 * kMargin,
                     sliderHeight);
}

gfx::Size calcDescriptionFooterSize(const std::optional<std::string>& text, double width, int numberOfLines) {
    if (!text) return gfx::Size();
    return calcSizeLines(*text, numberOfLines, width - 40, gfx::Font::systemFont(14), gfx::LineBreakMode::WordWrap);
}

}  // namespace korvane
