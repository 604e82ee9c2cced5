/*
 * Tests a cycle-based netlist simulator and the comparison built on it, which runs two netlists on
 * the same random inputs and reports the first output that differs. Small designs are written as
 * text, parsed against a loaded device, and varied by replacing pieces of that text. The
 * comparison tests cover equal pairs, known differences with their exact cycle, and register moves
 * that must not show. The remaining tests step the simulator by hand to pin clock periods,
 * register controls and carry arithmetic, and check which designs it refuses. Input and output
 * values travel in name order.
 */
#include "host/netlist/h/cdb_lutmask.h"
#include "host/session/h/design_file_reader.h"
#include "host/session/h/host_session.h"
#include "tests/support/example_files.h"
#include "tests/support/netlist_sim_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {
// The mask of a six-input LUT equation, as the host's mask reading has it.
std::string mask_of(const std::string& equation)
{
    CDB_LUTMASK mask;
    mask.set_equation(equation, true);
    // Room for "0x", sixteen digits and the terminating zero, 19 characters in all.
    char text[24];
    std::snprintf(text, sizeof(text), "0x%016llX", static_cast<unsigned long long>(mask.get_value()));
    return text;
}

// Replaces the first occurrence of `from` in `text`.
std::string edited(std::string text, const std::string& from, const std::string& to)
{
    // A missing piece fails the test, since an edit that changes nothing would otherwise compare a
    // design with itself unnoticed. The text is then returned unchanged.
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class NetlistSim : public ::testing::Test {
protected:
    // The device has to be loaded before design() runs, because that dereferences it.
    NetlistSim() { session.load_device(TEST_SUPPORT::example_device_path("tiny29")); }

    std::unique_ptr<HOST_DESIGN> design(const std::string& text)
    {
        // Each text gets a clock buffer named clk in front, so the designs can use clk.COMBOUT
        // without declaring it.
        return parse_design_text("design t\natom clk clkbuf\n" + text, "test", *session.get_device());
    }
    NETLIST_SIM_COMPARISON compare(const std::string& before, const std::string& after, long long warm_up = 0)
    {
        NETLIST_SIM_RUN run;
        run.cycles = 500;
        // ChangesAreFoundAtTheirFirstDifferingCycle repeats this seed to predict the cycle; the
        // two values have to change together.
        run.seed = 11;
        run.warm_up = warm_up;
        // Both designs are temporaries that live until the end of this statement, long enough for
        // the comparison to use their netlists.
        return compare_netlists(*design(before)->m_netlist, *design(after)->m_netlist, run);
    }
    // The message of the refusal of the design.
    std::string refusal(const std::string& text)
    {
        try {
            // Construction alone decides between acceptance and refusal; the temporary design is
            // gone once this statement ends. Exceptions of other types are not caught and fail the
            // test.
            NETLIST_SIM sim(*design(text)->m_netlist);
        } catch (const NETLIST_SIM_ERROR& error) {
            return error.what();
        }
        return "(accepted)";
    }

    HOST_SESSION session;
};

// Inputs a and b, x = f(a, b) registered into r (power-up 0), r into s (power-up 1); y shows r, z shows s.
const std::string TWO_STAGES = R"(atom a io in
atom b io in
atom x lut MASK
atom r ff
atom s ff powerup 1
atom y io out
atom z io out
net clk.COMBOUT -> r.CLK s.CLK
net a.COMBOUT -> x.DATAA
net b.COMBOUT -> x.DATAB
net x.COMBOUT -> r.D
net r.Q -> s.D y.DATAA
net s.Q -> z.DATAA
)";

std::string two_stages(const std::string& equation) { return edited(TWO_STAGES, "MASK", mask_of(equation)); }

// The first cycle whose random inputs (a, b: the inputs in name order) satisfy `test`.
template <typename TEST>
long long first_cycle_where(std::uint64_t seed, TEST test)
{
    // Replays the random inputs instead of simulating. One 64-bit word serves 32 cycles at two
    // bits each, a in the lower bit and b in the upper, so cycle 33 uses bits 2 and 3 of the
    // second word. This holds only for designs with exactly two inputs, and the test has to be
    // satisfiable or the loop does not end.
    std::uint64_t state = seed;
    for (long long cycle = 0;; cycle += 32) {
        std::uint64_t bits = netlist_sim_detail::splitmix64(state);
        for (int i = 0; i < 32; ++i, bits >>= 2)
            if (test((bits & 1) != 0, (bits & 2) != 0)) return cycle + i;
    }
}

