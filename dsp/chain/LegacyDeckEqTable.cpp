#include "dsp/chain/LegacyDeckEqTable.h"

// Per row: high-pass Hz, Q; low shelf Hz, slope, dB; band shelf Hz, octaves, dB; high shelf
// Hz, slope, dB; low-pass Hz, Q; output gain dB. Rows 4 and 5 repeat rows 2 and 3.
// clang-format off
constexpr LegacyDeckEqTable kLegacyDeckEqTable = {{
  {20, 0.6,  95,  5.66, 1.5,   500, 2,    0.4,   1,     1,   0,    20000, 1.18, -3}, // 0: "Japan 15 IPS"
  {40, 0.6,  190, 5.66, 1.3,   1000, 2,   0.4,   1,     1,   0,    20000, 1.18, -3}, // 1: "Japan 30 IPS"
  {20, 0.7,  60,  0.9,  2.7,   100, 0.9,  -0.3,  3000,  0.7, -0.2, 20000, 0.7,  -3}, // 2: "Swiss 15 IPS"
  {40, 0.7,  200, 0.9,  1.9,   5000, 1.2, -0.5,  1,     0,   0,    20000, 0.7,  -3}, // 3: "Swiss 30 IPS"
  {20, 0.7,  60,  0.9,  2.7,   100, 0.9,  -0.3,  3000,  0.7, -0.2, 20000, 0.7,  -3}, // 4: "Swiss 2 15 IPS"
  {40, 0.7,  200, 0.9,  1.9,   5000, 1.2, -0.5,  1,     0,   0,    20000, 0.7,  -3}, // 5: "Swiss 2 30 IPS"
  {30, 0.7,  50,  4,    4.5,   100, 1.18, 0.62,  5000,  0.7, 2.5,  20000, 0.7,  -3}, // 6: "American 15 IPS"
  {60, 0.7,  100, 2.68, 3.8,   150, 0.9,  -2,    10000, 0.7, 2,    20000, 0.7,  -3}, // 7: "American 30 IPS"
  {20, 0.78, 60,  0.5,  2.8,   1,   1,    0,     3500,  0.7, -0.2, 20000, 0.7,  -3}, // 8: "American 2 15 IPS"
  {40, 0.78, 120, 0.5,  2.4,   15000, 1,  0.5,   1,     1,   0,    20000, 0.7,  -3}, // 9: "American 2 30 IPS"
}};
// clang-format on
