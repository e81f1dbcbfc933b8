#pragma once
// The system's one pseudo-random generator (not cryptographic): names and suffixes
// that must differ from run to run and from call to call.
#include <atomic>
#include <cstdint>

class DString;

class Rand {
 public:
  // Whole seconds since 1 January 1970.
  static uint32_t CurentTime();
  // Seeds the shared state from the clock.
  static void init();
  // 0 .. 2,147,483,647; seeds first when the state is 0.
  static int rand();
  // 0 when num is 0, else rand() % num.
  static int rand(int num);
  // One output of the generator, advancing *state.
  static int randReentrant(uint32_t* state);
  // str holds exactly num random bytes followed by a zero byte.
  static void RandomBytes(DString& str, int num);
  // str becomes num characters of "0123456789ABCDEFGHIJKLMNOPQRSTUV".
  static void RandomText(DString& str, int num);

  // The shared state; 0 means not seeded yet.
  static std::atomic<uint32_t> seed;
};
