// Register-move legality of incremental retiming: pure queries on registers, cells and locations; only the
// control-group collection adds the control paths of a LAB's registers to the routed trees.

#include "fitter/fenro/h/fenro_irtm_legality.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_dont_touch_query.h"
#include "fitter/fenro/h/fenro_gid_location.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_irtm_manager.h"
#include "host/fitcc/h/fitcc_atom_mod_drc.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_hierarchy.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/lab_sublocation_info.h"
#include "host/place/h/lchip_kelo_manager.h"
#include "host/place/h/place_db.h"
#include "host/vcm/h/vcm.h"
#include "host/vcm/h/vcm_legality.h"

#include <algorithm>
#include <array>

namespace
{
// Both ports are compared in are_compatible_ffs and routed in collect_control_group, so adding one
// here changes both. The clock is not listed because it is compared even when control checks are
// switched off.
constexpr std::array<int, 2> CONTROL_PORTS{DB_IPORT_SCLR, DB_IPORT_ENA};

// This is a whitelist: a driven input of any other type rules the register out of retiming.
bool is_register_input(int port_type)
{
    return port_type == DB_IPORT_CLK || port_type == DB_IPORT_ENA || port_type == DB_IPORT_DATA_IN ||
           port_type == DB_IPORT_SCLR;
}

bool has_driven_control_input(const CDB_ATOM_NODE& atom)
{
    return std::ranges::any_of(CONTROL_PORTS,
                               [&atom](int port) { return irtm_is_driven(atom.get_input_term_by_type(port)); });
}
} // namespace

// Null is accepted so that callers can pass a port lookup straight in, and a missing port then
// counts as undriven. The flattened traversal looks through hierarchy boundaries for the source.
bool irtm_is_driven(const CDB_ATOM_ITERM* iterm)
{
    return iterm != nullptr && iterm->get_source(CDB_TRAVERSE::FLATTEN) != nullptr;
}

// ---- registers ----

bool IRTM_FF::has_only_register_inputs() const
{
    // False for a null atom also protects are_compatible_ffs, which goes on to call methods that
    // dereference m_atom without a test.
    if (m_atom == nullptr)
        return false;
    return std::ranges::all_of(m_atom->iterms(), [](const CDB_ATOM_ITERM* iterm) {
        return !irtm_is_driven(iterm) || is_register_input(iterm->get_port_type());
    });
}

// Yields null for a missing port, and for an undriven one unless the caller asks for it. The atom
// itself must not be null.
CDB_ATOM_ITERM* IRTM_FF::data_input(bool even_when_undriven) const
{
    CDB_ATOM_ITERM* data = m_atom->get_input_term_by_type(DB_IPORT_DATA_IN);
    return data != nullptr && (even_when_undriven || irtm_is_driven(data)) ? data : nullptr;
}

// A missing port is treated like an unconnected one, so a register without an enable matches one
// whose enable port exists but is unconnected. When both ports exist, their inversion must agree
// even if neither is driven.
bool IRTM_FF::same_input_source(const IRTM_FF& other, int port_type, CDB_TRAVERSE traversal) const
{
    const CDB_ATOM_ITERM* mine = m_atom->get_input_term_by_type(port_type);
    const CDB_ATOM_ITERM* theirs = other.m_atom->get_input_term_by_type(port_type);
    if (mine != nullptr)
    {
        // With no counterpart port to compare inversion against, the port on this side must be
        // unconnected.
        if (theirs != nullptr ? theirs->is_inverted() != mine->is_inverted() : mine->is_connected())
            return false;
    }
    else if (theirs != nullptr && theirs->is_connected())
        return false;
    // Two null sources compare equal, which lets a pair of unused ports pass.
    const CDB_ATOM_OTERM* mine_source = mine != nullptr ? mine->get_source(traversal) : nullptr;
    const CDB_ATOM_OTERM* their_source = theirs != nullptr ? theirs->get_source(traversal) : nullptr;
    return mine_source == their_source;
}

