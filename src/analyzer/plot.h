// A picture of the unit's answers: for each kind of wait, how many reads its
// answers took, on a scale of powers of two, beside the wait's budget
// (marked and labelled), so that the margin shows at a glance. A plain SVG
// that a browser shows.
#pragma once
#include <ostream>
#include <vector>

#include "analyzer/wait_answers.h"

namespace nelvo {

void write_plot(std::ostream& out, const std::vector<wait_answers>& kinds);

}  // namespace nelvo
