#include "fitter/fenro/h/fenro_dup_rewire.h"
#include "fitter/fenro/h/fenro_hfs.h"
#include "host/core/h/cfg.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "tests/fenro_hfs/hfs_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <string>

namespace {

// The road: two registers with loads spread over the device are split by the late run, duplicate rewiring then
// regroups the loads among each register's copies and prints its summary; the design computes what it did and no
// LAB turns illegal. The per-domain WNS before and after and the copies made are written to the test's output.
TEST_F(GeneratedDesign, SplitThenRewireKeepsFunctionAndLegalLabs)
{
    DESIGN_GENERATOR_OPTIONS options = base_options();
    options.spread_fanout_registers = 2;
    options.spread_fanout = 24;
    options.clock_period_ps = 500;
    start(options);
    cfg_set_value("fenro_late_rdup_use_hfs", "off");
    cfg_set_value("fenro_rdup_max_fanout", "8");
    const std::set<int> illegal_before = illegal_labs();
    const FENRO_WNS_MAP wns_before = tdb->get_wns_map();
    const std::size_t atoms_before = netlist().nodes().size();

    FENRO_HFS().run(false);
    const std::size_t copies = netlist().nodes().size() - atoms_before;
    EXPECT_GE(copies, 2u) << "each spread register is split";
    FENRO_DUP_REWIRE(nullptr, TDC_INCR_WNS_DOMAIN{}).run_duplicate_rewiring();
    std::string summary;
    for (const std::string& line : debug_lines())
        if (line.find(" oterms adopted a total of ") != std::string::npos) summary = line;
    EXPECT_TRUE(summary.starts_with("DUP_REWIRE: ")) << "the summary is printed";
    for (const std::string& line : debug_lines())
        if (line.starts_with("DUP_REWIRE: \t") && line.find(" will adopt ") != std::string::npos)
            std::cout << line << '\n';

    tdb->update_timing();
    const FENRO_WNS_MAP wns_after = tdb->get_wns_map();
    std::cout << "copies made: " << copies << "\n" << summary << '\n';
    for (const auto& [domain, values] : wns_before) {
        const auto after = wns_after.find(domain);
        std::cout << "domain {" << domain.src_clock << "," << domain.dst_clock << "} WNS " << values.first << " -> "
                  << (after != wns_after.end() ? std::to_string(after->second.first) : std::string("gone")) << '\n';
    }

    const std::set<int> illegal_after = illegal_labs();
    EXPECT_TRUE(
        std::includes(illegal_before.begin(), illegal_before.end(), illegal_after.begin(), illegal_after.end()));
    const NETLIST_SIM_COMPARISON same = compare_with_start();
    EXPECT_TRUE(same.equal) << same.report;
}

}  // namespace
