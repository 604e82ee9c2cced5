#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_mdup.h"
#include "tests/fenro_dup/dup_fixture.h"
#include "tests/support/driver_domain_wns.h"
#include "tests/support/driver_road.h"
#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace {

using TEST_SUPPORT::estimated_wns;
using TEST_SUPPORT::worst_routed_wns;

// The tries of a pass: the netlist each try found, and whether the last one was kept.
struct TRY_LOG {
    std::function<std::string()> snapshot;
    std::string last_found;
    bool pending = false;
    bool last_kept = false;
    int tries = 0;
    int rejected = 0;
    int rejected_unchanged = 0;

    // A rejected try must have left the netlist as it found it.
    void settle()
    {
        if (!pending || last_kept) return;
        ++rejected;
        rejected_unchanged += snapshot() == last_found ? 1 : 0;
    }
};

// An M-DUP solution that notes each try in the log.
class WATCHED_SOLN : public FENRO_APPLY_SOLN {
public:
    WATCHED_SOLN(std::unique_ptr<FENRO_APPLY_SOLN> inner, TRY_LOG& log) : m_inner(std::move(inner)), m_log(log) {}
    const char* name() const override { return m_inner->name(); }
    std::int32_t dest_lab_id() const override { return m_inner->dest_lab_id(); }
    std::int32_t area() const override { return m_inner->area(); }
    std::int32_t margin() const override { return m_inner->margin(); }
    std::vector<std::int32_t> affected_lab_ids() const override { return m_inner->affected_lab_ids(); }
    std::int32_t type_id() const override { return m_inner->type_id(); }
    bool implement() override
    {
        m_log.settle();
        m_log.last_found = m_log.snapshot();
        m_log.pending = true;
        m_log.last_kept = false;
        ++m_log.tries;
        m_inner->m_oterm = m_oterm;
        m_inner->m_iterm = m_iterm;
        m_inner->m_apply = m_apply;
        m_inner->m_src_lab_id = m_src_lab_id;
        return m_inner->implement();
    }
    void commit() override
    {
        m_log.last_kept = true;
        m_inner->commit();
    }

private:
    std::unique_ptr<FENRO_APPLY_SOLN> m_inner;
    TRY_LOG& m_log;
};

class WATCHED_MDUP : public FENRO_MDUP {
public:
    explicit WATCHED_MDUP(TRY_LOG& log) : FENRO_MDUP(FENRO_MDUP_MODE::DUP_OR_MOVE, false), m_log(log) {}
    void generate(FENRO_APPLY& engine, const FENRO_APPLY_DRIVER& driver,
                  std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& out) override
    {
        std::vector<std::unique_ptr<FENRO_APPLY_SOLN>> made;
        FENRO_MDUP::generate(engine, driver, made);
        for (std::unique_ptr<FENRO_APPLY_SOLN>& soln : made)
            out.push_back(std::make_unique<WATCHED_SOLN>(std::move(soln), m_log));
    }

private:
    TRY_LOG& m_log;
};

// The critical-path pass with M-DUP on the model design: it tries moves, a rejected try leaves the netlist
// exactly as it found it, and no LAB turns illegal.
TEST_F(DupModel, CriticalPathPassLeavesRejectedTriesUnchangedAndLabsLegal)
{
    TRY_LOG log;
    log.snapshot = [this] { return snapshot(); };
    const auto illegal_labs = [] {
        std::set<int> labs;
        for (int lab = 0; lab < FENRO_DESIGN::Get()->get_lab_mgr()->num_labs(); ++lab)
            if (!FENRO_DESIGN::Get()->is_lab_legal(lab, 0)) labs.insert(lab);
        return labs;
    };
    const std::set<int> illegal_before = illegal_labs();
    WATCHED_MDUP mdup(log);
    mdup.m_min_margin_gain = 30;
    engine->apply_crit_paths({&mdup}, nullptr);
    log.settle();
    EXPECT_GT(log.tries, 0);
    EXPECT_EQ(log.rejected_unchanged, log.rejected);
    EXPECT_GT(engine->accepted_count(), 0);
    const std::set<int> illegal_after = illegal_labs();
    EXPECT_TRUE(std::includes(illegal_before.begin(), illegal_before.end(), illegal_after.begin(), illegal_after.end()))
        << "no LAB a try touched is illegal";
}

// ---- the driver's road: Post Quench with the tricks, then the fit route ----

// The driver on an example design through `flow` with the trick script `tricks` in Post Quench, the LAB check
// and the rejected tries' timing check on.
TEST_SUPPORT::DRIVER_ROAD run_driver(const std::string& design, const std::string& flow, const std::string& tricks)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("dup_road");
    return TEST_SUPPORT::run_driver(scratch, TEST_SUPPORT::example_design_path(design), flow,
                                    "fenro_dispatch_check_legal = 1\n"
                                    "fenro_apply_cfi_check = 1\n"
                                    "fenro_post_quench_tricks = \"" +
                                        tricks + "\"\n");
}

