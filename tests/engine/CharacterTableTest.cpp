#include "engine/CharacterTable.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::uint8_t direction(UChar32 c) { return static_cast<std::uint8_t>(u_charDirection(c)); }
char16_t folded(UChar32 c) {
    const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    return static_cast<char16_t>(f <= 0xFFFF ? f : c);
}

// Every code point looked up by four threads at once, each starting at another block, so that
// they meet in blocks not yet filled: each answer is ICU's, within the plane and beyond it.
template <typename T, T (*Ask)(UChar32)>
int wrongAnswers() {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (UChar32 t = 0; t < 4; ++t)
        threads.emplace_back([&wrong, t] {
            for (UChar32 k = 0; k <= 0x10FFFF; ++k) {
                const UChar32 c = (k + t * 0x4321) % 0x110000;
                if (korvane::CharacterTable<T, Ask>::get(c) != Ask(c)) ++wrong;
            }
        });
    for (auto& t : threads) t.join();
    return wrong.load();
}

TEST(CharacterTableTest, AnswersAsAskedForEveryCodePointFromManyThreads) {
    EXPECT_EQ((wrongAnswers<std::uint8_t, direction>()), 0) << "bidirectional classes";
    EXPECT_EQ((wrongAnswers<char16_t, folded>()), 0) << "folded characters";
}

}  // namespace
