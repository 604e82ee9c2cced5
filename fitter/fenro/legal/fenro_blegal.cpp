/*
 * Makes LABs legal after new atoms have been put in them while holding timing to a reference.
 * legalize_preserve_timing() hands groups of new atoms to bump_legalize_recur(), which packs them
 * directly or pushes other atoms out through try_candidates(), bump_group() and bump_atom().
 * bump_atom() moves atoms to other LABs and recurses with less depth. Ctree markers hold the state
 * before a trial so that a failure can be undone. The timing reference sits in members set by
 * begin_strict() or relaxed_legalize(), so one of these has to run before atoms are bumped.
 */
#include "fitter/fenro/h/fenro_blegal.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_packed_ff.h"
#include "fitter/fenro/h/fenro_roll2.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdc_atom_netlist_taint_manager.h"

#include <algorithm>
#include <climits>
#include <map>

namespace
{

// Extended-mode LUTs are never rolled by the legaliser.
constexpr int EXTENDED_LUT_BIT = 44;

bool by_margin_descending(const FENRO_BLEGAL_LOCATION& a, const FENRO_BLEGAL_LOCATION& b)
{
    // A higher margin goes first, and equal margins fall back to the order value, which keeps the
    // result repeatable.
    return a.margin != b.margin ? a.margin > b.margin : a.order < b.order;
}

// Device families whose register positions carry the SCLR and clock/clock-enable limits quick_reject checks.
bool has_register_control_limits(int family)
{
    return family == 54 || family == 15;
}

} // namespace

// Members are initialised in the order the class declares them, so m_design has to come before
// m_lab_mgr, and m_frag_per_ale before m_frag_per_half. The attribute is held by pointer and must
// outlive this object.
FENRO_BLEGAL::FENRO_BLEGAL(const AMM_ATOM_ATTR<int>* excluded_attr)
    : m_design(*FENRO_DESIGN::Get()), m_lab_mgr(m_design.get_lab_mgr()), m_ctree(*FENRO_AMU::Get()->ctree()),
      m_excluded_attr(excluded_attr), m_packer(m_design), m_bles_per_lab(m_lab_mgr->num_bles_per_lab()),
      m_ales_per_lab(m_lab_mgr->num_ales_per_lab()), m_frag_per_ale(m_lab_mgr->num_frags_per_ale()),
      m_frag_per_half(m_frag_per_ale / 2), m_max_improve_loc(fenro_settings().fenro_rtm_max_improve_loc),
      m_multi_pre_update(fenro_settings().fenro_multi_pre_update),
      m_multi_sort_by_margin(fenro_settings().fenro_multi_sort_by_margin),
      m_check_ff_feasible(fenro_settings().fenro_legal_check_ff_feasible),
      m_recover_orig(fenro_settings().fenro_legal_recover_orig), m_pack_roll(fenro_settings().fenro_legal_pack_roll)
{
}

FENRO_BLEGAL::~FENRO_BLEGAL() = default;

void FENRO_BLEGAL::verbose(std::string_view text) const
{
    if (m_verbose > 1)
        fenro_debug_printf("%s", std::string(text));
}

// ---- timing ----

std::pair<int, int> FENRO_BLEGAL::get_costs() const
{
    FENRO_TDB_API& tdb = *m_design.get_tdb();
    const int wns_cost = FENRO_TDB_API::get_wns_cost(tdb.get_wns_map());
    // Without an input term there is no local path to guard. INT_MAX meets any local reference in
    // the strict comparison.
    if (m_iterm == nullptr)
        return {wns_cost, INT_MAX};
    const TDB_NODE* node = tdb.get_tdb_node_from_iterm(m_iterm);
    // An input without a timing node counts as a local cost of 0.
    return {wns_cost, node != nullptr ? tdb.get_node_wns_cost(node) : 0};
}

// Higher costs are better. The WNS cost may equal its reference in both modes, but the local cost
// must be strictly better in relaxed mode: with a reference of -50, a local cost of -50 passes the
// strict check and fails the relaxed one.
bool FENRO_BLEGAL::passes_timing(const std::pair<int, int>& costs)
{
    const bool local_ok = m_relaxed ? costs.second > m_ref_local : costs.second >= m_ref_local;
    if (costs.first >= m_ref_wns_cost && local_ok)
        return true;
    // relaxed_legalize() reads this flag to learn whether timing rejected any trial of the strict
    // pass.
    m_timing_failure_seen = true;
    return false;
}

// Makes the present timing the reference, so later trials may not fall below the state at entry.
// The reference map points at the member copy, which stays valid between calls.
void FENRO_BLEGAL::begin_strict(const CDB_ATOM_ITERM* iterm)
{
    m_iterm = iterm;
    m_wns_map = m_design.get_tdb()->get_wns_map();
    const std::pair<int, int> entry = get_costs();
    m_entry_wns_cost = entry.first;
    m_entry_local = entry.second;
    m_relaxed = false;
    m_ref_wns_map = &m_wns_map;
    m_ref_wns_cost = m_entry_wns_cost;
    m_ref_local = m_entry_local;
}

// ---- one LAB ----

