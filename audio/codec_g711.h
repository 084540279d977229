#pragma once
// G.711 sample coding, one byte per 16-bit sample. A-law takes the sample
// down to 13 bits by division by 8 (truncating toward zero) and inverts the
// even bits (0x55); mu-law takes it to 14 bits by an arithmetic shift right
// by 2, adds the bias 33 and clips at 8159.

#include <cstdint>

uint8_t LinearToALaw(int16_t sample);
int16_t ALawToLinear(uint8_t code);
uint8_t LinearToMuLaw(int16_t sample);
int16_t MuLawToLinear(uint8_t code);
