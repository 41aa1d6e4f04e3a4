/*
 * Three integer centring rules; the division truncates, so an odd blank of room falls behind the
 * text.
 */
#include "screen/centring.h"

#include <algorithm>

long CentringBlanks(std::size_t length) { return (80 - static_cast<long>(length)) / 2; }

int CentredColumn(std::size_t length, int width) {
  return static_cast<int>(std::max(1L, (width - static_cast<long>(length)) / 2));
}

int EvenCentringBlanks(std::size_t length) {
  const int room = 80 - static_cast<int>(std::min<std::size_t>(length, 78));
  const int half = room / 2;
  // Length 9 gives room 71 and half 35, which becomes 36; length 11 gives room 69 and keeps half
  // 34.
  return room % 2 == 1 && half % 2 == 1 ? half + 1 : half;
}