bool FENRO_BLEGAL::legalize_preserve_timing(int lab, int depth, const CDB_ATOM_ITERM* iterm,
                                            const FENRO_WNS_MAP* prev_wns_map, int prev_local)
{
    std::vector<CDB_ATOM_NODE*> new_atoms;
    m_lab_mgr->get_new_atoms(lab, new_atoms);
    // Without new atoms nothing is moved and the answer is the present legality of the LAB.
    if (new_atoms.empty())
        return m_design.is_lab_legal(lab, 0);
    m_prev_wns_map = prev_wns_map;
    m_prev_local = prev_local;
    m_timing_failure_seen = false;
    // INT_MAX stands in when the caller gives no earlier map; the relaxed pass, which would use
    // it, is then skipped.
    m_prev_wns_cost = prev_wns_map != nullptr ? FENRO_TDB_API::get_wns_cost(*prev_wns_map) : INT_MAX;
    begin_strict(iterm);
    // This marker covers the whole call, so a final failure also undoes the groups that had been
    // placed.
    FENRO_CTREE_MARKER* outer = m_ctree.get_marker();

    const std::vector<FENRO_BLEGAL_GROUP> groups = collect_groups(new_atoms);
    fenro_debug_printf("Try legalize cluster %d to preserve timing (%zu new atoms)", lab, new_atoms.size());
    std::vector<FENRO_BLEGAL_GROUP> failed;
    // A failed group does not stop the loop. The others are still placed, and the relaxed pass
    // receives the complete list of failures.
    for (const FENRO_BLEGAL_GROUP& group : groups)
    {
        const bool placed = bump_legalize_recur(lab, group, depth, true);
        fenro_debug_printf(placed ? "  Atom %d succeeded." : "  Atom %d failed.",
                           static_cast<int>(group.atom->get_id()));
        if (!placed)
            failed.push_back(group);
    }
    fenro_debug_printf("Legalize to preserve timing %s", failed.empty() ? "succeeded" : "failed");
    bool success = failed.empty();
    // The relaxed pass measures against the caller's earlier timing, so it needs that map.
    if (!success && prev_wns_map != nullptr)
        success = relaxed_legalize(lab, failed, depth);

    if (!success)
    {
        m_ctree.goto_marker(outer);
        fenro_debug_printf("Cluster %d cannot be made legal; its changes are undone", lab);
    }
    m_ctree.free_marker(outer);
    // Excluded LABs and the pack failure count hold for one call; the next call starts without
    // them.
    m_excluded_labs.clear();
    m_iterm = nullptr;
    m_prev_wns_map = nullptr;
    m_ref_wns_map = &m_wns_map; // never the caller's map once the call is over
    m_pack_fail_count = 0;
    return success;
}

// Retries the failed groups against the caller's earlier timing instead of the timing at entry.
// Each group may be bumped into this LAB or moved out of it, and the better result is kept. One
// group without a result fails the pass.
bool FENRO_BLEGAL::relaxed_legalize(int lab, const std::vector<FENRO_BLEGAL_GROUP>& failed, int depth)
{
    m_ref_wns_cost = m_prev_wns_cost;
    m_relaxed = true;
    m_ref_wns_map = m_prev_wns_map;
    m_ref_local = m_prev_local;
    const bool failure_seen = m_timing_failure_seen;
    fenro_debug_printf("Try legalize with relaxed timing (%zu atoms)", failed.size());
    // The easier reference can only help where timing rejected something. If no timing check
    // failed before, the bump is skipped and the move-out alone is tried.
    if (!failure_seen)
        fenro_debug_printf("Skip bump-legalize because no previous timing failure.");

    bool success = true;
    for (const FENRO_BLEGAL_GROUP& group : failed)
    {
        const int id = static_cast<int>(group.atom->get_id());
        FENRO_CTREE_MARKER* kept = nullptr;
        std::pair<int, int> bump_costs{INT_MIN, INT_MIN};
        if (failure_seen)
        {
            FENRO_CTREE_MARKER* here = m_ctree.get_marker();
            if (bump_legalize_recur(lab, group, depth, true))
            {
                bump_costs = get_costs();
                // Marks the state after the bump, so it can be returned to once the move-out has
                // been tried from the same start.
                kept = m_ctree.get_marker();
                fenro_debug_printf("  Atom %d bump-legalize succeeded (local: %d  wns: %d).", id, bump_costs.second,
                                   bump_costs.first);
            }
            else
                fenro_debug_printf("  Atom %d bump-legalize failed.", id);
            // Goes back even after a successful bump, because the move-out has to start from the
            // state before it.
            m_ctree.goto_marker(here);
            m_ctree.free_marker(here);
        }
        fenro_debug_printf("Try move-out atom %d with relaxed timing", id);
        // bump_atom() passes on its depth less one, so adding one here gives the target LAB the
        // full depth.
        if (bump_atom(group, depth + 1, "move-out"))
        {
            const std::pair<int, int> move_costs = get_costs();
            fenro_debug_printf("  Atom %d move-out succeeded (local: %d  wns: %d).", id, move_costs.second,
                               move_costs.first);
            // The better of the two states by (WNS cost, local WNS cost); the bump on a tie.
            if (kept == nullptr || bump_costs < move_costs)
            {
                // Pairs compare by WNS cost first. A bump at (-100, -20) loses to a move-out at
                // (-100, -10), and its marker is released before the new one is taken.
                if (kept != nullptr)
                    m_ctree.free_marker(kept);
                kept = m_ctree.get_marker();
            }
        }
        else
            fenro_debug_printf("  Atom %d move-out failed.", id);
        if (kept == nullptr)
        {
            success = false;
            break;
        }
        // The netlist may stand at either result or at neither, so the chosen state is restored
        // explicitly.
        m_ctree.goto_marker(kept);
        m_ctree.free_marker(kept);
    }
    // The groups may all have found a place while the LAB they left is illegal. Recovery is tried
    // if the setting allows it; otherwise the pass fails.
    if (success && !m_design.is_lab_legal(lab, 0) && !(m_recover_orig && recover_lab(lab)))
    {
        fenro_debug_printf("Orig lab became illegal after move-out");
        success = false;
    }
    fenro_debug_printf("Legalize with relaxed timing %s", success ? "succeeded" : "failed");
    return success;
}