TEST_F(NetlistSim, ExampleDesignsEqualThemselves)
{
    for (const char* name : {"kelo", "model", "pipe", "structures"}) {
        SCOPED_TRACE(name);
        const std::string path = TEST_SUPPORT::example_design_path(name);
        // The file is read twice to get two independent netlists, because the masks of the second
        // are changed further down.
        const auto before = read_design_file(path, *session.get_device());
        const auto after = read_design_file(path, *session.get_device());
        NETLIST_SIM_RUN run;
        run.cycles = 2000;
        run.options.clock_periods_ps = netlist_sim_clock_periods(*before);
        // Designs without pads show their registers.
        for (const CDB_ATOM_NODE* atom : before->m_netlist->nodes())
            if (atom->is_ff()) run.options.observed.push_back(atom->get_string_hpath());
        // First the design against an untouched copy of itself, which has to come out equal under
        // the design's own clock periods.
        const NETLIST_SIM_COMPARISON result = compare_netlists(*before->m_netlist, *after->m_netlist, run);
        EXPECT_TRUE(result.equal) << result.report;
        // The comparison sees the logic: every LUT mask complemented shows.
        bool has_luts = false;
        for (CDB_ATOM_NODE* atom : after->m_netlist->nodes())
            if (atom->is_lcell_comb()) {
                // Complementing the masks guards against a comparison that passes by looking at
                // nothing.
                atom->set_lutmask(~atom->get_lutmask());
                has_luts = true;
            }
        // A design without LUTs was not changed above, so it could not differ.
        if (has_luts) {
            EXPECT_FALSE(compare_netlists(*before->m_netlist, *after->m_netlist, run).equal);
        }
    }
}

TEST_F(NetlistSim, ClockPeriodsComeFromTheDesignsClockRoots)
{
    const auto structures = read_design_file(TEST_SUPPORT::example_design_path("structures"), *session.get_device());
    // Periods are in picoseconds and keyed by the name of the clock root.
    EXPECT_EQ(netlist_sim_clock_periods(*structures),
              (std::map<std::string, long long>{{"clk", 1600}, {"xclk", 1300}}));
    // A pin behind a pad: the pad is the root.
    const auto model = read_design_file(TEST_SUPPORT::example_design_path("model"), *session.get_device());
    EXPECT_EQ(netlist_sim_clock_periods(*model), (std::map<std::string, long long>{{"clkpin", 2000}}));
    NETLIST_SIM sim(*model->m_netlist);
    EXPECT_EQ(sim.clock_names(), std::vector<std::string>{"clkpin"});
    const std::vector<std::string>& inputs = sim.input_names();
    // Binary search works only because the names are sorted, the same order in which step() takes
    // its values.
    EXPECT_TRUE(std::binary_search(inputs.begin(), inputs.end(), "din"));
    EXPECT_FALSE(std::binary_search(inputs.begin(), inputs.end(), "clkpin")) << "the clock pin is no data input";
    EXPECT_EQ(sim.output_names(), std::vector<std::string>{"dout"});
}

