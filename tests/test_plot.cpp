// nelvo-trace --plot: the answers of each kind of wait beside its budget, as
// an SVG that a browser shows; read back here as XML.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support.h"

namespace nelvo::test {
namespace {

// Reads the SVG with Python's XML parser and prints, a row a kind of wait:
// its name, its answers, the sum of its bars' counts, its budget, the
// budget mark's label, whether every bar stands left of the mark, and the
// lowest read count of its rightmost bar.
const char* const read_plot = R"(
import sys, xml.etree.ElementTree as et
ns = {'s': 'http://www.w3.org/2000/svg'}
root = et.parse(sys.argv[1]).getroot()
for g in root.findall('s:g', ns):
    bars = g.findall('s:rect', ns)
    mark = g.find("s:line[@class='budget']", ns)
    label = g.find("s:text[@class='budget']", ns)
    x = float(mark.get('x1'))
    left = all(float(b.get('x')) + float(b.get('width')) <= x for b in bars)
    top = max(int(b.get('data-from')) for b in bars)
    print('|'.join([g.get('data-what'), g.get('data-answers'), str(sum(int(b.get('data-count')) for b in bars)),
                    mark.get('data-budget'), label.text, str(left), str(top)]))
)";

TEST(plot, draws_each_kind_of_wait_beside_its_budget) {
  transfer_place p;
  const scratch_dir& d = p.d;
  // Each handshake answer 300 reads late, each byte answer 6: the bars stand there.
  run_result r = p.nelvo({"--unit-latency=300", "--unit-byte-latency=6",
                          "--trace=" + d / "trace", "--upload=DEMO.BIN", "--download=down/TWO.DAT", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_program({NELVO_TRACE_BIN, "--plot=" + d / "answers.svg", d / "trace"}, "", d.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(read_file(d / "answers.svg").starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "));
  // To standard output, and a trace with no answer at all.
  write_file(d / "nothing", "w 37a 04\n");
  r = run_program({NELVO_TRACE_BIN, "--plot=-", d / "nothing"}, "", d.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(">no wait was answered</text>"), std::string::npos) << r.out;
  r = run_program({NELVO_TRACE_BIN, "--plot=x.svg", "--vcd=x.vcd", d / "nothing"}, "", d.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "nelvo-trace: --vcd=x.vcd: does not go with --plot: one of them at a time\n");
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed: the SVG is not read back";
  r = run_program({"/usr/bin/python3", "-c", read_plot, d / "answers.svg"}, "", d.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // 40,000 bytes up and a request of 15 down; 100 bytes, the count and a
  // record back: the handshake's five waits miss 1,200 reads in all.
  EXPECT_EQ(r.out,
            "handshake|2|2|8192|budget 8,192 missed reads|True|1024\n"
            "check_sync|1|1|8192|budget 8,192 passes|True|2\n"
            "check_sync busy at rest|1|1|8192|budget 8,192 missed reads|True|0\n"
            "answer to a byte|40036|40036|1310720|budget 1,310,720 missed reads|True|4\n"
            "nibbles of a byte|116|116|1310720|budget 1,310,720 missed reads|True|8\n");
}

}  // namespace
}  // namespace nelvo::test
