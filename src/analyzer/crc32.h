// The CRC-32 of zlib and PNG (polynomial 0xEDB88320, reflected), as the
// trace decoder tells each data block by it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nelvo {

// The CRC of bytes after the CRC crc of those before them (0 to begin).
uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, size_t size);

}  // namespace nelvo