// The test is not symmetric: both registers need plain register inputs and driven data, but only b
// goes through is_retimeable_register. Argument order therefore matters; collect_control_group
// passes the peer as a and the register being moved as b.
bool are_compatible_ffs(const IRTM_FF& a, const IRTM_FF& b, bool check_control_inputs, bool check_bypass)
{
    if (!a.has_only_register_inputs() || !b.has_only_register_inputs())
        return false;
    if (check_bypass && (a.is_bypassed() || b.is_bypassed()))
        return false;
    if (check_control_inputs && !std::ranges::all_of(CONTROL_PORTS, [&](int port) {
            return a.same_input_source(b, port, CDB_TRAVERSE::FLATTEN);
        }))
        return false;
    if (!a.same_input_source(b, DB_IPORT_CLK, CDB_TRAVERSE::FLATTEN))
        return false;
    if (a.data_input(false) == nullptr || b.data_input(false) == nullptr)
        return false;
    // The bypass flag doubles as the strict flag here, so a caller that tolerates bypassed
    // registers also gets the looser don't-touch query.
    return is_retimeable_register(b.get_atom(), check_bypass);
}

// The cheap structural tests and the don't-touch query come first, then the output, each driven
// input, and the clock and data. A null atom is simply not retimeable.
bool is_retimeable_register(const CDB_ATOM_NODE* atom, bool strict)
{
    if (atom == nullptr || !atom->is_ff() || !atom->is_modifiable())
        return false;
    FENRO_DONT_TOUCH_QUERY query;
    query.op = AMM_OP_POST_ROUTE_RETIME;
    query.check_flag5 = strict;
    query.strict_timing = true;
    if (FENRO_DESIGN::Get()->is_dont_touch(atom, query, nullptr, nullptr))
        return false;
    const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_OPORT_Q);
    // A register whose output drives nothing is refused.
    if (q == nullptr || !q->has_fanout())
        return false;
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    {
        if (!irtm_is_driven(iterm))
            continue;
        if (!is_register_input(iterm->get_port_type()))
            return false;
        // Data and control drivers must live in the register's own netlist. The clock is exempt,
        // since it may come from another one. The source is known to exist because undriven inputs
        // were skipped above.
        if (iterm->get_port_type() != DB_IPORT_CLK &&
            iterm->get_source(CDB_TRAVERSE::FLATTEN)->get_my_node()->get_parent_netlist() != atom->get_parent_netlist())
            return false;
    }
    const CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_IPORT_CLK);
    // Both data and clock must be driven, and the clock must also arrive on a global signal. The
    // driven test on the clock comes first, which keeps is_global from being called on a null
    // port.
    if (!irtm_is_driven(atom->get_input_term_by_type(DB_IPORT_DATA_IN)) || !irtm_is_driven(clock) || !clock->is_global())
        return false;
    // Only a sole load is examined: a register feeding just one LUT RAM data input is refused,
    // while one with that load and a second load passes this test.
    if (q->get_number_of_fanout() == 1)
    {
        const CDB_ATOM_ITERM* load = q->get_first_fanout(CDB_TRAVERSE::FLATTEN);
        if (load->get_port_type() == DB_IPORT_MLAB_DATA && load->get_my_node()->is_lutram())
            return false;
    }
    return true;
}

// ---- locations ----

bool can_place_kelo_register(int re_gid, const CDB_ATOM_OTERM* clock, bool inverted)
{
    // The clock must come from a leaf atom, so callers have to resolve the source through the
    // hierarchy before asking.
    if (cdb_is_hierarchical(clock->get_my_node()))
        FENRO_INTERNAL_ERROR("!::cdb_is_hierarchical(clk_oterm->get_my_node())");
    const LCHIP_KELO_MANAGER& kelos = *FENRO_AMU::Get()->get_vcm()->get_kelo_legality().get_kelo_manager();
    return kelos.can_place(re_gid, clock, inverted, true).first;
}