TEST_F(NetlistSim, ChangesAreFoundAtTheirFirstDifferingCycle)
{
    const std::uint64_t seed = 11;
    // A & B and A | B agree when both inputs are equal and part exactly when they differ, so this
    // cycle is where x first changes.
    const long long inputs_differ = first_cycle_where(seed, [](bool a, bool b) { return a != b; });
    const std::string and_design = two_stages("A & B");
    // In before, -1 does double duty: it picks A & !B as the starting design, and it leaves the
    // two output values unchecked, since those depend on which input happens to be 1.
    struct CASE {
        const char* what;
        std::string after;
        long long cycle;
        const char* output;
        int before;
    };
    // If a and b first differ in cycle 3, x differs in cycle 3, r takes it at that edge, and y
    // shows it in cycle 4. At that point AND gives 0 and OR gives 1. The power-up cases need no
    // edge, as y and z read the registers directly, so they show in cycle 0.
    const CASE cases[] = {
        // r shows x one cycle later; AND and OR part where a and b differ.
        {"changed LUT mask", two_stages("A | B"), inputs_differ + 1, "y", 0},
        // x = A & !B against B & !A: they part where a and b differ too.
        {"swapped LUT inputs",
         edited(two_stages("A & !B"), "x.DATAA\nnet b.COMBOUT -> x.DATAB", "x.DATAB\nnet b.COMBOUT -> x.DATAA"),
         inputs_differ + 1, "y", -1},
        {"changed power-up of the second stage", edited(and_design, "s ff powerup 1", "s ff powerup 0"), 0, "z", 1},
        {"changed power-up of the first stage", edited(and_design, "r ff", "r ff powerup 1"), 0, "y", 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = c.before == -1 ? two_stages("A & !B") : and_design;
        const NETLIST_SIM_COMPARISON result = compare(before, c.after);
        ASSERT_FALSE(result.equal);
        EXPECT_EQ(result.cycle, c.cycle) << result.report;
        EXPECT_EQ(result.output, c.output) << result.report;
        if (c.before != -1) {
            EXPECT_EQ(result.before, c.before);
            // Outputs are single bits, so a differing value must be the complement.
            EXPECT_EQ(result.after, 1 - c.before);
        }
        EXPECT_NE(result.report.find("cycle " + std::to_string(c.cycle) + ", output '" + c.output + "'"),
                  std::string::npos)
            << result.report;
    }
    // The counter-check: without an edit, no difference may be reported.
    EXPECT_TRUE(compare(and_design, and_design).equal);
}

TEST_F(NetlistSim, LegalRetimingAndDuplicationStayEqual)
{
    // Two registers (power-up 1 and 0) in front of x = A XOR B moved behind it: the new register powers up
    // 1 XOR 0 = 1.
    const std::string inputs_registered = R"(atom a io in
atom b io in
atom ra ff powerup 1
atom rb ff
atom x lut )" + mask_of("(A & !B) | (!A & B)") +
                                          R"(
atom y io out
net clk.COMBOUT -> ra.CLK rb.CLK
net a.COMBOUT -> ra.D
net b.COMBOUT -> rb.D
net ra.Q -> x.DATAA
net rb.Q -> x.DATAB
net x.COMBOUT -> y.DATAA
)";
    const std::string output_registered = R"(atom a io in
atom b io in
atom x lut )" + mask_of("(A & !B) | (!A & B)") +
                                          R"(
atom rx ff powerup 1
atom y io out
net clk.COMBOUT -> rx.CLK
net a.COMBOUT -> x.DATAA
net b.COMBOUT -> x.DATAB
net x.COMBOUT -> rx.D
net rx.Q -> y.DATAA
)";
    // Both designs show 1 in cycle 0, from 1 XOR 0 on one side and the power-up of rx on the
    // other. After that, both show the XOR of the inputs of the cycle before.
    EXPECT_TRUE(compare(inputs_registered, output_registered).equal)
        << compare(inputs_registered, output_registered).report;
    // Power-up x leaves the starting value of rx open, while the reference design is fixed at 1.
    const std::string lost_power_up = edited(output_registered, "rx ff powerup 1", "rx ff powerup x");
    const NETLIST_SIM_COMPARISON lost = compare(inputs_registered, lost_power_up);
    EXPECT_EQ(lost.cycle, 0) << "a power-up left to chance shows at once";
    // A warm-up of one cycle leaves out cycle 0. By the next cycle rx has loaded a real value
    // through D, so its unknown start no longer matters.
    EXPECT_TRUE(compare(inputs_registered, lost_power_up, 1).equal) << "and only in the warm-up";

    // A register of power-up 1 feeding two LUTs, copied so that each LUT has its own.
    const std::string shared = R"(atom a io in
atom r ff powerup 1
atom p lut )" + mask_of("A & B") +
                               R"(
