/*
 * Runs commit_fit_result against a live host session of a small design, then reads back what the
 * host holds: the routing tree, the logged modifier calls, the cell port mappings and the cell
 * metadata. The fixture converts the host's routing into a fit routing, wraps it in a successful
 * result, and lets a test change that result or the host's state before committing. Host settings
 * go through process-wide singletons such as A2C_INTERFACE, so whatever a test wants the commit to
 * see has to be set first. Failing inputs are checked by the text of the internal error they
 * raise.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_fit_router_commit.h"
#include "host/fitcore/h/fit_ki.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_re_routing_modifier.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "host/session/h/fit_routing_check.h"
#include "tests/support/internal_error_expect.h"
#include "tests/support/pipe_design_session.h"
#include "tests/tarvon_fr_output/fr_output_fixture.h"

namespace {

using FR_OUTPUT_TEST::text_of;
using TEST_SUPPORT::PIPE_SESSION;

class FitRouterCommit : public testing::Test {
protected:
    FitRouterCommit()
        : m_arch(FIT::KI::gather_arch(m_pipe.session().get_device()->get_basic_info()->get_base_family_enum()))
    {
    }

    // Reads the live host routing at the moment of the call. Taken before a commit it is the
    // input, taken afterwards it shows what the commit left behind, so the two can be compared
    // directly.
    FIT::ROUTING host_routing() { return FIT::KI::gather_routing(m_pipe.routing(), &m_pipe.netlist(), m_arch); }
    FIT_ROUTER::RESULT result_with(FIT::ROUTING routing)
    {
        FIT_ROUTER::RESULT result;
        result.success = true;
        result.routing = std::move(routing);
        return result;
    }
    // The modifier returned by the commit is dropped here, so it is destroyed at the end of the
    // statement and the insertion closes at once. A test that needs the insertion still open must
    // call commit_fit_result itself and hold the pointer.
    void commit(const FIT_ROUTER::RESULT& result, FIT_ROUTER::COMMIT_DEBUG debug = {})
    {
        FIT_ROUTER::commit_fit_result(result, m_arch, debug);
    }
    // Result tables are keyed by fit terminals, not host ones. Converting with the same m_arch
    // that is handed to the commit keeps the keys in one numbering.
    FIT::ITERM fit_iterm(const std::string& atom, int port_type)
    {
        return FIT::KI::to_iterm(m_arch, m_pipe.iterm(atom, port_type));
    }
    FIT::OTERM fit_oterm(const std::string& atom, int port_type)
    {
        return FIT::KI::to_oterm(m_arch, m_pipe.oterm(atom, port_type));
    }
    // An absent key reads as the empty string, so an expectation of "" means that no such setting
    // was written to the atom.
    std::string metadata(const std::string& atom, const char* key)
    {
        const KSYM value =
            A2C_INTERFACE::get_instance()->get_atom_metadata(m_pipe.netlist().find_atom(atom), KSYM::use(key));
        return value.is_null() ? "" : value.cname();
    }
    // A template because input and output terminals are separate types. The names come back in the
    // order in which the host holds them, so comparisons also check order.
    template <class TERM>
    std::vector<std::string> mapping(const TERM* term)
    {
        std::vector<std::string> names;
        for (const KSYM port : A2C_INTERFACE::get_instance()->get_atom_mapping(term)) names.emplace_back(port.cname());
        return names;
    }

    // Must stay declared ahead of m_arch: members are initialised in declaration order, and the
    // constructor reads the device out of this session to gather m_arch.
    PIPE_SESSION m_pipe;
    FIT::ARCH m_arch;
};

// Commits the host's own routing unchanged and expects the same tree back, by way of a full erase
// and a fresh insertion. The log has a fixed layout: with 11 trees, entry 0 opens the erasing
// modifier, 1 to 11 erase trees, 12 closes it, 13 opens the inserting one and 14 inserts the first
// source.
TEST_F(FitRouterCommit, RebuildsTheHostRoutingTreeForTree)
{
    const FIT::ROUTING before = host_routing();
    const std::size_t num_trees = m_pipe.routing()->get_tree_ids().size();
    // Keeps the tree loop below from passing on an empty or trivial routing.
    ASSERT_GT(num_trees, 10u);
    // Drops calls logged earlier, so that entry 0 is the first call of this commit.
    m_pipe.routing()->clear_modifier_calls();

    // Held in a variable to keep the insertion open while the log is read; as a temporary it would
    // already have added its "close".
    const std::unique_ptr<CDB_RE_ROUTING_MODIFIER> open =
        FIT_ROUTER::commit_fit_result(result_with(before), m_arch, {});
    const std::vector<CDB_RE_ROUTING_MODIFIER_CALL> calls = m_pipe.routing()->get_modifier_calls();
    ASSERT_GE(calls.size(), num_trees + 3);
    EXPECT_EQ(calls[0], (CDB_RE_ROUTING_MODIFIER_CALL{"erase_cdb_routing", "open"}));
    for (std::size_t i = 1; i <= num_trees; ++i) EXPECT_EQ(calls[i].m_operation, "erase_tree");
    EXPECT_EQ(calls[num_trees + 1], (CDB_RE_ROUTING_MODIFIER_CALL{"erase_cdb_routing", "close"}));
    EXPECT_EQ(calls[num_trees + 2], (CDB_RE_ROUTING_MODIFIER_CALL{"commit_fit_routing", "open"}));
    EXPECT_EQ(calls[num_trees + 3].m_operation, "insert_source");
    for (std::size_t i = num_trees + 3; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].m_modifier, "commit_fit_routing");
        // Parents come before their children, and routing nodes go in without the gid bit.
        if (calls[i].m_operation != "insert_source") {
            EXPECT_LT(calls[i].m_first, calls[i].m_result);
        }
        if (calls[i].m_operation == "append_child") {
            // The limit is bit 31. Node 100 with that bit set would be 2147483748 and fail here,
            // while plain 100 passes.
            EXPECT_LT(calls[i].m_second, 0x80000000LL);
        }
    }
    EXPECT_NE(calls.back().m_operation, "close");  // the insertion stays open for the caller

    EXPECT_EQ(m_pipe.routing()->get_tree_ids().size(), num_trees);
    // The log shows how the tree was rebuilt; this shows that the outcome has the same shape and
    // nodes. The checker below then tests it against the device and the netlist.
    EXPECT_EQ(text_of(host_routing()), text_of(before));
    EXPECT_EQ(check_fit_routing(*m_pipe.session().get_device(), m_pipe.netlist(), *m_pipe.routing()).violations,
              std::vector<std::string>{});
}

// A route request hanging below a source is handed to the host as a virtual sink. One that is
// itself a root has no parent element to be attached to, so the commit raises an internal error.
TEST_F(FitRouterCommit, RouteRequestsBecomeVirtualSinksOnlyBelowAParent)
{
    FIT::ROUTING routing;
    const int root = routing.insert_oterm_or_nop(fit_oterm("reg0", DB_OPORT_Q));
    routing.insert_route_req(root);
    commit(result_with(routing));
    const std::vector<CDB_RE_ROUTING_MODIFIER_CALL>& calls = m_pipe.routing()->get_modifier_calls();
    // The helper drops the modifier, which puts "close" last and the virtual sink just before it.
    EXPECT_EQ(calls.back().m_operation, "close");
    EXPECT_EQ(calls[calls.size() - 2].m_operation, "insert_virtual_sink");

    FIT::ROUTING rootless;
    // Added through the forest because insert_route_req takes a parent and so cannot build this
    // case.
    rootless.forest().add_root(FIT::ROUTE_REQ{});
    TEST_SUPPORT::expect_internal_error([&] { commit(result_with(rootless)); }, "false", "TARVON");
}

// Covers the three outcomes of the wire LUT flag. A LUT input gets its new port name and no
// USE_WIRELUT setting, a register with the flag set gets WIRELUT_ENABLE, and a register with it
// clear gets WIRELUT_DISABLE.
TEST_F(FitRouterCommit, PortChangesReachTheCellMapping)
{
    FIT_ROUTER::RESULT result = result_with(host_routing());
    const CDB_ATOM_ITERM* lut_c = m_pipe.iterm("lut0", DB_IPORT_DATAC);
    const CDB_ATOM_ITERM* reg1_d = m_pipe.iterm("reg1", DB_IPORT_DATA_IN);
    const CDB_ATOM_ITERM* reg2_d = m_pipe.iterm("reg2", DB_IPORT_DATA_IN);
    result.iterm_port_changes[fit_iterm("lut0", DB_IPORT_DATAC)] = {TARVON::NODE_ID{1}, "leima", false};
    result.iterm_port_changes[fit_iterm("reg1", DB_IPORT_DATA_IN)] = {TARVON::NODE_ID{2}, "leimc0", true};
    result.iterm_port_changes[fit_iterm("reg2", DB_IPORT_DATA_IN)] = {TARVON::NODE_ID{3}, "leimb", false};
    result.oterm_port_changes[fit_oterm("reg0", DB_OPORT_Q)] = {{"b0leout[1]", "b1leout[0]"}, 4};
    // Gives the output an earlier mapping before the commit, to show that the two new names
    // replace "old" and are not added to it.
    A2C_INTERFACE::get_instance()->set_atom_mapping(m_pipe.oterm("reg0", DB_OPORT_Q), KSYM::use("old"), false);
    commit(result);

    EXPECT_EQ(mapping(lut_c), std::vector<std::string>{"leima"});
    EXPECT_EQ(metadata("lut0", "USE_WIRELUT"), "");
    EXPECT_EQ(mapping(reg1_d), std::vector<std::string>{"leimc0"});
    EXPECT_EQ(metadata("reg1", "USE_WIRELUT"), "WIRELUT_ENABLE");
    EXPECT_EQ(mapping(reg2_d), std::vector<std::string>{"leimb"});
    EXPECT_EQ(metadata("reg2", "USE_WIRELUT"), "WIRELUT_DISABLE");
    EXPECT_EQ(mapping(m_pipe.oterm("reg0", DB_OPORT_Q)), (std::vector<std::string>{"b0leout[1]", "b1leout[0]"}));
    // A mapping from a port change is not soft. One taken from a port map is, as
    // LabRegisterControlInputsTakeTheirPortMaps checks.
    EXPECT_FALSE(A2C_INTERFACE::get_instance()->is_soft_atom_mapping(CDB_ATOM_LOGICAL_PORT(reg1_d), true));
}

// An output change must carry at least one port name, and its atom must be a LUT or a register.
// The routing is empty in both cases, so the errors come from the port changes alone.
TEST_F(FitRouterCommit, MalformedOutputChangesStopTheCommit)
{
    FIT_ROUTER::RESULT no_names = result_with(FIT::ROUTING());
    no_names.oterm_port_changes[fit_oterm("reg0", DB_OPORT_Q)] = {{}, 0};
    TEST_SUPPORT::expect_internal_error([&] { commit(no_names); }, "new_mapping.size()>=1", "TARVON");

    FIT_ROUTER::RESULT clock_source = result_with(FIT::ROUTING());
    const CDB_ATOM_NODE* clock = m_pipe.netlist().find_atom("clk");
    clock_source.oterm_port_changes[FIT::KI::to_oterm(m_arch, clock->oterms().front())] = {{"b0leout[0]"}, 0};
    TEST_SUPPORT::expect_internal_error([&] { commit(clock_source); }, "atom->is_lcell_comb() || atom->is_ff()",
                                        "TARVON");
}

TEST_F(FitRouterCommit, CellSettingsOfLutsAndLabRegisters)
{
    // hf holds the first register site of its LAB: its clock is the LAB's first clock line.
    CDB_ATOM_NODE* hf = m_pipe.netlist().find_atom("hf");
    // Precondition of the clock expectations below: hf has to sit on a LAB register site.
    ASSERT_TRUE(CUT_ATOM_UTIL::is_lab_marked_reg(hf));
    A2C_INTERFACE& a2c = *A2C_INTERFACE::get_instance();
    const CDB_ATOM_NODE* lut = nullptr;
    const CDB_ATOM_NODE* plain_lut = nullptr;
    // Later atoms overwrite earlier ones, so the loop ends with the last LUT that has a DATAF
    // input and the last one without. Either pointer stays null if the design has no such LUT.
    for (const CDB_ATOM_NODE* atom : m_pipe.netlist().nodes()) {
        if (!atom->is_lcell_comb()) continue;
        (atom->get_input_term_by_type(DB_IPORT_DATAF) != nullptr ? lut : plain_lut) = atom;
    }
    ASSERT_NE(plain_lut, nullptr);
    if (lut == nullptr) {
        lut = plain_lut;
        a2c.set_atom_metadata(lut, KSYM::use("LUT_MODE"), KSYM::use("LUT6"));
    }
    a2c.set_atom_metadata(plain_lut, KSYM::use("LUT_MODE"), KSYM::use("ARITH"));

    commit(result_with(host_routing()));
    EXPECT_EQ(metadata(lut->get_string_hpath(), "LUT_MODE"), "LUT6");
    EXPECT_EQ(metadata(plain_lut->get_string_hpath(), "LUT_MODE"), "ARITH");  // other modes are kept
    // The register gets its internal clock setting from the commit, while lut0, which is no
    // register, gets none.
    EXPECT_EQ(metadata("hf", "LAB_INTERNAL_CLOCK_ROUTING"), "LAB_CLK0");
    EXPECT_EQ(metadata("lut0", "LAB_INTERNAL_CLOCK_ROUTING"), "");

    // A clock line the LAB does not have stops the host.
    a2c.set_atom_metadata(hf, KSYM::use("LAB_CLOCK"), KSYM::use("NCLK_7"));
    // With an empty routing the error can come from the cell settings alone. The LAB_CLOCK value
    // set just above must be in place before the commit reads it.
    TEST_SUPPORT::expect_internal_error([&] { commit(result_with(FIT::ROUTING())); }, "Unknown lab clock NCLK_7",
                                        "TARVON");
}

// Follows three register clock inputs through the commit: one without a mapping takes the pin from
// its port map, one already mapped keeps its own, and one with two pins in its port map raises an
// internal error.
TEST_F(FitRouterCommit, LabRegisterControlInputsTakeTheirPortMaps)
{
    // The stand-in port map routes no clock; give hf's clock the pin of hf's data input (LEIM A of its ALM half).
    U2B2_PORT_MAP_DB& port_map = *U2B2_PORT_MAP_DB::get_instance();
    const CDB_ATOM_ITERM* clock = m_pipe.iterm("hf", DB_IPORT_CLK);
    const std::vector<U2B2_BLOCK_PORT> data_pin = port_map.get(m_pipe.iterm("hf", DB_IPORT_DATA_IN), 1);
    // The pin is reused for the injections below, and a port map with more than one entry is what
    // the last case expects to fail.
    ASSERT_EQ(data_pin.size(), 1u);
    port_map.inject_mapping(clock, data_pin);
    commit(result_with(FIT::ROUTING()));
    EXPECT_EQ(mapping(clock), std::vector<std::string>{"leima"});
    EXPECT_TRUE(A2C_INTERFACE::get_instance()->is_soft_atom_mapping(CDB_ATOM_LOGICAL_PORT(clock), true));

    // A mapping already there is kept.
    const CDB_ATOM_ITERM* chain0_clock = m_pipe.iterm("chain0", DB_IPORT_CLK);
    port_map.inject_mapping(chain0_clock, data_pin);
    // Were the port map applied here as it was for hf, the mapping would read "leima" and not
    // "given".
    A2C_INTERFACE::get_instance()->set_atom_mapping(chain0_clock, KSYM::use("given"), false);
    commit(result_with(FIT::ROUTING()));
    EXPECT_EQ(mapping(chain0_clock), std::vector<std::string>{"given"});

    // The two entries are the same pin, yet they still count as two: duplicates are not folded
    // before the check.
    port_map.inject_mapping(m_pipe.iterm("chain1", DB_IPORT_CLK), {data_pin.front(), data_pin.front()});
    TEST_SUPPORT::expect_internal_error([&] { commit(result_with(FIT::ROUTING())); },
                                        "Node has multiple input port maps", "TARVON");
}

TEST_F(FitRouterCommit, LockedNetlistKeepsItsCellSettings)
{
    // The lock has to be set before the commit. The same commit on an unlocked netlist gives hf
    // the value LAB_CLK0, as CellSettingsOfLutsAndLabRegisters shows, so the empty value below is
    // the effect of the lock.
    m_pipe.netlist().set_modifiable(false);
    commit(result_with(host_routing()));
    m_pipe.netlist().set_modifiable(true);
    EXPECT_EQ(metadata("hf", "LAB_INTERNAL_CLOCK_ROUTING"), "");
}

}  // namespace
