// The one data buffer: every header, field, count, record and block passes
// through it.
#pragma once
#include <cstdint>

#include "lines/budgets.h"

namespace nelvo {

extern uint8_t buffer[buffer_size];

}  // namespace nelvo
