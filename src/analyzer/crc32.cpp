/*
 * Takes the CRC a byte at a time through a 256-entry table that the first call builds.
 */
#include "analyzer/crc32.h"

namespace nelvo {

uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, size_t size) {
  static uint32_t table[256];
  static bool made = false;
  if (!made) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    made = true;
  }
  // Undoes the closing inversion of the call before, so blocks chain; 0 becomes 0xFFFFFFFF.
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace nelvo
