// Golden files beside the tests.
#pragma once
#include <string>

namespace nelvo::test {

// Compares text with a golden file beside the tests, showing every line
// that differs. NELVO_REGENERATE=1 (and no other value) writes it anew
// instead, and the test then fails with the diff, or is skipped when
// nothing changed.
void expect_golden(const std::string& name, const std::string& text);

}  // namespace nelvo::test
