// Every test program lays out text with the fonts the application uses and no others (the
// fontconfig file made from tests/fonts.conf.in), set before anything lays out text.
#include <cstdlib>

namespace {

const bool kFontsPinned = [] {
    ::setenv("FONTCONFIG_FILE", KV_TEST_FONTS_CONF, 1);
    return true;
}();

}  // namespace
