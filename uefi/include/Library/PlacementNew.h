// Placement new: constructs an object in memory the caller already owns
// (typically a pool buffer), the only form of `new` this tree uses.
//
// The host build takes it from the C++ library. The images have no C++
// library, so the EFI build declares the two placement forms itself.
#pragma once

#if __STDC_HOSTED__
#include <new>
#else
#include <stddef.h>

[[nodiscard]] inline void *operator new(size_t, void *Where) noexcept {
  return Where;
}
[[nodiscard]] inline void *operator new[](size_t, void *Where) noexcept {
  return Where;
}
#endif