atom q lut )" + mask_of("A") + R"(
atom y io out
atom z io out
net clk.COMBOUT -> r.CLK
net a.COMBOUT -> r.D p.DATAB q.DATAB
net r.Q -> p.DATAA q.DATAA
net p.COMBOUT -> y.DATAA
net q.COMBOUT -> z.DATAA
)";
    // From the inside out: declare the copy, clock it together with r, then split r's net so that
    // q reads the copy. The data input of r_dup is still open after these three edits.
    const std::string duplicated = edited(
        edited(edited(shared, "atom p lut", "atom r_dup ff powerup 1\natom p lut"), "-> r.CLK", "-> r.CLK r_dup.CLK"),
        "net r.Q -> p.DATAA q.DATAA", "net r.Q -> p.DATAA\nnet r_dup.Q -> q.DATAA");
    // Gives the copy the same data as r, which makes it a true duplicate.
    const std::string duplicated_fed = edited(duplicated, "-> r.D", "-> r.D r_dup.D");
    EXPECT_TRUE(compare(shared, duplicated_fed).equal) << compare(shared, duplicated_fed).report;
    // LUT q passes its A input on to z, so a copy that starts at 0 instead of 1 is visible in
    // cycle 0.
    EXPECT_EQ(compare(shared, edited(duplicated_fed, "r_dup ff powerup 1", "r_dup ff")).cycle, 0)
        << "a copy without the power-up differs";
}

TEST_F(NetlistSim, ClockDomainsTickAtTheirOwnPeriods)
{
    // Each register toggles on its own clock: c1 every 1000 ps, c2 every 1500 ps; edges at 1000 (c1),
    // 1500 (c2), 2000 (c1), 3000 (both), 4000 (c1), 4500 (c2).
    const auto two_clocks = design("atom c2 clkbuf\natom r1 ff\natom r2 ff\natom n1 lut " + mask_of("!A") +
                                   "\natom n2 lut " + mask_of("!A") + R"(
atom y1 io out
atom y2 io out
net clk.COMBOUT -> r1.CLK
net c2.COMBOUT -> r2.CLK
net r1.Q -> n1.DATAA y1.DATAA
net r2.Q -> n2.DATAA y2.DATAA
net n1.COMBOUT -> r1.D
net n2.COMBOUT -> r2.D
)");
    NETLIST_SIM_OPTIONS options;
    options.clock_periods_ps = {{"clk", 1000}, {"c2", 1500}};
    NETLIST_SIM sim(*two_clocks->m_netlist, options);
    // Sorted by name: "c2" comes before "clk" because the digit sorts before the letter.
    ASSERT_EQ(sim.clock_names(), (std::vector<std::string>{"c2", "clk"}));
    // Each row is {y1, y2}. Row 0 is the power-up state, and every later row is the state after
    // one more edge. The edge at 3000 moves both at once, from {0, 1} to {1, 0}, and counts as one
    // cycle.
    const std::vector<std::vector<std::uint8_t>> expected = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {1, 0}, {0, 0}, {0, 1}};
    std::vector<std::uint8_t> outputs(2);
    for (std::size_t cycle = 0; cycle < expected.size(); ++cycle) {
        // The design has no data inputs, so there are no values to pass. The output buffer has to
        // hold one entry for each output, as step() gets only a bare pointer.
        sim.step(nullptr, outputs.data());
        EXPECT_EQ(outputs, expected[cycle]) << "cycle " << cycle;
    }
    // Without periods both tick every cycle.
    NETLIST_SIM every_cycle(*two_clocks->m_netlist);
    for (int cycle = 0; cycle < 3; ++cycle) {
        every_cycle.step(nullptr, outputs.data());
        // Both registers start at 0 and toggle in step, so equal outputs prove that neither domain
        // is held back.
        EXPECT_EQ(outputs[0], outputs[1]) << "cycle " << cycle;
    }
    // An empty map of periods is accepted, as just seen; once periods are given, each clock domain
    // needs one.
    options.clock_periods_ps = {{"clk", 1000}};
    EXPECT_THROW({ NETLIST_SIM without_period(*two_clocks->m_netlist, options); }, NETLIST_SIM_ERROR)
        << "a domain without period";
}