// Tries to fit the group by packing alone and then by pushing other atoms out. Depth limits how
// far a chain of bumps may reach: at 0 only the direct packing is tried.
bool FENRO_BLEGAL::bump_legalize_recur(int lab, const FENRO_BLEGAL_GROUP& group, int depth, bool first_call)
{
    std::vector<CDB_ATOM_NODE*> new_atoms;
    m_lab_mgr->get_new_atoms(lab, new_atoms);
    const std::vector<CDB_ATOM_NODE*> lab_atoms = m_lab_mgr->get_lab_atoms(lab);
    const int id = static_cast<int>(group.atom->get_id());
    if (!first_call && !m_multi_lab_mode)
    {
        // A target LAB reached by a bump may hold no new atoms besides this group, as those would
        // be left without a place. The size is tested first, so the permutation check compares
        // exactly two entries. In multi-LAB mode the test is skipped, since other LABs may still
        // be waiting for their turn.
        const bool exact = group.second == nullptr
                               ? new_atoms.size() == 1 && new_atoms[0] == group.atom
                               : new_atoms.size() == 2 &&
                                     std::is_permutation(new_atoms.begin(), new_atoms.end(),
                                                         std::vector<CDB_ATOM_NODE*>{group.atom, group.second}.begin());
        if (!exact)
        {
            verbose(FENRO::safe_sprintf("Bump target cluster %d has new_atoms, bailout", lab));
            return false;
        }
    }
    verbose(FENRO::safe_sprintf("Enter bump_legalize_recur() atom: %d  cluster: %d   depth: %d", id, lab, depth));

    bool success = false;
    std::vector<CDB_ATOM_NODE*> slots;
    bool too_many_lab_lines = false;
    // The packer sees the current slots and the group together. If it finds an arrangement,
    // apply_slots() still has the last word on timing when LUTs are rolled.
    if (m_packer.pack(lab, lab_atoms, group.atom, group.second, &slots, &too_many_lab_lines, false))
    {
        success = apply_slots(lab, slots, m_pack_roll, true);
        if (success)
            verbose("Immediate pack3 succeeds");
    }
    else
    {
        verbose("Immediate pack3 fails");
        exclude_lab_after_pack_failure(lab, too_many_lab_lines);
    }
    // quick_reject() returns true when the register may fit, so the negation skips the bump passes
    // for a LAB whose control signals rule it out.
    if (!success && depth >= 1 &&
        !(group.atom->is_ff() && m_check_ff_feasible && !quick_reject(lab, lab_atoms, group.atom)))
        for (int pass = 1; pass <= 2 && !success; ++pass)
            success = try_candidates(lab, group, depth, pass);
    verbose(FENRO::safe_sprintf("Exit bump_legalize_recur() atom: %d  cluster: %d   depth: %d  success: %d", id, lab,
                                depth, success ? 1 : 0));
    return success;
}

void FENRO_BLEGAL::exclude_lab_after_pack_failure(int lab, bool too_many_lab_lines)
{
    // Too many LAB lines exclude the LAB at once. Other pack failures are counted over the whole
    // call and not per LAB: with a limit of 3, the fourth failure excludes the LAB where it
    // happens, and so does each later one.
    if (too_many_lab_lines)
        m_excluded_labs[lab] = true;
    else if (++m_pack_fail_count > m_max_pack_fails)
        m_excluded_labs[lab] = true;
}

// Collects the atoms that could make room for the group, orders them by margin and tries them in
// turn. A true result means the group is placed and the bumped atoms have found new homes.
bool FENRO_BLEGAL::try_candidates(int lab, const FENRO_BLEGAL_GROUP& group, int depth, int pass)
{
    const std::vector<CDB_ATOM_NODE*> lab_atoms = m_lab_mgr->get_lab_atoms(lab);
    std::vector<FENRO_PACK_CANDIDATE> candidates;
    if (group.second == nullptr)
    {
        const bool want_ff = group.atom->is_ff();
        // LUTs sit at the start of each half ALE and registers behind them. With six fragments per
        // ALE the LUT slots are 0 and 3, and the register slots 2 and 5 in an ALM family or 1 and
        // 4 otherwise.
        const int first_frag = !want_ff ? 0 : fenro_is_alm_family(m_design.get_internal_family_enum()) ? 2 : 1;
        for (int base = 0; base < m_bles_per_lab; base += m_frag_per_ale)
        {
            const int slot = base + first_frag;
            if (pass == 1)
            {
                // Both halves of the ALE are offered separately. For base 6 and registers in an
                // ALM family these are slots 8 and 11.
                add_single_candidate(lab_atoms, slot, want_ff, candidates);
                add_single_candidate(lab_atoms, slot + m_frag_per_half, want_ff, candidates);
            }
            else
                add_pair_candidate(lab_atoms, slot, slot + m_frag_per_half, want_ff, candidates);
        }
    }
    else if (pass == 2)
    {
        // A LUT and register group has candidates in pass 2 only, one half ALE at a time; in pass
        // 1 the list stays empty and the method returns false.
        const CDB_ATOM_OTERM* lut_output = group.second->get_output_term_by_type(DB_OPORT_COMB_OUT);
        for (int slot = 0; slot < m_bles_per_lab; slot += m_frag_per_half)
            add_lut_ff_candidate(lab_atoms, slot, lut_output, candidates);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const FENRO_PACK_CANDIDATE& a, const FENRO_PACK_CANDIDATE& b) {
                         // Atoms with the most margin go first, as they can best afford a move;
                         // ties follow the order in which the candidates were found.
                         return a.margin != b.margin ? a.margin > b.margin : a.id < b.id;
                     });
    for (const FENRO_PACK_CANDIDATE& candidate : candidates)
    {
        bool too_many_lab_lines = false;
        if (bump_group(lab_atoms, group, candidate, lab, depth, &too_many_lab_lines))
            return true;
        // When the LAB has run out of LAB lines, the remaining candidates are given up.
        if (too_many_lab_lines)
            return false;
    }
    return false;
}

// Checks first that the group fits once the candidate is gone, then applies that packing and finds
// homes for the bumped atoms. The cheap packing test comes before any edit.
bool FENRO_BLEGAL::bump_group(const std::vector<CDB_ATOM_NODE*>& lab_atoms, const FENRO_BLEGAL_GROUP& group,
                              const FENRO_PACK_CANDIDATE& candidate, int lab, int depth, bool* too_many_lab_lines)
{
    verbose(FENRO::safe_sprintf("Try bump group %d with %zu elements", candidate.id, candidate.atoms.size()));
    std::vector<CDB_ATOM_NODE*> slots;
    if (!pack_without(lab_atoms, group, candidate, lab, slots, too_many_lab_lines))
    {
        verbose(FENRO::safe_sprintf("Cluster %d still illegal after bumping these elements.", lab));
        return false;
    }
    FENRO_CTREE_MARKER* marker = m_ctree.get_marker();
    if (!apply_slots(lab, slots, m_pack_roll, true))
    {
        // apply_slots() has already undone its own edits when it returns false, so the marker is
        // just released.
        m_ctree.free_marker(marker);
        return false;
    }
    // When a pair is being placed, a two-atom candidate moves as one group with the register
    // first, the order add_lut_ff_candidate() stores. Otherwise its atoms are bumped singly, the
    // second only after the first was placed.
    bool placed = true;
    if (group.second != nullptr && candidate.atoms.size() == 2)
        placed = bump_atom(FENRO_BLEGAL_GROUP{candidate.atoms[0].first, candidate.atoms[1].first, candidate.margin},
                           depth, "bump");
    else
        for (const auto& [atom, slot] : candidate.atoms)
            if (placed)
                placed = bump_atom(FENRO_BLEGAL_GROUP{atom, nullptr, candidate.margin}, depth, "bump");
    // Also undoes the new packing and the first bump when the second one fails.
    if (!placed)
        m_ctree.goto_marker(marker);
    m_ctree.free_marker(marker);
    fenro_debug_printf("  Bump %s (group %d with %zu elements)", placed ? "succeeded" : "failed", candidate.id,
                       candidate.atoms.size());
    return placed;
}

