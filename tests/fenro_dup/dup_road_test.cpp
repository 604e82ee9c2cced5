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
#include "tests/support/command_output.h"
#include "tests/support/example_files.h"
#include "tests/support/scratch_dir.h"

namespace {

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

struct ROAD {
    int status = -1;
    std::string out;
    std::string errors;
};

ROAD run_driver(const std::string& flow, const std::string& tricks)
{
    const TEST_SUPPORT::SCRATCH_DIR scratch("dup_road");
    // The example settings with the optimiser's try lines shown.
    std::string settings = TEST_SUPPORT::read_text_file(TEST_SUPPORT::example_path("ostrel.ini"));
    const std::size_t level = settings.find("FENRO:1");
    if (level != std::string::npos) settings.replace(level, 7, "FENRO:2");
    const std::string ini = scratch.write("road.ini", settings +
                                                          "\nfenro_dispatch_check_legal = 1\n"
                                                          "fenro_apply_cfi_check = 1\n"
                                                          "fenro_post_quench_tricks = \"" +
                                                          tricks + "\"\n");
    const std::string errors = scratch.file("errors.txt");
    ROAD road;
    road.out = TEST_SUPPORT::command_output(
        "cd '" + scratch.path().string() + "' && OSTREL_INI='" + ini + "' '" + OSTREL_BINARY_DIR +
            "/ostrel_host_driver' --device '" + TEST_SUPPORT::example_device_path("tiny29") + "' --design '" +
            TEST_SUPPORT::example_design_path("pipe") + "' --fit-route --flow " + flow + " 2> '" + errors + "'",
        road.status);
    road.errors = TEST_SUPPORT::read_text_file(errors);
    return road;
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

// "clk -> clk2" -> {WNS before, WNS after} from the optimiser's tables.
std::map<std::string, std::pair<int, int>> estimated_wns(const std::string& out)
{
    std::map<std::string, std::pair<int, int>> wns;
    std::istringstream lines(out);
    std::string line;
    std::string domain;
    while (std::getline(lines, line)) {
        if (line.starts_with("Timing domain ")) domain = line.substr(14, line.size() - 15);
        int before = 0;
        int after = 0;
        if (!domain.empty() && std::sscanf(line.c_str(), "  WNS %d ps %d ps", &before, &after) == 2)
            wns[domain] = {before, after};
    }
    return wns;
}

// The worst routed WNS over the domains the fit route reports ("  clk -> clk: WNS -80 ps, ...").
int worst_routed_wns(const std::string& out)
{
    const std::size_t start = out.find("timing after the fit route");
    int worst = INT_MAX;
    std::istringstream lines(out.substr(start == std::string::npos ? out.size() : start));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find(": WNS ");
        if (at != std::string::npos && line.starts_with("  ")) worst = std::min(worst, std::stoi(line.substr(at + 6)));
    }
    return worst;
}

// "roll ; mdup -mi 30" on the example design with failing domains: M-DUP moves and copies critical drivers, every
// LAB passes the LAB check (the flow's check 3 ends the run otherwise), a failing domain's estimated WNS improves,
// and the fit route of the result beats the fit route of the design as it was. The LUT roller is not part of
// this build: the dispatcher names it and runs M-DUP alone.
TEST(DupRoad, PostQuenchMdupImprovesEstimatedAndRoutedWns)
{
    const ROAD base = run_driver("route", "roll ; mdup -mi 30");
    ASSERT_EQ(base.status, 0) << base.errors << base.out;
    const ROAD road = run_driver("quench,route", "roll ; mdup -mi 30");
    ASSERT_EQ(road.status, 0) << road.errors << road.out;

    EXPECT_NE(road.out.find("ACCEPT MOVE"), std::string::npos) << road.out;
    EXPECT_EQ(road.out.find("** Wns mismatch"), std::string::npos) << "rejected tries restore the timing";
    EXPECT_NE(road.out.find("Routing check after fit route: legal"), std::string::npos) << road.out;
    // The flow's LAB check runs before and after its tries: no LAB it touched is illegal afterwards.
    EXPECT_EQ(illegal_labs(road.out, false), illegal_labs(road.out, true)) << road.out;

    bool improved = false;
    for (const auto& [domain, wns] : estimated_wns(road.out))
        improved = improved || (wns.first < 0 && wns.second > wns.first);
    EXPECT_TRUE(improved) << road.out;
    EXPECT_GT(worst_routed_wns(road.out), worst_routed_wns(base.out)) << base.out << road.out;
}

}  // namespace
