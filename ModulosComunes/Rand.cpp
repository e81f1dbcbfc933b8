/*
 * Draws pseudo-random numbers from one atomic 32-bit state shared by all threads. The number and
 * text functions go through rand(), which seeds from the clock if needed, so calling init() first
 * is optional.
 */
#include "Rand.h"

#include <ctime>

#include "DString.h"

std::atomic<uint32_t> Rand::seed{0};

uint32_t Rand::CurentTime() { return static_cast<uint32_t>(std::time(nullptr)); }

void Rand::init() { seed.store(CurentTime(), std::memory_order_relaxed); }

int Rand::randReentrant(uint32_t* state) {
  uint32_t s = *state;
  s = s * 1103515245u + 12345u;
  // Low bits of such a generator repeat quickly, so only higher ones are used: 11, 10 and 10 bits
  // from three steps make 31, never negative.
  uint32_t r = (s >> 16) & 0x7FFu;
  s = s * 1103515245u + 12345u;
  r = (r << 10) ^ ((s >> 16) & 0x3FFu);
  s = s * 1103515245u + 12345u;
  r = (r << 10) ^ ((s >> 16) & 0x3FFu);
  *state = s;
  return static_cast<int>(r);
}

int Rand::rand() {
  // Each caller advances the shared state with a compare-and-swap, so two threads
  // never draw from the same state and no update is lost.
  uint32_t current = seed.load(std::memory_order_relaxed);
  for (;;) {
    uint32_t next = current != 0 ? current : CurentTime();
    const int r = randReentrant(&next);
    // On failure current receives the state now stored, and the draw is repeated from it.
    if (seed.compare_exchange_weak(current, next, std::memory_order_relaxed)) return r;
  }
}

int Rand::rand(int num) {
  if (num == 0) return 0;
  return rand() % num;
}

void Rand::RandomBytes(DString& str, int num) {
  if (num < 0) num = 0;
  char* p = str.pchar(num);
  if (p == nullptr) return;
  for (int i = 0; i < num; ++i) p[i] = static_cast<char>(rand() & 0xFF);
  p[num] = '\0';
}

void Rand::RandomText(DString& str, int num) {
  static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  if (num <= 0) {
    str = "";
    return;
  }
  char* p = str.pchar(num);
  if (p == nullptr) return;
  // The mask gives 0 to 31, exactly the 32 letters of the alphabet.
  for (int i = 0; i < num; ++i) p[i] = alphabet[rand() & 0x1F];
  p[num] = '\0';
}
