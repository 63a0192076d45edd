#include "golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "scratch.h"

namespace nelvo::test {

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The lines between the common start and the common end of two texts, as
// "-" (the golden file's) and "+" (what the run gave) lines.
std::string difference(const std::string& want, const std::string& got) {
  std::vector<std::string> a = lines_of(want), b = lines_of(got);
  size_t start = 0;
  while (start < a.size() && start < b.size() && a[start] == b[start]) ++start;
  size_t end_a = a.size(), end_b = b.size();
  while (end_a > start && end_b > start && a[end_a - 1] == b[end_b - 1]) --end_a, --end_b;
  std::string text = "@@ line " + std::to_string(start + 1) + "\n";
  for (size_t i = start; i < end_a; ++i) text += "-" + a[i] + "\n";
  for (size_t i = start; i < end_b; ++i) text += "+" + b[i] + "\n";
  if (end_a == start && end_b == start) text += "(the same lines; the line ends differ)\n";
  return text;
}

}  // namespace

void expect_golden(const std::string& name, const std::string& text) {
  std::string path = std::string(NELVO_GOLDEN) + "/" + name;
  std::string want = exists(path) ? read_file(path) : "";
  const char* regenerate = std::getenv("NELVO_REGENERATE");
  if (regenerate && std::string(regenerate) == "1") {
    // Written anew on purpose: never a pass, so that the diff is looked at.
    write_file(path, text);
    if (want != text) ADD_FAILURE() << "rewrote " << name << ":\n" << difference(want, text);
    else GTEST_SKIP() << name << " regenerated, unchanged";
    return;
  }
  ASSERT_TRUE(exists(path)) << "no golden file " << name << "; run with NELVO_REGENERATE=1";
  if (want != text) ADD_FAILURE() << name << " differs:\n" << difference(want, text);
}

}  // namespace nelvo::test