bool FENRO_BLEGAL::pack_without(const std::vector<CDB_ATOM_NODE*>& lab_atoms, const FENRO_BLEGAL_GROUP& group,
                                const FENRO_PACK_CANDIDATE& candidate, int lab, std::vector<CDB_ATOM_NODE*>& slots,
                                bool* too_many_lab_lines)
{
    // Works on a copy, because the caller tries further candidates on the same slot list.
    std::vector<CDB_ATOM_NODE*> remaining = lab_atoms;
    for (const auto& [atom, slot] : candidate.atoms)
        remaining[static_cast<std::size_t>(slot)] = nullptr;
    if (!m_packer.pack(lab, remaining, group.atom, group.second, &slots, too_many_lab_lines, false))
        return false;
    // The packer answers the slots of the LAB without the candidate; the bumped atoms leave their slots.
    return true;
}

// Moves the group to another LAB and makes that LAB legal through bump_legalize_recur(). True
// leaves the group in its new place; false leaves the netlist as it was on entry.
bool FENRO_BLEGAL::bump_atom(const FENRO_BLEGAL_GROUP& group, int depth, const char* label)
{
    TDB_NODE* node = nullptr;
    const CDB_ATOM_OTERM* critical = m_design.get_tdb()->get_critical_oterm(group.atom, node, *m_ref_wns_map);
    // Locations are sought from the critical output, so an atom without one cannot be bumped.
    if (critical == nullptr)
        return false;
    // Looks up the same port again to get a writable term for the const one.
    CDB_ATOM_OTERM* driver = group.atom->get_output_term_by_type(critical->get_port_type(), critical->get_port_index());
    const int id = static_cast<int>(group.atom->get_id());
    verbose(FENRO::safe_sprintf("Try %s for atom %d", label, id));
    CDB_ATOM_OTERM* lut_output = nullptr;
    CDB_ATOM_ITERM* data_input = nullptr;
    if (group.second != nullptr)
    {
        data_input = group.atom->get_input_term_by_type(DB_IPORT_DATA_IN);
        // A pair has to be a register followed by the LUT that feeds its packed data input. A
        // group built the other way round raises an internal error here.
        if (!group.atom->is_ff() || data_input == nullptr || !m_design.is_packed_register_input(data_input, false))
            FENRO_INTERNAL_ERROR("ret");
        lut_output = data_input->get_source();
        if (lut_output == nullptr)
            FENRO_INTERNAL_ERROR("*lut_oterm");
        if (lut_output->get_my_node() != group.second)
            FENRO_INTERNAL_ERROR("lut_oterm->get_my_node() == atom2");
    }
    std::vector<FENRO_BLEGAL_LOCATION> locations =
        find_locations(driver, lut_output, data_input, *m_ref_wns_map, &m_excluded_labs);
    // Taken before the first trial move, while the atom is still in the LAB it has to leave.
    const int current_lab = m_lab_mgr->get_lab_of_atom(group.atom, nullptr, nullptr);
    FENRO_CTREE_MARKER* marker = m_ctree.get_marker();
    std::stable_sort(locations.begin(), locations.end(), by_margin_descending);
    FENRO_AMU& amu = *FENRO_AMU::Get();
    int tried = 0;
    for (const FENRO_BLEGAL_LOCATION& location : locations)
    {
        // A bump leaves the LAB; its own LAB is no location.
        if (location.lab == current_lab)
            continue;
        // The current LAB was skipped above without being counted, so up to m_max_locs other LABs
        // are tried.
        if (tried++ == m_max_locs)
            break;
        // The ALE and the fragment are left open with -1, since the packer picks the slot in the
        // recursive call.
        amu.move_to_lab(group.atom, location.lab, -1, -1);
        if (group.second != nullptr)
            amu.move_to_lab(group.second, location.lab, -1, -1);
        // Timing is checked on the bare move before the costlier packing. The depth falls by one
        // with each LAB, which ends the recursion.
        if (passes_timing(get_costs()) && bump_legalize_recur(location.lab, group, depth - 1, false))
        {
            verbose(FENRO::safe_sprintf("Bump for atom %d succeeded, new cluster %d", id, location.lab));
            m_ctree.free_marker(marker);
            return true;
        }
        // Undoes the move and whatever the recursive call left, so each location starts from the
        // same state.
        m_ctree.goto_marker(marker);
    }
    m_ctree.free_marker(marker);
    verbose(FENRO::safe_sprintf("Bump for atom %d failed", id));
    return false;
}

std::vector<FENRO_BLEGAL_LOCATION> FENRO_BLEGAL::find_locations(CDB_ATOM_OTERM* driver, CDB_ATOM_OTERM* pair_lut_output,
                                                                CDB_ATOM_ITERM* pair_data_input,
                                                                const FENRO_WNS_MAP& map,
                                                                const FENRO_EXCLUDED_LABS* excluded) const
{
    // A locator that has been set replaces the standard evaluation and receives the same
    // arguments.
    if (m_locator)
        return m_locator(driver, pair_lut_output, pair_data_input, map, excluded);
    return fenro_evaluate_locations(driver, pair_lut_output, pair_data_input, map, excluded);
}

// ---- quick reject of a register ----