// The LABs the flow's first (or last) LAB check reported illegal.
std::set<std::string> illegal_labs(const std::string& out, bool last)
{
    const std::size_t tries = out.find("Trick script \"");
    const std::string part = last ? out.substr(out.rfind("Trick script \"")) : out.substr(0, tries);
    std::set<std::string> labs;
    std::istringstream lines(part);
    std::string line;
    while (std::getline(lines, line))
        if (const std::size_t at = line.find("): LAB "); at != std::string::npos && line.ends_with(" ILLEGAL"))
            labs.insert(line.substr(at + 3));
    return labs;
}

// "Algorithm M-DUP: 12 solutions tried, 3 accepted, ..." -> 3; -1 without the line.
int accepted_by(const std::string& out, const std::string& algorithm)
{
    const std::string key = "Algorithm " + algorithm + ": ";
    const std::size_t at = out.find(key);
    if (at == std::string::npos) return -1;
    int tried = 0;
    int accepted = 0;
    return std::sscanf(out.c_str() + at + key.size(), "%d solutions tried, %d accepted", &tried, &accepted) == 2
               ? accepted
               : -1;
}

// "roll ; mdup -mi 30" in Post Quench on the example designs with failing domains, then the fit route: every
// LAB passes the LAB check (the flow's check 3 ends the run otherwise), no domain's estimated WNS gets worse,
// rejected tries restore the timing exactly, and the fit route of the result is legal. M-DUP (whose moves and
// bumps find their LABs through the location evaluation) keeps at least one change: on structures the move of
// xdom0_c, the capture register of an xclk -> clk path whose Q feeds a far LUT; every other critical driver there
// sits on the span between its source and its load with margin 0 at both ends, so no LAB shortens its input and
// its output connection at once.
class DupRoad : public testing::TestWithParam<const char*> {};

TEST_P(DupRoad, PostQuenchRollAndMdupKeepLabsLegalAndWnsNoWorse)
{
    const TEST_SUPPORT::DRIVER_ROAD road = run_driver(GetParam(), "quench,route", "roll ; mdup -mi 30");
    ASSERT_EQ(road.status, 0) << road.errors << road.out;

    EXPECT_GE(accepted_by(road.out, "M-DUP"), 1) << road.out;
    EXPECT_EQ(road.out.find("** Wns mismatch"), std::string::npos) << "rejected tries restore the timing";
    EXPECT_NE(road.out.find("Routing check after fit route: legal"), std::string::npos) << road.out;
    EXPECT_EQ(illegal_labs(road.out, false), illegal_labs(road.out, true)) << road.out;

    const std::map<std::string, std::pair<int, int>> wns = estimated_wns(road.out);
    ASSERT_FALSE(wns.empty()) << road.out;
    for (const auto& [domain, values] : wns) EXPECT_GE(values.second, values.first) << domain;
}

INSTANTIATE_TEST_SUITE_P(ExampleDesigns, DupRoad, testing::Values("pipe", "structures"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// On pipe the optimised design also routes better than the design as it was.
TEST(DupRoadRouted, PipeRoutesBetterAfterTheTricks)
{
    const TEST_SUPPORT::DRIVER_ROAD base = run_driver("pipe", "route", "roll ; mdup -mi 30");
    ASSERT_EQ(base.status, 0) << base.errors << base.out;
    const TEST_SUPPORT::DRIVER_ROAD road = run_driver("pipe", "quench,route", "roll ; mdup -mi 30");
    ASSERT_EQ(road.status, 0) << road.errors << road.out;
    EXPECT_GT(worst_routed_wns(road.out), worst_routed_wns(base.out)) << base.out << road.out;
}

// The emulation flow on the structures example with register hf marked as the writeback register: Post APL-BLE
// copies hf once per clock sector although the driver's design comes placed, Post Quench moves the loads to the
// register of their sector, and the result routes legally.
TEST(SdupRoad, WritebackRegisterIsCopiedPerSectorAndTheResultRoutes)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("sdup_road");
    const std::string design =
        scratch.write("writeback.net", TEST_SUPPORT::read_text_file(TEST_SUPPORT::example_design_path("structures")) +
                                           "\noption hf 681 ON\n");
    const TEST_SUPPORT::DRIVER_ROAD road =
        TEST_SUPPORT::run_driver(scratch, design, "apl,quench,route", "fenro_emulation_flow = on\n");
    ASSERT_EQ(road.status, 0) << road.errors << road.out;
    EXPECT_NE(road.out.find("Flop : EMULATION_WB_FLOP_1_1, Sector: (1, 1)"), std::string::npos) << road.out;
    EXPECT_NE(road.out.find("Total reconnections done : "), std::string::npos) << road.out;
    EXPECT_EQ(road.out.find("Total reconnections done : 0"), std::string::npos) << road.out;
    EXPECT_NE(road.out.find("Routing check after fit route: legal"), std::string::npos) << road.out;
}

}  // namespace