TEST_F(NetlistSim, RegisterControlsAndInversions)
{
    // Inputs in name order: aclr, d, ena, sclr, sd, sload. Output q shows the register, nq its inverted read.
    const auto controlled = design(R"(atom aclr io in
atom d io in
atom ena io in
atom sclr io in
atom sd io in
atom sload io in
atom r ff powerup 1
atom q io out
atom nq io out
net clk.COMBOUT -> r.CLK
net aclr.COMBOUT -> r.ACLR
net d.COMBOUT -> r.D
net ena.COMBOUT -> r.ENA
net sclr.COMBOUT -> r.SCLR
net sd.COMBOUT -> r.SDATA
net sload.COMBOUT -> r.SLOAD
net r.Q -> q.DATAA nq.DATAA
invert nq.DATAA
)");
    // One simulator runs through the whole table and keeps the register between steps, so the rows
    // form a sequence and cannot be reordered.
    NETLIST_SIM sim(*controlled->m_netlist);
    struct CYCLE {
        const char* what;
        std::vector<std::uint8_t> inputs;  // aclr, d, ena, sclr, sd, sload
        std::uint8_t q;                    // shown in this cycle
    };
    // A step shows the register before its clock edge, so what a row loads appears as q in the row
    // after it. The third row loads SDATA 1 but still shows the 0 taken in the second, and the
    // fourth shows that 1. ACLR is the exception: its row would show the 1 just taken, but reads 0
    // at once.
    const CYCLE cycles[] = {
        {"power-up; disabled, D 0 not taken", {0, 0, 0, 0, 0, 0}, 1},
        {"enabled: D 0 taken at the edge", {0, 0, 1, 0, 0, 0}, 1},
        {"sload of SDATA 1 wins over D", {0, 0, 1, 0, 1, 1}, 0},
        {"sclr wins over sload", {0, 1, 1, 1, 1, 1}, 1},
        {"D 1 taken again", {0, 1, 1, 0, 0, 0}, 0},
        {"ACLR clears at once, without waiting for the edge", {1, 1, 1, 0, 0, 0}, 0},
        {"cleared: stays 0 while disabled", {0, 1, 0, 0, 0, 0}, 0},
    };
    std::vector<std::uint8_t> outputs(2);
    for (const CYCLE& c : cycles) {
        SCOPED_TRACE(c.what);
        sim.step(c.inputs.data(), outputs.data());
        // Names sort as nq, q, which puts the inverted output at index 0 and the plain one at
        // index 1.
        EXPECT_EQ(outputs[1], c.q) << "q";
        EXPECT_EQ(outputs[0], 1 - c.q) << "nq";
    }
}

TEST_F(NetlistSim, CarryChainAddsAndPassThroughRegistersAreWires)
{
    // Two arithmetic LUTs adding a1 a0 + b1 b0: propagate = A XOR B, generate = A AND B, in the low and high
    // 16 bits of the mask; sums s0, s1 and carry c. The registered inputs pass through a bypassed register.
    CDB_LUTMASK propagate;
    propagate.set_equation("(A & !B) | (!A & B)", false);
    CDB_LUTMASK generate;
    generate.set_equation("A & B", false);
    char mask[24];
    std::uint64_t value = 0;
    // With two-input tables of four rows, XOR is 0x6 and AND is 0x8. Four copies placed four bits
    // apart fill sixteen bits each, giving 0x6666 below 0x8888, that is 0x88886666. The repetition
    // makes the result independent of the next two inputs, which stay unconnected.
    for (int rep = 0; rep < 4; ++rep)
        value |= (propagate.get_value() << (4 * rep)) | (generate.get_value() << (16 + 4 * rep));
    std::snprintf(mask, sizeof(mask), "0x%016llX", static_cast<unsigned long long>(value));
    const auto adder = design(std::string(R"(atom a0 io in
atom a1 io in
atom b0 io in
atom b1 io in
atom pass ff bypass
atom bit0 lut )") + mask + " arith\natom bit1 lut " +
                              mask + R"( arith
atom c io out
atom s0 io out
atom s1 io out
net a0.COMBOUT -> pass.D
net pass.Q -> bit0.DATAA
net b0.COMBOUT -> bit0.DATAB
net a1.COMBOUT -> bit1.DATAA
net b1.COMBOUT -> bit1.DATAB
net bit0.COUT -> bit1.CIN
net bit0.SUMOUT -> s0.DATAA
net bit1.SUMOUT -> s1.DATAA
net bit1.COUT -> c.DATAA
)");
    NETLIST_SIM sim(*adder->m_netlist);
    std::vector<std::uint8_t> outputs(3);
    // Two-bit operands allow all sixteen combinations to be tried, including those where a carry
    // runs from bit0 into bit1.
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) {
            // Name order a0, a1, b0, b1: the low bit of each operand comes before its high bit.
            const std::vector<std::uint8_t> inputs = {
                static_cast<std::uint8_t>(a & 1), static_cast<std::uint8_t>(a >> 1), static_cast<std::uint8_t>(b & 1),
                static_cast<std::uint8_t>(b >> 1)};
            sim.step(inputs.data(), outputs.data());
            // The outputs come as c, s0, s1, so index 0 is the carry with weight 4. For 3 + 3, s0
            // is 0 and s1 and c are 1, which gives 2 + 4 = 6. The sum is right in the same step as
            // its inputs, so the bypassed register adds no cycle.
            const int sum = outputs[1] | outputs[2] << 1 | outputs[0] << 2;
            EXPECT_EQ(sum, a + b) << a << " + " << b;
        }
}

