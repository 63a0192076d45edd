// nelvo-trace --plot: the answers of each kind of wait beside its budget, as
// an SVG that a browser shows; read back here as XML.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "analyzer/plot.h"
#include "support.h"

namespace nelvo::test {
namespace {

// Reads the SVG with Python's XML parser and prints, a row a kind of wait:
// its name, its answers, the sum of its blue bars' counts, its budget, the
// budget mark's label, whether every blue bar stands left of the mark,
// the lowest read count of its rightmost blue bar (- for none), its waits
// that ran out, whether their red bars stand right of the mark and add up
// to them, whether every bar stands between the axis ticks of its reads,
// and the margin in words.
const char* const read_plot = R"(
import sys, xml.etree.ElementTree as et
ns = {'s': 'http://www.w3.org/2000/svg'}
root = et.parse(sys.argv[1]).getroot()
for g in root.findall('s:g', ns):
    bars = g.findall("s:rect[@class='answers']", ns)
    red = g.findall("s:rect[@class='ran-out']", ns)
    mark = g.find("s:line[@class='budget']", ns)
    label = g.find("s:text[@class='budget']", ns)
    ticks = sorted((int(t.get('data-reads')), float(t.get('x'))) for t in g.findall("s:text[@class='tick']", ns))
    x = float(mark.get('x1'))
    left = all(float(b.get('x')) + float(b.get('width')) <= x for b in bars)
    right = all(float(b.get('x')) >= x for b in red) and sum(int(b.get('data-count')) for b in red) == int(g.get('data-ran-out'))
    def placed(b):
        reads, bx = int(b.get('data-from')), float(b.get('x'))
        below = [tx for t, tx in ticks if t <= reads]
        above = [tx for t, tx in ticks if t > reads]
        return below[-1] <= bx and (not above or bx < above[0])
    top = max((int(b.get('data-from')) for b in bars), default='-')
    print('|'.join([g.get('data-what'), g.get('data-answers'), str(sum(int(b.get('data-count')) for b in bars)),
                    mark.get('data-budget'), label.text, str(left), str(top), g.get('data-ran-out'), str(right),
                    str(all(placed(b) for b in bars + red)), g.find("s:text[@class='margin']", ns).text]))
)";

// The rows of a trace's plot, as read_plot prints them.
std::string plot_rows(const scratch_dir& d, const std::string& trace) {
  run_result r = run_program({NELVO_TRACE_BIN, "--plot=" + d / "answers.svg", trace}, "", d.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(read_file(d / "answers.svg").starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "));
  r = run_program({"/usr/bin/python3", "-c", read_plot, d / "answers.svg"}, "", d.path());
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(plot, draws_each_kind_of_wait_beside_its_budget) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed: the SVG is not read back";
  transfer_place p;
  const scratch_dir& d = p.d;
  // Each handshake answer 300 reads late, each byte answer 6: the bars stand there.
  run_result r = p.run({"--unit-latency=300", "--unit-byte-latency=6",
                          "--trace=" + d / "trace", "--upload=DEMO.BIN", "--download=down/TWO.DAT", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // 40,000 bytes up and a request of 15 down; 100 bytes, the count and a
  // record back: the handshake's five waits miss 1,200 reads in all.
  EXPECT_EQ(plot_rows(d, d / "trace"),
            "handshake|2|2|8192|budget 8,192 missed reads|True|1024|0|True|True|the budget is 6.8 times the slowest\n"
            "check_sync|1|1|8192|budget 8,192 passes|True|2|0|True|True|the budget is 2,730 times the slowest\n"
            "check_sync busy at rest|1|1|8192|budget 8,192 missed reads|True|0|0|True|True|every answer at the first "
            "read\n"
            "answer to a byte|40036|40036|1310720|budget 1,310,720 missed reads|True|4|0|True|True|the budget is "
            "218,453 times the slowest\n"
            "nibbles of a byte|116|116|1310720|budget 1,310,720 missed reads|True|8|0|True|True|the budget is 109,226 "
            "times the slowest\n");
  // A download whose request's last byte is never taken: check_sync's
  // wait that ran out stands right of its budget, as nothing answered; the
  // byte answers are the 14 bytes' and the wait before the first.
  r = p.run({"--unit-stall=14", "--trace=" + d / "stalled", "--download=down/TWO.DAT", "1"});
  ASSERT_EQ(r.status, 255);
  EXPECT_EQ(plot_rows(d, d / "stalled"),
            "handshake|1|1|8192|budget 8,192 missed reads|True|0|0|True|True|every answer at the first read\n"
            "check_sync|0|0|8192|budget 8,192 passes|True|-|1|True|True|1 wait ran out of the budget (red, right of "
            "its mark)\n"
            "answer to a byte|15|15|1310720|budget 1,310,720 missed reads|True|0|0|True|True|every answer at the first "
            "read\n");
}

// The axes and words at their edges, from answers made by hand: the reads
// axis to its last power of ten below its end (1,000,000 for a byte's
// budget), 0 reads at its origin (a bar of no missed read begins at the 0
// tick), the count axis up to a tallest bar that is a power of ten, and a
// slowest answer at the budget told as no margin.
TEST(plot, axes_and_words_at_their_edges) {
  wait_answers handshake{"handshake", 8192, "missed reads", {}, 8192, {}, 0};
  handshake.by_width[0] = 10;  // the tallest bar: 10 answers of no missed read
  handshake.by_width[14] = 1;  // and one at the budget
  wait_answers bytes{"answer to a byte", 1310720, "missed reads", {}, 3, {}, 0};
  bytes.by_width[2] = 7;
  std::ostringstream out;
  write_plot(out, {handshake, bytes});
  const std::string svg = out.str();
  EXPECT_NE(svg.find("data-reads=\"1000000\">1,000,000</text>"), std::string::npos);
  EXPECT_EQ(svg.find("data-reads=\"10000000\""), std::string::npos);
  EXPECT_NE(svg.find("<text class=\"tick\" x=\"330\""), std::string::npos);
  EXPECT_NE(svg.find("<rect class=\"answers\" x=\"330.0\""), std::string::npos) << "0 reads off the origin";
  EXPECT_NE(svg.find("data-count=\"10\">10</text>"), std::string::npos) << "the count axis's top tick";
  EXPECT_NE(svg.find(">no margin: the slowest reached the budget</text>"), std::string::npos);
  EXPECT_NE(svg.find(">the budget is 436,906 times the slowest</text>"), std::string::npos);
}

TEST(plot, goes_to_standard_output_and_alone) {
  scratch_dir d;
  write_file(d / "nothing", "w 37a 04\n");
  run_result r = run_program({NELVO_TRACE_BIN, "--plot=-", d / "nothing"}, "", d.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(">no wait in the trace</text>"), std::string::npos) << r.out;
  r = run_program({NELVO_TRACE_BIN, "--plot=x.svg", "--vcd=x.vcd", d / "nothing"}, "", d.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "nelvo-trace: --vcd=x.vcd: does not go with --plot=x.svg: one of them at a time\n");
}

}  // namespace
}  // namespace nelvo::test
