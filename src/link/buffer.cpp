#include "link/buffer.h"

namespace nelvo {

uint8_t buffer[buffer_size];

}  // namespace nelvo