bool FENRO_BLEGAL::quick_reject(int lab, const std::vector<CDB_ATOM_NODE*>& lab_atoms, const CDB_ATOM_NODE* reg) const
{
    // The result is true when the register may fit and false when the LAB is rejected. Families
    // without these limits pass at once.
    if (!has_register_control_limits(m_design.get_internal_family_enum()))
        return true;
    const auto source_of = [](const CDB_ATOM_NODE* atom, int port_type) -> const CDB_ATOM_OTERM* {
        const CDB_ATOM_ITERM* input = atom->get_input_term_by_type(port_type);
        return input != nullptr ? input->get_source() : nullptr;
    };
    const CDB_ATOM_OTERM* sclr = source_of(reg, DB_IPORT_SCLR);
    // A register without an SCLR source puts no demand on that signal, so its check is skipped.
    if (sclr != nullptr)
    {
        std::vector<int> others;
        for (int slot = 0; slot < m_bles_per_lab; ++slot)
        {
            const int frag = slot % m_frag_per_ale;
            const CDB_ATOM_NODE* atom = lab_atoms[static_cast<std::size_t>(slot)];
            // The first fragment of each half ALE is no register position here, so only registers
            // in the other fragments count.
            if (frag % m_frag_per_half == 0 || atom == nullptr || !atom->is_ff())
                continue;
            const CDB_ATOM_OTERM* other = source_of(atom, DB_IPORT_SCLR);
            // Registers without an SCLR source, or with the same one, do not conflict with the new
            // register.
            if (other != nullptr && other != sclr)
                others.push_back(slot);
        }
        // One conflicting register is acceptable, and so are two in the same ALE at fragments 1
        // and 4. With six fragments per ALE, slots 7 and 10 pass, while 7 and 13 lie in different
        // ALEs and are rejected.
        const bool feasible =
            others.size() < 2 || (others.size() == 2 && others[0] / m_frag_per_ale == others[1] / m_frag_per_ale &&
                                  others[0] % m_frag_per_ale == 1 && others[1] % m_frag_per_ale == 4);
        if (!feasible)
        {
            verbose(FENRO::safe_sprintf("Quick reject lab %d due to infeasible SCLR", lab));
            return false;
        }
    }
    // A missing clock or enable is null and takes part in the comparison, so the same clock with
    // and without an enable gives two different pairs.
    const std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_OTERM*> own{source_of(reg, DB_IPORT_CLK),
                                                                      source_of(reg, DB_IPORT_ENA)};
    struct PAIR_USE
    {
        int count = 0;
        int first_slot = -1;
        int second_slot = -1;
    };
    std::map<std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_OTERM*>, PAIR_USE> pairs;
    for (int slot = 0; slot < m_bles_per_lab; ++slot)
    {
        const CDB_ATOM_NODE* atom = lab_atoms[static_cast<std::size_t>(slot)];
        if (slot % m_frag_per_half == 0 || atom == nullptr || !atom->is_ff())
            continue;
        const std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_OTERM*> key{source_of(atom, DB_IPORT_CLK),
                                                                          source_of(atom, DB_IPORT_ENA)};
        // Registers with the new register's own pair need nothing further and are left out of the
        // count.
        if (key == own)
            continue;
        PAIR_USE& use = pairs[key];
        if (use.count == 0)
            use.first_slot = slot;
        else if (use.count == 1)
            use.second_slot = slot;
        ++use.count;
        // Up to two foreign pairs fit. A third is accepted if one of the three is used by a single
        // register, or by two in the same ALE at fragments 1 and 4; a fourth is not. Further
        // registers can only add to the counts, so the first violation settles the answer.
        bool feasible = pairs.size() < 3;
        if (pairs.size() == 3)
            for (const auto& [pair, entry] : pairs)
                feasible =
                    feasible || entry.count == 1 ||
                    (entry.count == 2 && entry.first_slot / m_frag_per_ale == entry.second_slot / m_frag_per_ale &&
                     entry.first_slot % m_frag_per_ale == 1 && entry.second_slot % m_frag_per_ale == 4);
        if (!feasible)
        {
            verbose(FENRO::safe_sprintf("Quick reject lab %d due to infeasible CLK/CLK-EN", lab));
            return false;
        }
    }
    return true;
}

// ---- bump candidates ----

bool FENRO_BLEGAL::is_excluded_atom(const CDB_ATOM_NODE* atom) const
{
    int value = 0;
    // An atom counts as excluded only when an attribute was given, holds a value for it and that
    // value is not zero.
    return m_excluded_attr != nullptr && m_excluded_attr->get(atom, value) && value != 0;
}

// Fetches the atom in a slot if it is of the wanted kind and may be moved. The atom is filled in
// even on false, but the margin only on true, so callers have to test the result first. The margin
// is measured against the current reference map.
bool FENRO_BLEGAL::get_movable_atom(const std::vector<CDB_ATOM_NODE*>& lab_atoms, int slot, bool want_ff,
                                    CDB_ATOM_NODE*& atom, int& margin) const
{
    atom = lab_atoms[static_cast<std::size_t>(slot)];
    if (atom == nullptr || (want_ff ? !atom->is_ff() : !atom->is_lcell_comb()) || is_lcell_part_of_a_chain(atom) ||
        (!want_ff && m_lab_mgr->is_slm_atom(atom)) || is_excluded_atom(atom) ||
        m_design.get_tdb()->is_clock_network_atom(atom) || !m_design.is_atom_modifiable(atom, true, true, true))
        return false;
    margin = m_design.get_tdb()->get_atom_min_margin(atom, *m_ref_wns_map);
    return true;
}

// Members of a packed LUT and register pair are left out, because moving one alone would separate
// it from the other. The id is the position in the list before sorting.
void FENRO_BLEGAL::add_single_candidate(const std::vector<CDB_ATOM_NODE*>& lab_atoms, int slot, bool want_ff,
                                        std::vector<FENRO_PACK_CANDIDATE>& out) const
{
    CDB_ATOM_NODE* atom = nullptr;
    int margin = 0;
    if (get_movable_atom(lab_atoms, slot, want_ff, atom, margin) && !m_design.is_packed_lut_ff(atom))
        out.push_back(FENRO_PACK_CANDIDATE{static_cast<int>(out.size()), margin, {{atom, slot}}});
}

