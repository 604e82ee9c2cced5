#pragma once
// Compares a design file with the file a driver run wrote (--write-design) on an example device: the registers of
// the first, run side by side cycle by cycle on the same random vectors. The written routing is dropped: routes
// into LUT inputs through other pins of their ALM are not in the file's terms, and the function is enough.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_register_bypass.h"
#include "host/session/h/design_file_reader.h"
#include "host/session/h/host_design.h"
#include "host/session/h/host_session.h"
#include "tests/support/example_files.h"
#include "tests/support/netlist_sim_compare.h"

namespace TEST_SUPPORT {

// The registers `observed` show the same values in `before_path` and `after_path`, both read on `device`.
inline void expect_same_values_of(const std::vector<std::string>& observed, const std::string& before_path,
                                  const std::string& after_path, long long cycles, const std::string& device = "tiny29")
{
    ASSERT_FALSE(observed.empty());
    HOST_SESSION session;
    session.load_device(example_device_path(device));
    const auto before = read_design_file(before_path, *session.get_device());
    const auto after = read_design_file(after_path, *session.get_device(), ::DESIGN_ROUTING::DROP);
    NETLIST_SIM_RUN run;
    run.cycles = cycles;
    run.options.observed = observed;
    const NETLIST_SIM_COMPARISON result = compare_netlists(*before->m_netlist, *after->m_netlist, run);
    EXPECT_TRUE(result.equal) << result.report;
}

// The outputs and every register of `before_path` show the same values in `after_path`; with `registers_may_go`
// only the registers the written design still holds as registers are compared (retiming deletes the registers it
// moves or turns them into pass-throughs). A pass-through register is a wire, never compared. Both are read on
// `device`.
inline void expect_same_register_values(const std::string& before_path, const std::string& after_path, long long cycles,
                                        bool registers_may_go = false, const std::string& device = "tiny29")
{
    std::vector<std::string> observed;
    {  // one session at a time: the comparison loads its own
        HOST_SESSION session;
        session.load_device(example_device_path(device));
        const auto before = read_design_file(before_path, *session.get_device());
        const auto after = read_design_file(after_path, *session.get_device(), ::DESIGN_ROUTING::DROP);
        for (const CDB_ATOM_NODE* node : before->m_netlist->nodes())
            if (node->is_ff() && !cdb_is_bypassed_register(*node)) {
                const CDB_ATOM_NODE* kept = after->m_netlist->find_atom(node->get_string_hpath());
                if (!registers_may_go || (kept != nullptr && !cdb_is_bypassed_register(*kept)))
                    observed.push_back(node->get_string_hpath());
            }
    }
    expect_same_values_of(observed, before_path, after_path, cycles, device);
}

}  // namespace TEST_SUPPORT
