// Whether an atom of a rotation may move, and the delay budgets a rotation hands to the connection manager.

#include "fitter/fenro/h/fenro_pr_alm_rot.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_dont_touch_query.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/fitcc/h/kpr_wireluts.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/vcm/h/vcm.h"

#include <algorithm>

namespace
{
// Operation codes for the don't-touch query. The first is asked on each check of an atom that has
// a timing cell, the second only while working out an answer the cache does not hold;
// m_skip_amm_check turns both off.
constexpr int AMM_OP_FITTER_FENRO_RESYN = 42;
constexpr int AMM_OP_FITTER_FSYN_DUPLICATION = 7;

// Both operations share the placer-fixed and strict-timing settings, so their two answers can
// differ only through the operation code.
FENRO_DONT_TOUCH_QUERY move_query(int op)
{
    FENRO_DONT_TOUCH_QUERY query;
    query.op = op;
    query.check_placer_fixed = true;
    query.strict_timing = true;
    return query;
}

bool refuses_move(const CDB_ATOM_NODE* atom, int op)
{
    return FENRO_DESIGN::Get()->is_dont_touch(atom, move_query(op), nullptr, nullptr);
}

// Some load of some output is placed in the routing fabric.
bool has_output_kelo(const CDB_ATOM_NODE* atom)
{
    for (const CDB_ATOM_OTERM* output : atom->oterms())
        for (const CDB_ATOM_ITERM* load : output->fanout(CDB_TRAVERSE::FLATTEN))
            if (fenro_atom_in_routing(load->get_my_node()))
                return true;
    return false;
}

// A missing environment or netlist counts as not modifiable, so the caller refuses the move
// instead of dereferencing null.
bool atom_netlist_modifiable()
{
    const FITCC_ENV* env = FENRO_DESIGN::Get()->get_fitcc_env();
    const CDB_ATOM_NETLIST* netlist = env != nullptr ? env->get_atom_netlist() : nullptr;
    return netlist != nullptr && netlist->is_modifiable();
}
} // namespace

// Works in two stages. The null, timing-cell and resynthesis tests run on each call, even for an
// atom with a stored answer, and their refusals are not stored. The remaining tests run only on a
// cache miss, and their result is kept under the atom's id. A stored answer therefore reflects the
// fanout limit and routing permissions in force when it was computed.
bool FENRO_PR_ALM_ROT_SOLN::check_move_ok_and_update_cache(const CDB_ATOM_NODE* atom, bool use_cache)
{
    // Formats its arguments only while m_debug_check_move is set, so the refusal paths cost little
    // otherwise.
    const auto reason = [this](const char* format, auto... args) {
        if (m_debug_check_move)
            fenro_msg_debug(FENRO_DEBUG_LEVEL, "%s", FENRO::safe_sprintf(format, args...).c_str());
    };
    const bool cache_in_use = use_cache && !m_disable_check_move_cache;
    if (atom == nullptr)
    {
        reason("In check_move_ok_and_update_cache() atom == nullptr");
        return false;
    }
    const TDB_NETLIST* timing_netlist = FENRO_DESIGN::Get()->get_tdb()->get_timing_netlist();
    if (timing_netlist == nullptr || timing_netlist->get_cell_from_atom_id(atom->get_id()) == nullptr)
    {
        reason("In check_move_ok_and_update_cache() get_cell_from_atom_id() == nullptr");
        return false;
    }
    if (!m_skip_amm_check && refuses_move(atom, AMM_OP_FITTER_FENRO_RESYN))
    {
        reason("In check_move_ok_and_update_cache() AMM_OP_FITTER_FENRO_RESYN is_atom_dont_touch()");
        return false;
    }

    bool result = true;
    // With the cache off, the iterator is set to end(), which reads as a miss below and forces the
    // full evaluation without a separate branch.
    const auto cached = cache_in_use ? m_check_move_cache->find(atom->get_id()) : m_check_move_cache->end();
    if (cached != m_check_move_cache->end())
        result = cached->second.ok;
    else if (!atom->is_lcell_comb() && !atom->is_ff())
    {
        reason("In check_move_ok_and_update_cache() !is_comb && !is_ff");
        result = false;
    }
    else if (is_lcell_part_of_a_chain(atom))
    {
        reason("In check_move_ok_and_update_cache() is_lcell_part_of_a_chain(atom)");
        result = false;
    }
    else
    {
        bool fanout_refused = false;
        // A limit of zero or less turns this test off. The comparison is strict: with a limit of
        // 8, an output with 8 loads passes and one with 9 refuses the atom.
        if (m_fanout_limit > 0)
            for (const CDB_ATOM_OTERM* output : atom->oterms())
                if (output->get_number_of_fanout() > m_fanout_limit)
                {
                    reason("In check_move_ok_and_update_cache() oterm->has_fanout_greater_than(%d)", m_fanout_limit);
                    result = false;
                    // Kept apart from result so that the duplication query is skipped once fanout
                    // has already settled the answer.
                    fanout_refused = true;
                    break;
                }
        if (!fanout_refused && !m_skip_amm_check && refuses_move(atom, AMM_OP_FITTER_FSYN_DUPLICATION))
        {
            reason("In check_move_ok_and_update_cache() AMM_OP_FITTER_FSYN_DUPLICATION is_atom_dont_touch()");
            result = false;
        }
        if ((KPR::WIRELUTS::is_pr_input_wirelut(atom) || KPR::WIRELUTS::is_pr_output_wirelut(atom)) &&
            !atom_netlist_modifiable())
            result = false;
        else
        {
            // The loop does not stop at the first routed source, so with debugging on each
            // offending input gets its own message.
            if (result && !m_allow_kelo_on_input)
                for (const CDB_ATOM_ITERM* input : atom->iterms())
                {
                    const CDB_ATOM_OTERM* source = input->get_source(CDB_TRAVERSE::FLATTEN);
                    if (source != nullptr && fenro_atom_in_routing(source->get_my_node()))
                    {
                        reason("In check_move_ok_and_update_cache() m_allow_kelo_on_input %d", m_allow_kelo_on_input);
                        result = false;
                    }
                }
            // Tested late because it walks the whole flattened fanout. When routed loads are
            // allowed and a limit is set, the count along the actual routing decides, not the
            // netlist count tested earlier.
            if (result && has_output_kelo(atom))
            {
                if (!m_allow_kelo_on_output)
                {
                    reason("In check_move_ok_and_update_cache() m_allow_kelo_on_output %d has_output_kelo %d",
                           m_allow_kelo_on_output, 1);
                    result = false;
                }
                else if (m_fanout_limit > 0)
                    result = routed_fanout_within_limit(atom);
            }
        }
    }

    // Only a miss is written back. Nothing has been inserted since the lookup, so comparing with
    // end() still tells a miss from a hit.
    if (cache_in_use && cached == m_check_move_cache->end())
        (*m_check_move_cache)[atom->get_id()] = {result, 0};
    reason("In check_move_ok_and_update_cache() ret %d", result);
    return result;
}

