#pragma once
#include <unicode/umachine.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace korvane {

// What a function of one character (ICU's class of it, its folded form) answers, kept for the
// Basic Multilingual Plane: the page text code asks it of every character several times, and ICU
// is asked once per block of 256 code points in the process, the first time a character of the
// block is looked up. Characters beyond the plane are asked each time. Any thread may look up;
// two that fill one block at once store the same answers.
template <typename T, T (*Ask)(UChar32)>
class CharacterTable {
public:
    // Inlined where it is asked in a loop: a call costs more than the look-up.
    [[gnu::always_inline]] static T get(UChar32 c) {
        const auto k = static_cast<std::uint32_t>(c);
        if (k <= 0xFFFF && ready_[k >> 8].load(std::memory_order_acquire))
            return answers_[k].load(std::memory_order_relaxed);
        return askAndKeep(c);
    }

private:
    [[gnu::noinline]] static T askAndKeep(UChar32 c) {
        if (c < 0 || c > 0xFFFF) return Ask(c);
        const auto block = static_cast<std::size_t>(c) >> 8;
        for (std::size_t k = block << 8; k < (block + 1) << 8; ++k)
            answers_[k].store(Ask(static_cast<UChar32>(k)), std::memory_order_relaxed);
        ready_[block].store(true, std::memory_order_release);
        return answers_[static_cast<std::size_t>(c)].load(std::memory_order_relaxed);
    }

    static inline std::atomic<bool> ready_[256];
    static inline std::atomic<T> answers_[0x10000];
};

}  // namespace korvane
