#pragma once
#include "fnd/Value.h"

// Readers of numbers from configuration values. Each reads a number or a string (by its leading
// numeric text) and returns whether it read a value; anything else (absent, null, arrays, NaN)
// returns false and leaves the out-parameter alone. Out-of-range values are clamped.
namespace korvane {

bool mediatorIntVal(int* out, const fnd::Value* obj);
bool mediatorFloatVal(float* out, const fnd::Value* obj);
bool mediatorDoubleVal(double* out, const fnd::Value* obj);

}  // namespace korvane
