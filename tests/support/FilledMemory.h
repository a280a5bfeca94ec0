#pragma once
// Decoding in memory that held something else: a test runs itself again in two processes whose
// allocations start filled with two different bytes, and compares what each made. A pixel that
// comes from memory nobody wrote differs between the two; one that comes from the input does not.
#include <map>
#include <string>

namespace kvtest {

// What each case made, by its name (one line of text each: no tab or line break in either).
using Outcomes = std::map<std::string, std::string>;

// Whether this process is such a run, and then the byte its memory is filled with.
bool inFilledMemoryRun(int* fill);

// In such a run: hands the outcomes back to the test that started it.
void reportOutcomes(const Outcomes& outcomes);

// Runs `test` ("Suite.Name") of this program in a process of its own, glibc's heap blocks
// (without the per-thread cache, none mapped apart) or the address checker's filled with `fill`
// when handed out, and returns what it reported. A run that fails or hangs fails the test.
Outcomes outcomesWithMemoryFilled(const std::string& test, int fill);

}  // namespace kvtest
