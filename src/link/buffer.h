// The one data buffer: every header, field, count, record and block passes
// through it.
#pragma once
#include <cstdint>

namespace nelvo {

constexpr int buffer_size = 32768;
extern uint8_t buffer[buffer_size];

}  // namespace nelvo
