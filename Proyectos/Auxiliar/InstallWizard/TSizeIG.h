#pragma once
// A width and height pair, used for control sizes.
#include <cstdint>

class TSizeIG {
 public:
  int32_t cx;
  int32_t cy;

  TSizeIG() : cx(0), cy(0) {}
  TSizeIG(int32_t _cx, int32_t _cy) : cx(_cx), cy(_cy) {}
};