// Without a chip database entry or routing there is nothing to count, and the atom passes.
bool FENRO_PR_ALM_ROT_SOLN::routed_fanout_within_limit(const CDB_ATOM_NODE* atom) const
{
    const CDB_CHIP_DB_ENTRY* entry = FENRO_DESIGN::Get()->get_chip_db_entry();
    const CDB_RE_ROUTING* routing = entry != nullptr ? entry->get_routing() : nullptr;
    if (routing == nullptr)
        return true;
    // One count over all outputs: an element ending at an input counts when its port differs from the last
    // one counted.
    bool within = true;
    int fanout = 0;
    std::int32_t last_port = -1;
    for (const CDB_ATOM_OTERM* output : atom->oterms())
    {
        const int source = routing->get_valid_source_re(output);
        if (source < 0)
            continue;
        // Example with a limit of 2: ports met in the order 5, 5, 7, 5 count as 1, skipped, 2, 3,
        // and the third count refuses the atom. A port is skipped only when it repeats directly
        // after itself; coming back to it later counts again.
        for (const int re : routing->get_subtree_preorder(source))
        {
            if (!routing->is_port_re(re) || routing->get_port_record(re).m_iterm == nullptr)
                continue;
            const std::int32_t port = routing->get_re_value(re);
            if (port == last_port)
                continue;
            last_port = port;
            ++fanout;
            if (fanout > m_fanout_limit)
            {
                if (m_debug_check_move)
                    fenro_debug_printf("In check_move_ok_and_update_cache() m_fanout_limit %d fanout %d",
                                       m_fanout_limit, fanout);
                within = false;
                // Leaves only the current output's walk. Later outputs are still visited, but
                // within is never set back to true, so the refusal stands.
                break;
            }
        }
    }
    return within;
}

// Covers the connections into and out of each atom of the fragment. A connection between two of
// its atoms is handled twice, once as a load and once as an input. Rotation mode is switched on
// first and off last, so a return added in between would leave it on for later users of the timing
// interface.
void FENRO_PR_ALM_ROT_SOLN::compute_delay_budgets(VCM_IMPLEMENT_ARGS& request, const ALM_FRAGMENT& fragment)
{
    FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    tdb.set_alm_rotation_mode(true);
    const FENRO_TDB_API::FENRO_CHANGE_DB_UPDATE update(&tdb, m_wns_map);
    // Clamped before the cast: a limit of -1 would otherwise turn into 4294967295.
    const unsigned limit = static_cast<unsigned>(std::max(m_fanout_limit, 0));
    for (const FENRO_ALM_ENTRIES* entries : {&fragment.m_luts, &fragment.m_ffs, &fragment.m_kelos})
        for (const FENRO_ALM_ATOM_ENTRY& entry : *entries)
        {
            for (CDB_ATOM_ITERM* input : entry.atom->iterms())
                tdb.set_delay_budgets(input, limit, request.budgets, update, false, true);
            for (const CDB_ATOM_OTERM* output : entry.atom->oterms())
                for (CDB_ATOM_ITERM* load : output->fanout(CDB_TRAVERSE::FLATTEN))
                    tdb.set_delay_budgets(load, limit, request.budgets, update, false, true);
        }
    tdb.set_alm_rotation_mode(false);
}