// Both slots must hold a movable atom outside a packed pair. The candidate is rated by its weaker
// member, so margins of 40 and -5 give -5.
void FENRO_BLEGAL::add_pair_candidate(const std::vector<CDB_ATOM_NODE*>& lab_atoms, int slot1, int slot2, bool want_ff,
                                      std::vector<FENRO_PACK_CANDIDATE>& out) const
{
    CDB_ATOM_NODE* first = nullptr;
    CDB_ATOM_NODE* second = nullptr;
    int margin1 = 0;
    int margin2 = 0;
    if (get_movable_atom(lab_atoms, slot1, want_ff, first, margin1) && !m_design.is_packed_lut_ff(first) &&
        get_movable_atom(lab_atoms, slot2, want_ff, second, margin2) && !m_design.is_packed_lut_ff(second))
        out.push_back(FENRO_PACK_CANDIDATE{
            static_cast<int>(out.size()), std::min(margin1, margin2), {{first, slot1}, {second, slot2}}});
}

void FENRO_BLEGAL::add_lut_ff_candidate(const std::vector<CDB_ATOM_NODE*>& lab_atoms, int lut_slot,
                                        const CDB_ATOM_OTERM* lut_output, std::vector<FENRO_PACK_CANDIDATE>& out) const
{
    // The register is assumed in the slot behind the LUT unless a LUT output is given, in which
    // case the design names its slot.
    int ff_slot = lut_slot + 1;
    if (lut_output != nullptr)
    {
        int second = -1;
        m_design.get_lut_ff_slots(lut_output, lut_slot, &ff_slot, &second);
    }
    CDB_ATOM_NODE* lut = nullptr;
    CDB_ATOM_NODE* reg = nullptr;
    int lut_margin = 0;
    int reg_margin = 0;
    const bool has_lut = get_movable_atom(lab_atoms, lut_slot, false, lut, lut_margin);
    const bool has_reg = get_movable_atom(lab_atoms, ff_slot, true, reg, reg_margin);
    const CDB_ATOM_ITERM* data = has_reg ? reg->get_input_term_by_type(DB_IPORT_DATA_IN) : nullptr;
    // The two atoms form one candidate only if this LUT really feeds the register's packed data
    // input; being neighbours is not enough.
    if (has_lut && has_reg && data != nullptr && m_design.is_packed_register_input(data, false) &&
        data->get_source() != nullptr && data->get_source()->get_my_node() == lut)
    {
        // The register is stored first. bump_group() and recover_lab() build their groups in this
        // order, and bump_atom() insists on it.
        out.push_back(FENRO_PACK_CANDIDATE{
            static_cast<int>(out.size()), std::min(lut_margin, reg_margin), {{reg, ff_slot}, {lut, lut_slot}}});
        return;
    }
    // Atoms that are not packed together are offered one by one, so this slot pair may add two
    // candidates, one or none.
    if (has_reg)
        out.push_back(FENRO_PACK_CANDIDATE{static_cast<int>(out.size()), reg_margin, {{reg, ff_slot}}});
    if (has_lut)
        out.push_back(FENRO_PACK_CANDIDATE{static_cast<int>(out.size()), lut_margin, {{lut, lut_slot}}});
}

// ---- several LABs ----

bool FENRO_BLEGAL::legalize_labs(const std::set<int>& labs, int depth, const FENRO_WNS_MAP& wns_map)
{
    // An empty set is already legal, and no timing update is spent on it.
    if (labs.empty())
        return true;
    FENRO_TDB_API& tdb = *m_design.get_tdb();
    // In mode 2 the netlist update comes first, and the taint manager is told before the
    // incremental timing update runs. In mode 1 the map is requested for its side effect and the
    // result is dropped.
    if (m_multi_pre_update == 2)
    {
        tdb.update_timing_netlist();
        if (fenro_settings().fenro_sync_taint_mgr_after_manual_netlist_updates)
            tdc_get_atom_netlist_taint_manager()->indicate_tdc_reflects_atom_netlist_exactly();
        sta_increm_update_timing();
    }
    else if (m_multi_pre_update == 1)
        tdb.get_wns_map();
    std::vector<std::pair<int, int>> order; // (LAB, margin)
    for (const int lab : labs)
    {
        // Without sorting by margin each LAB keeps 0, and the comparison below falls back to
        // ascending LAB numbers.
        int margin = 0;
        if (m_multi_sort_by_margin && labs.size() > 1)
        {
            // The margin of a LAB is that of its worst atom, new atoms included. A LAB without
            // atoms keeps INT_MAX and goes last.
            margin = INT_MAX;
            std::vector<CDB_ATOM_NODE*> atoms;
            m_lab_mgr->get_new_atoms(lab, atoms);
            for (CDB_ATOM_NODE* atom : m_lab_mgr->get_lab_atoms(lab))
                if (atom != nullptr)
                    atoms.push_back(atom);
            for (const CDB_ATOM_NODE* atom : atoms)
                margin = std::min(margin, tdb.get_atom_min_margin(atom, wns_map));
        }
        order.emplace_back(lab, margin);
    }
    // The LAB with the smallest margin goes first: margins of 20, -30 and 5 are handled as -30, 5
    // and 20.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    fenro_debug_printf("Begin legalize of %zu labs", order.size());
    for (const auto& [lab, margin] : order)
    {
        // Lets bumps enter LABs that hold other new atoms, which bump_legalize_recur() otherwise
        // refuses. The flag is cleared before the result is tested, so an early return does not
        // leave it set.
        m_multi_lab_mode = true;
        fenro_debug_printf("Lab: %d  Margin: %d", lab, margin);
        // Without an input term the local cost is INT_MAX, which beats the 0 given here even in
        // relaxed mode, so the WNS cost alone decides.
        const bool legal = legalize_preserve_timing(lab, depth, nullptr, &wns_map, 0);
        m_multi_lab_mode = false;
        // The first LAB that stays illegal ends the run. LABs legalised before it keep their
        // changes, so undoing them is up to the caller.
        if (!legal)
            return false;
    }
    return true;
}

// ---- single-atom services ----