// Covers each location the move fills, re-enables or bypasses; one hit is enough to fail the move.
// The LAB answers are cached by lab_has_timing_dont_touch, so repeated queries are cheap.
bool IRTM_MANAGER::touches_dont_touch_lab(IRTM_MOVE& move)
{
    const IRTM_KELO_UTIL& util = *irtm_util();
    const auto lab_is_dont_touch = [&](int gid) {
        // Kelo locations outside a LAB are exempt, because the screen concerns only atoms that
        // share a LAB.
        if (util.is_kelo_gid(gid) && !util.is_lab_kelo_gid(gid))
            return false;
        int x = -1;
        int y = -1;
        return PLACE_DB::get()->get_xy_from_gid(gid, x, y) && lab_has_timing_dont_touch(x, y);
    };
    const bool touched = std::ranges::any_of(move.slot_gids, [&](unsigned gid) {
        return lab_is_dont_touch(static_cast<int>(gid));
    }) || std::ranges::any_of(move.reenable_locs, lab_is_dont_touch) || std::ranges::any_of(move.bypass_locs, lab_is_dont_touch);
    if (touched)
    {
        move.fail_reason = IRTM_FAIL_LAB_TIMING_DONT_TOUCH;
        // The refusal concerns a whole LAB, so the port is cleared to keep an earlier failure's
        // port from being reported with it.
        move.fail_port = CDB_ATOM_LOGICAL_PORT();
    }
    return touched;
}

// ---- cells ----

bool IRTM_MANAGER::collect_carry_chain(CDB_ATOM_NODE* atom, std::vector<CDB_ATOM_NODE*>& chain)
{
    // The chain is meaningful only when true is returned: a failure while walking forward leaves
    // it partly filled.
    chain.clear();
    IRTM_KELO_UTIL& util = *irtm_util();
    if (!util.is_retimeable_arith(atom))
        return false;
    // The backward walk meets cells nearest first, so they are gathered here and reversed later.
    std::vector<CDB_ATOM_NODE*> before;
    for (const CDB_ATOM_NODE* cell = atom;;)
    {
        const CDB_ATOM_ITERM* carry_in = cell->get_input_term_by_type(DB_IPORT_CARRY_IN);
        const CDB_ATOM_OTERM* source = carry_in != nullptr ? carry_in->get_source(CDB_TRAVERSE::LOCAL) : nullptr;
        if (source == nullptr)
            break;
        CDB_ATOM_NODE* previous = source->get_my_node();
        // The carry must come from a retimeable cell's carry output and feed this cell alone;
        // otherwise moving the chain would affect logic outside it.
        if (source->get_number_of_fanout() != 1 || !util.is_retimeable_arith(previous) ||
            source != previous->get_output_term_by_type(DB_OPORT_CARRY_OUT))
            return false;
        before.push_back(previous);
        cell = previous;
    }
    // For a chain A, B, C, D started at C, the walk back gathers B, A; reversing gives A, B, then
    // C is appended, and the forward walk adds D.
    chain.assign(before.rbegin(), before.rend());
    chain.push_back(atom);
    for (const CDB_ATOM_NODE* cell = atom;;)
    {
        const CDB_ATOM_OTERM* carry_out = cell->get_output_term_by_type(DB_OPORT_CARRY_OUT);
        // An absent or unloaded carry output marks the end of the chain, the only successful exit.
        if (carry_out == nullptr || carry_out->get_number_of_fanout() == 0)
            return true;
        if (carry_out->get_number_of_fanout() > 1)
            return false;
        const CDB_ATOM_ITERM* load = carry_out->get_first_fanout(CDB_TRAVERSE::LOCAL);
        CDB_ATOM_NODE* next = load->get_my_node();
        if (load->get_port_type() != DB_IPORT_CARRY_IN || !util.is_retimeable_arith(next))
            return false;
        chain.push_back(next);
        cell = next;
    }
}

// ---- the control-signal group of a LAB kelo ----

