/*
 * Each helper has the compiler's overflow builtin compute the result and report whether it fits,
 * so the undefined behaviour of signed overflow is never reached.
 */
#pragma once
// Checked signed 32-bit arithmetic: a result out of range raises IntegerOverflowError.

#include <cstdint>

#include "base/errors.h"

namespace tvx {

inline std::int32_t CheckedAdd(std::int32_t a, std::int32_t b) {
  std::int32_t r;
  if (__builtin_add_overflow(a, b, &r))
    throw IntegerOverflowError();
  return r;
}
inline std::int32_t CheckedSub(std::int32_t a, std::int32_t b) {
  std::int32_t r;
  if (__builtin_sub_overflow(a, b, &r))
    throw IntegerOverflowError();
  return r;
}
inline std::int32_t CheckedMul(std::int32_t a, std::int32_t b) {
  std::int32_t r;
  if (__builtin_mul_overflow(a, b, &r))
    throw IntegerOverflowError();
  return r;
}
inline std::int32_t CheckedNeg(std::int32_t a) {
  // Fails only for the smallest value: 0 - (-2147483648) is 2147483648, one above the largest.
  return CheckedSub(0, a);
}

}  // namespace tvx