bool FENRO_BLEGAL::improve_loc(CDB_ATOM_NODE* reg, int lab, const FENRO_WNS_MAP& wns_map, int margin_bound)
{
    CDB_ATOM_OTERM* output = reg->get_output_term_by_type(DB_OPORT_Q);
    // A limit of 0 or less switches the improvement off, and a register without a Q output cannot
    // be located.
    if (m_max_improve_loc <= 0 || output == nullptr)
        return false;
    std::vector<FENRO_BLEGAL_LOCATION> locations = find_locations(output, nullptr, nullptr, wns_map, nullptr);
    std::stable_sort(locations.begin(), locations.end(), by_margin_descending);
    FENRO_TDB_API& tdb = *m_design.get_tdb();
    // The timing netlist is brought up to date before the margin is read; otherwise it would
    // describe the position before the move.
    const auto margin_now = [&] {
        tdb.update_timing_netlist();
        return tdb.get_atom_min_margin(reg, wns_map);
    };
    FENRO_CTREE_MARKER* marker = m_ctree.get_marker();
    int tried = 0;
    for (const FENRO_BLEGAL_LOCATION& location : locations)
    {
        if (location.lab == lab)
            continue;
        FENRO_AMU::Get()->move_to_lab(reg, location.lab, -1, -1);
        const int margin = margin_now();
        if (margin > margin_bound)
        {
            // The move was only a trial to measure the margin. It is undone first, so the packer
            // places the register from its original position.
            m_ctree.goto_marker(marker);
            if (try_place_atom_in_lab(location.lab, reg, false))
            {
                m_ctree.free_marker(marker);
                fenro_debug_printf("ImproveLoc succeeded: margin = %d", margin);
                return true;
            }
        }
        // The register's own LAB is skipped above without counting, so the limit applies to real
        // trials.
        if (++tried == m_max_improve_loc)
            break;
    }
    // The last trial move may still be in place here, so the register is taken back before the
    // failure is reported.
    m_ctree.goto_marker(marker);
    m_ctree.free_marker(marker);
    fenro_debug_printf("ImproveLoc failed: margin = %d", margin_now());
    return false;
}

bool FENRO_BLEGAL::try_place_atom_in_lab(int lab, CDB_ATOM_NODE* atom, bool no_repack)
{
    std::vector<CDB_ATOM_NODE*> slots;
    if (!m_packer.pack(lab, m_lab_mgr->get_lab_atoms(lab), atom, nullptr, &slots, nullptr, no_repack))
        return false;
    // Neither rolling nor a timing check is asked for, so once the packer has found slots the
    // placement stands. improve_loc() has measured the margin beforehand.
    return apply_slots(lab, slots, false, false);
}

// Tries to make a LAB legal by bumping LUTs and registers out of it, until the LAB passes the
// legality check. If no candidate achieves this, the state at entry is restored.
bool FENRO_BLEGAL::recover_lab(int lab)
{
    // bump_atom() reads the reference map, so a strict reference is set up when none exists yet.
    if (m_ref_wns_map == nullptr)
        begin_strict(nullptr);
    FENRO_CTREE_MARKER* marker = m_ctree.get_marker();
    const std::vector<CDB_ATOM_NODE*> lab_atoms = m_lab_mgr->get_lab_atoms(lab);
    std::vector<FENRO_PACK_CANDIDATE> candidates;
    // Steps by half an ALE, which visits the LUT positions; add_lut_ff_candidate() finds the
    // register that belongs to each.
    for (int slot = 0; slot < m_bles_per_lab; slot += m_frag_per_half)
    {
        const CDB_ATOM_NODE* atom = lab_atoms[static_cast<std::size_t>(slot)];
        const CDB_ATOM_OTERM* output = atom != nullptr ? atom->get_output_term_by_type(DB_OPORT_COMB_OUT) : nullptr;
        if (output != nullptr)
            add_lut_ff_candidate(lab_atoms, slot, output, candidates);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const FENRO_PACK_CANDIDATE& a, const FENRO_PACK_CANDIDATE& b) {
                         return a.margin != b.margin ? a.margin > b.margin : a.id < b.id;
                     });
    bool recovered = false;
    for (const FENRO_PACK_CANDIDATE& candidate : candidates)
    {
        const FENRO_BLEGAL_GROUP group{candidate.atoms[0].first,
                                       candidate.atoms.size() == 2 ? candidate.atoms[1].first : nullptr,
                                       candidate.margin};
        // With depth 1 the target LAB has to take the group by packing alone. A bump that succeeds
        // but leaves this LAB illegal stays in place while the next candidate is tried.
        if (bump_atom(group, 1, "bump") && m_design.is_lab_legal(lab, 0))
        {
            recovered = true;
            break;
        }
    }
    if (!recovered)
        m_ctree.goto_marker(marker);
    m_ctree.free_marker(marker);
    return recovered;
}

// ---- slot assignments ----

bool FENRO_BLEGAL::apply_slots(int lab, const std::vector<CDB_ATOM_NODE*>& new_slots, bool roll, bool timing)
{
    const std::vector<CDB_ATOM_NODE*> current = m_lab_mgr->get_lab_atoms(lab);
    // Slot lists are compared by index, so both must describe the same number of slots.
    if (current.size() != new_slots.size())
        FENRO_INTERNAL_ERROR("curr_slots.size() == slots.size()");
    std::vector<CDB_ATOM_NODE*> to_roll;
    if (roll)
        collect_roll_luts(current, new_slots, to_roll);
    // The marker is needed only to undo rolled LUTs. Without any, the method returns true after
    // the moves and makes no timing check, even if one was asked for.
    FENRO_CTREE_MARKER* marker = to_roll.empty() ? nullptr : m_ctree.get_marker();
    FENRO_AMU& amu = *FENRO_AMU::Get();
    // Atoms that change slots first give up their position. If two atoms swap slots 0 and 3,
    // placing the first straight into slot 3 would meet the second one still there.
    for (std::size_t slot = 0; slot < current.size(); ++slot)
        if (current[slot] != nullptr && new_slots[slot] != current[slot])
            amu.move_to_lab(current[slot], lab, -1, -1);
    // A slot number splits into ALE and fragment: with six fragments per ALE, slot 8 is ALE 1,
    // fragment 2.
    for (std::size_t slot = 0; slot < new_slots.size(); ++slot)
        if (new_slots[slot] != nullptr && new_slots[slot] != current[slot])
            amu.move_to_lab(new_slots[slot], lab, static_cast<int>(slot) / m_frag_per_ale,
                            static_cast<int>(slot) % m_frag_per_ale);
    if (marker == nullptr)
        return true;
    for (CDB_ATOM_NODE* atom : to_roll)
        if (atom->is_lcell_comb())
        {
            // Each roll can change timing, so the map is read again for each LUT.
            const FENRO_WNS_MAP map = m_design.get_tdb()->get_wns_map();
            FENRO_ROLL2(0).roll(atom, map);
        }
    bool result = true;
    if (timing && !passes_timing(get_costs()))
    {
        // Takes back the slot moves together with the rolls, as the marker was set before both.
        m_ctree.goto_marker(marker);
        result = false;
    }
    m_ctree.free_marker(marker);
    return result;
}