bool IRTM_MANAGER::collect_control_group(IRTM_FF& ff, std::vector<IRTM_FF*>& group)
{
    // On success the group holds the other registers sharing the control kelo, not ff itself. A
    // false return partway can leave members in group and paths in m_trees, so neither is complete
    // then.
    group.clear();
    const CDB_ATOM_NODE* atom = ff.get_atom();
    if (ff.is_bypassed() || !has_driven_control_input(*atom))
        return false;
    const FENRO_AMU& amu = *FENRO_AMU::Get();
    const int location = atom->get_location_index();
    const FENRO_GID_LOCATION lab = fenro_gid_location(*m_design.get_die_info(), location);
    LAB::LAB_SUBLOCATION_INFO info;
    if (!amu.get_gid_sublocation_info(location, info))
        return false;
    // The register's group and half select the kelo that feeds its controls; exactly one must
    // match, as its peers are looked up from it below.
    const auto kelo = amu.get_sublocation_range(info.group, info.half, LAB::LAB_LOCATION_KELO_SCLR);
    if (kelo.size() != 1)
        FENRO_INTERNAL_ERROR("boost::size(range) == 1");

    bool found = false;
    for (const LAB::LAB_SUBLOCATION_INFO& peer : amu.get_kelo_sublocation_peers(kelo.front().element_z))
    {
        const int gid = amu.find_sublocation_gid(lab.x, lab.y, peer);
        CDB_ATOM_NODE* peer_atom = gid == -1 ? nullptr : PLACE_DB::get()->get_atom(gid);
        IRTM_FF* member = peer_atom != nullptr ? get_or_create_ff(peer_atom) : nullptr;
        // Empty sublocations and atoms that are not registers do not constrain the group.
        if (member == nullptr)
            continue;
        // Peers share one control kelo, so a single incompatible register rules out the whole
        // group.
        if (!are_compatible_ffs(*member, ff, true, true))
            return false;
        if (peer_atom == atom)
            found = true;
        else
            group.push_back(member);
        for (const int port : CONTROL_PORTS)
        {
            CDB_ATOM_ITERM* iterm = peer_atom->get_input_term_by_type(port);
            if (!irtm_is_driven(iterm))
                continue;
            // A sink already present in a tree is refused rather than given a second path.
            if (m_trees.find_leaf(iterm) != nullptr)
                return false;
            CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::LOCAL);
            // Peers usually share a source, so its tree is created for the first sink and reused
            // for the next.
            if (m_trees.find_src(source) == nullptr)
                m_trees.create_src(source);
            add_sink_path(source, iterm, false);
            const CDB_ATOM_ITERM* own = atom->get_input_term_by_type(port);
            if (own == nullptr ||
                own->get_source(CDB_TRAVERSE::FLATTEN) != iterm->get_source(CDB_TRAVERSE::FLATTEN))
                FENRO_INTERNAL_ERROR("iterm1->get_source() == iterm2->get_source()");
        }
    }
    // The starting register must turn up among its own kelo's peers; otherwise the lookup and the
    // placement disagree.
    if (!found)
        FENRO_INTERNAL_ERROR("found");
    // Runs after all paths are in, since it needs the leaves of both registers. Equal parents
    // prove that each member's control input branches from the same routing node as ff's.
    for (const IRTM_FF* member : group)
        for (const int port : CONTROL_PORTS)
        {
            const CDB_ATOM_ITERM* iterm = member->get_atom()->get_input_term_by_type(port);
            if (!irtm_is_driven(iterm))
                continue;
            const RE_LEAF* theirs = m_trees.find_leaf(iterm);
            const RE_LEAF* mine = m_trees.find_leaf(atom->get_input_term_by_type(port));
            if (theirs == nullptr || mine == nullptr || theirs->get_parent() != mine->get_parent())
                FENRO_INTERNAL_ERROR("node1->get_parent() == node2->get_parent()");
        }
    return true;
}
