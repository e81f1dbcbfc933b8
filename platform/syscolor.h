#pragma once
// The desktop's named interface colours by their Windows index (button face 15,
// highlight 13, window 5...), in the COLORREF layout: red in the low byte.
#include <cstdint>

namespace plat {

// The colour for a Windows system-colour index; 0 for an index without one.
uint32_t SystemColor(int index);

}  // namespace plat
