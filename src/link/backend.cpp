#include "link/backend.h"

namespace nelvo {

cable* wire = nullptr;

}  // namespace nelvo