// Selects the atoms in LUT positions that have a different neighbour in the other half of their
// ALE than before. Those with the same neighbour are left as they are.
void FENRO_BLEGAL::collect_roll_luts(const std::vector<CDB_ATOM_NODE*>& current,
                                     const std::vector<CDB_ATOM_NODE*>& new_slots,
                                     std::vector<CDB_ATOM_NODE*>& out) const
{
    if (current.size() != new_slots.size())
        FENRO_INTERNAL_ERROR("curr_slots.size() == slots.size()");
    // An empty neighbour is recorded as null, so an atom that was alone and stays alone counts as
    // unchanged.
    std::map<const CDB_ATOM_NODE*, const CDB_ATOM_NODE*> partners;
    // The bound keeps the second half inside the list even if the last ALE is incomplete.
    for (std::size_t base = 0; base + m_frag_per_half < current.size(); base += m_frag_per_ale)
    {
        const CDB_ATOM_NODE* first = current[base];
        const CDB_ATOM_NODE* second = current[base + m_frag_per_half];
        if (first != nullptr)
            partners.emplace(first, second);
        if (second != nullptr)
            partners.emplace(second, first);
    }
    for (std::size_t base = 0; base + m_frag_per_half < new_slots.size(); base += m_frag_per_ale)
        for (int half = 0; half < 2; ++half)
        {
            // Looks at each half with the other as its partner: half 0 pairs the base slot with
            // the one half an ALE further, and half 1 the reverse.
            CDB_ATOM_NODE* atom = new_slots[base + static_cast<std::size_t>(half * m_frag_per_half)];
            const CDB_ATOM_NODE* partner = new_slots[base + static_cast<std::size_t>((1 - half) * m_frag_per_half)];
            if (atom == nullptr)
                continue;
            const auto found = partners.find(atom);
            // The position does not matter: two LUTs that just swap halves keep each other as
            // partner and are skipped. An atom new to the LAB is not in the map and is selected.
            if (found != partners.end() && found->second == partner)
                continue;
            if (atom->is_lcell_comb() && atom->test_bit(EXTENDED_LUT_BIT))
                continue;
            out.push_back(atom);
        }
}

// ---- new atoms ----

std::vector<FENRO_BLEGAL_GROUP> FENRO_BLEGAL::collect_groups(const std::vector<CDB_ATOM_NODE*>& new_atoms) const
{
    const FENRO_TDB_API& tdb = *m_design.get_tdb();
    const auto margin_of = [&](const CDB_ATOM_NODE* atom) { return tdb.get_atom_min_margin(atom, m_wns_map); };
    std::vector<FENRO_BLEGAL_GROUP> groups;
    std::vector<const CDB_ATOM_NODE*> grouped;
    const auto is_grouped = [&](const CDB_ATOM_NODE* atom) {
        return std::find(grouped.begin(), grouped.end(), atom) != grouped.end();
    };
    for (CDB_ATOM_NODE* atom : new_atoms)
    {
        if (is_grouped(atom))
            continue;
        // The partner is sought from whichever half of the pair comes first, a register through
        // its data input and a LUT through its packed register, so the order of new_atoms does not
        // decide whether they are joined.
        CDB_ATOM_NODE* partner = nullptr;
        if (new_atoms.size() > 1 && atom->is_ff())
        {
            const CDB_ATOM_ITERM* data = atom->get_input_term_by_type(DB_IPORT_DATA_IN);
            if (data != nullptr && data->get_source() != nullptr && m_design.is_packed_register_input(data, false))
                partner = data->get_source()->get_my_node();
        }
        else if (new_atoms.size() > 1 && atom->is_lcell_comb())
        {
            CDB_ATOM_ITERM* ff_iterm = nullptr;
            CDB_ATOM_OTERM* ff_oterm = nullptr;
            if (find_packed_ff(atom, &ff_iterm, &ff_oterm))
                partner = ff_iterm->get_my_node();
        }
        // Only a partner that is itself new and not yet grouped is joined. A partner already
        // settled in the LAB is left to the packer.
        const bool pair = partner != nullptr && !is_grouped(partner) &&
                          std::find(new_atoms.begin(), new_atoms.end(), partner) != new_atoms.end();
        FENRO_BLEGAL_GROUP group;
        group.atom = atom;
        group.margin = margin_of(atom);
        if (pair)
        {
            // The register always goes into atom and the LUT into second, whichever was met first,
            // because bump_atom() checks for that order.
            group.atom = atom->is_ff() ? atom : partner;
            group.second = atom->is_ff() ? partner : atom;
            // The pair is as urgent as its worse member: margins of 12 and -8 give -8.
            group.margin = std::min(group.margin, margin_of(partner));
            grouped.push_back(partner);
        }
        grouped.push_back(atom);
        groups.push_back(group);
    }
    // The smallest margin goes first, so the most critical atoms choose while there is still room.
    // Ties go by id, which makes the order repeatable.
    std::sort(groups.begin(), groups.end(), [](const FENRO_BLEGAL_GROUP& a, const FENRO_BLEGAL_GROUP& b) {
        return a.margin != b.margin ? a.margin < b.margin : a.atom->get_id() < b.atom->get_id();
    });
    return groups;
}
