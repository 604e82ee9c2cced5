/*
 * Serves the host with three independent queries: a skew-based RACAD run that hands its edge skews
 * to the caller, a name test for retimed registers, and a report on registers and hold slack. The
 * RACAD run goes through fenro() and collects its skews from the map held by FENRO_RACAD_MGR,
 * which it then empties. The report reads the current FENRO_DESIGN and its timing netlist, and
 * prints through the debug channel without changing the netlist.
 */
#include "fitter/fenro/h/fenro_host_queries.h"

#include "fitter/fenro/h/fenro_cell_mode.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_entry.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

// The caller passes an empty map. The skews are copied into it whatever the run returned, so the
// result, not the map, tells whether the strategy succeeded.
bool fenro_racad(FENRO_EDGE_SKEW_MAP& tdb_edge_to_skew_map, bool placer_done)
{
    FENRO_OPTIONS options;
    options.reg_dup = true;
    options.placer_done = placer_done;
    const bool result = fenro(FENRO_STRATEGY_SKEW_RACAD, options);
    if (!tdb_edge_to_skew_map.empty())
        FENRO_INTERNAL_ERROR("tdb_edge_to_skew_map.empty()");
    FENRO_EDGE_SKEW_MAP& skews = FENRO_RACAD_MGR::edge_skew_map();
    for (const auto& entry : skews)
        tdb_edge_to_skew_map.insert(entry.first, entry.second);
    // The manager's map outlives this call; without the clear, the next run's hand-over would
    // include these entries too.
    skews.clear();
    return result;
}

namespace
{
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    // The size test must come first, because std::equal reads prefix.size() characters from text.
    // The casts keep negative char values away from std::toupper, for which they are undefined.
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
           });
}
} // namespace

// Judges by name alone: a marker counts at any position of the hierarchical path and in either
// case, so "u1|q~rtm_3" matches at offset 4. Null and anything that is not a flip-flop give false.
bool fenro_atom_was_retimed(const CDB_ATOM_NODE* atom)
{
    if (atom == nullptr || !atom->is_ff())
        return false;
    static constexpr std::array<std::string_view, 3> MARKERS{"~RTM", "~RTMUX", "~RTINV"};
    const std::string_view name = atom->get_instance_name()->get_hpath_to_root();
    for (std::size_t at = 0; at + 3 <= name.size(); ++at)
        for (const std::string_view marker : MARKERS)
            if (starts_with_ignoring_case(name.substr(at), marker))
                return true;
    return false;
}

namespace
{
// Reports a terminal whose worst hold slack is negative; false then.
bool hold_met(const TDB_NODE* node, const char* kind, const std::string& pin, const CDB_ATOM_NODE& atom)
{
    const int hold = sta_get_node_worst_hold_slack(node, true);
    // A slack of exactly zero still meets hold.
    if (hold >= 0)
        return true;
    fenro_debug_printf("%s %s violated hold, atom_id: %d, hold: %d", kind, pin, static_cast<int>(atom.get_id()), hold);
    return false;
}
} // namespace

// Gives false only when check_hold is set and some terminal violates hold; the register count
// never affects the result.
bool fenro_netlist_statistics(bool list_kelo_flops, bool check_hold)
{
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    // Outside a phase there is no timing to check.
    if (design == nullptr || design->get_atom_netlist() == nullptr)
        return true;
    const FENRO_TDB_API& tdb = *design->get_tdb();
    int count = 0;
    bool result = true;
    for (const CDB_ATOM_NODE* atom : design->get_atom_netlist()->nodes())
    {
        // Every register but a plain ALM register: kelo registers of every site kind and bypassed ones.
        if (atom->is_ff() && design->ComputeCellMode(atom) != ALM_FF)
        {
            ++count;
            if (list_kelo_flops)
                fenro_debug_printf("Kelo-flop-name: %s", atom->get_string_hpath());
        }
        if (!check_hold)
            continue;
        // hold_met stands left of && so that it still runs once result is false; swapped, only the
        // first violation would be printed.
        for (const CDB_ATOM_OTERM* oterm : atom->oterms())
            if (const TDB_NODE* node = tdb.get_timing_netlist()->get_tdb_node_from_oterm(oterm))
                result = hold_met(node, "Oterm", get_pin_name(oterm, true), *atom) && result;
        for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        {
            const TDB_NODE* node = tdb.get_tdb_node_from_iterm(iterm);
            // Inputs without a timing node have no slack to read, and those in the clock network
            // are left out of the check.
            if (node != nullptr && !sta_is_node_in_clock_network(node))
                result = hold_met(node, "Iterm", get_pin_name(iterm, true), *atom) && result;
        }
    }
    fenro_debug_printf("FENRO-kelo-flop count: %d", count);
    return result;
}
