// Two traces set side by side by what crossed the cable, not by access: the
// exchanges, the link mode of each, and every byte with the part of the
// protocol it belongs to. A run on a failing set-up beside a good one.
#pragma once
#include <string>
#include <vector>

#include "analyzer/protocol_decoder.h"

namespace nelvo {

// The first difference, in words naming both traces as name_a and name_b,
// or that they agree; differ tells which.
std::string compare_exchanges(const std::vector<exchange>& a, const std::vector<exchange>& b,
                              const std::string& name_a, const std::string& name_b, bool& differ);

}  // namespace nelvo