TEST_F(NetlistSim, RefusesWhatItCannotSimulateNamingTheAtom)
{
    const std::string lut = mask_of("A");
    struct CASE {
        const char* what;
        std::string text;
        std::vector<std::string> message;  // each must appear
    };
    // The messages are matched in pieces, most often the kind and name of the atom plus the
    // reason. The loop case names no atom here, because either of its two LUTs may be reported.
    const CASE cases[] = {
        {"combinational loop",
         "atom p lut " + lut + "\natom q lut " + lut + "\nnet p.COMBOUT -> q.DATAA\nnet q.COMBOUT -> p.DATAA\n",
         {"on a combinational loop"}},
        {"DSP block driving a LUT",
         "atom m dsp 1\natom x lut " + lut + "\nnet m.OUT367 -> x.DATAA\n",
         {"DSP 'm'", "unsupported atom (DSP block)"}},
        {"register without clock", "atom a io in\natom r ff\nnet a.COMBOUT -> r.D\n", {"FF 'r'", "without clock"}},
        {"register clocked by logic",
         "atom a io in\natom g lut " + lut + "\natom r ff\n" + "net a.COMBOUT -> g.DATAA r.D\nnet g.COMBOUT -> r.CLK\n",
         {"FF 'r'", "clocked through 'g'"}},
        {"clock as data",
         "atom r ff\natom x lut " + lut + "\nnet clk.COMBOUT -> r.CLK x.DATAA\nnet x.COMBOUT -> r.D\n",
         {"LUT 'x'", "clock 'clk' drives data input DATAA"}},
        {"plain LUT's sum output in use",
         "atom a io in\natom x lut " + lut + "\natom y io out\n" +
             "net a.COMBOUT -> x.DATAA\nnet x.SUMOUT -> y.DATAA\n",
         {"LUT 'x'", "output SUMOUT"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // An accepted design yields "(accepted)", which contains none of the expected pieces, so a
        // missing refusal fails as well.
        const std::string message = refusal(c.text);
        for (const std::string& part : c.message) EXPECT_NE(message.find(part), std::string::npos) << message;
    }
    // Completes the loop case: the message has to name one of the two LUTs on the loop, whichever
    // it is.
    EXPECT_TRUE(refusal(cases[0].text).find("'p'") != std::string::npos ||
                refusal(cases[0].text).find("'q'") != std::string::npos);
    // Undriven inputs a cell reads become inputs; those the mask ignores read 0.
    const auto undriven = design("atom a io in\natom x lut " + mask_of("A & B") + "\natom r ff\natom y io out\n" +
                                 "net a.COMBOUT -> x.DATAA\nnet clk.COMBOUT -> r.CLK\nnet r.Q -> y.DATAA\n");
    // An input made from an open pin is called by atom and port, and sorts among the real ones.
    // The LUT inputs that the mask ignores and the unconnected controls of r are not listed.
    EXPECT_EQ(NETLIST_SIM(*undriven->m_netlist).input_names(), (std::vector<std::string>{"a", "r.D", "x.DATAB"}));
    // A RAM that drives nothing cannot be observed: passed over.
    EXPECT_EQ(refusal("atom a io in\natom m ram 1 1\nnet a.COMBOUT -> m.DATAIN\n"), "(accepted)");
}
}  // namespace
