// The full-ALM swap: the whole ALM holding the solution's atom trades places with another ALM of its LAB.
// The exploration pass performs every candidate swap, predicts it with minimum-delay routing and undoes it;
// the apply pass performs the chosen one, commits it with rerouting and keeps it only when timing holds.

#include "fitter/fenro/h/fenro_pr_alm_rot.h"

#include "fitter/fenro/h/fenro_alm_rot_keys.h"
#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/place/h/place_db.h"
#include "host/vcm/h/vcm.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace
{
using ATOM_SET = KTL::DENSE_HASH_SET<CDB_ATOM_NODE*, FENRO_ID_OPS<CDB_ATOM_NODE>>;

} // namespace

// An atom is rated by the worse of its margin and its worst fanin hold slack, so a margin of 120
// with a hold slack of 35 gives 35.
std::int32_t FENRO_PR_ALM_ROT_SOLN::atom_swap_key(const CDB_ATOM_NODE* atom, const FENRO_WNS_MAP& wns_map) const
{
    return std::min(tdb().get_atom_min_margin(atom, wns_map), tdb().get_worst_fanin_hold_slack(atom, false, 0));
}

// Groups the atoms at this LAB position into ALMs, leaves out the current one, and keeps those
// whose atoms may all move. The result is ordered by key, and that order matters beyond this
// method: the exploration pass and the apply pass each build the list anew and refer to a
// candidate by its index.
std::vector<FENRO_PR_ALM_ROT_SOLN::SWAP_CANDIDATE> FENRO_PR_ALM_ROT_SOLN::collect_swap_candidates(
    const ALM_CONTENTS& current, int x, int y, const FENRO_WNS_MAP& wns_map)
{
    ATOM_SET remaining;
    for (CDB_ATOM_NODE* atom : m_place_db->get_atoms_at(x, y, PLACE_DB_ALL_ATOMS))
        remaining.insert(atom);
    for (const FENRO_ALM_ENTRIES* entries : {&current.m_ffs, &current.m_luts})
        for (const FENRO_ALM_ATOM_ENTRY& entry : *entries)
            remaining.erase(entry.atom);

    std::vector<SWAP_CANDIDATE> candidates;
    while (!remaining.empty())
    {
        // Any atom will do as a starting point, since the ALM is rebuilt around it. Erasing it
        // before the tests below guarantees that the loop shrinks the set on each round, whichever
        // continue is taken.
        CDB_ATOM_NODE* atom = *remaining.begin();
        remaining.erase(atom);
        if (FENRO_DESIGN::Get()->is_kelo_reg(atom))
            continue;
        ALM_CONTENTS other(atom, m_place_db);
        if (m_debug_implement)
        {
            debug("In implement_swap_full_alm() other alm");
            dump_iterms("other_alm", other);
        }
        // Every atom of the ALM leaves the set, even after a refusal: the ALM is one candidate or none.
        bool movable = true;
        for (const FENRO_ALM_ENTRIES* entries : {&other.m_ffs, &other.m_luts})
            for (const FENRO_ALM_ATOM_ENTRY& entry : *entries)
            {
                remaining.erase(entry.atom);
                // After the first refusal the short circuit saves the remaining checks, while the
                // erase above still runs for each atom.
                movable = movable && check_move_ok_and_update_cache(entry.atom, true);
            }
        for (const FENRO_ALM_ATOM_ENTRY& entry : other.m_kelos)
            movable = movable && check_move_ok_and_update_cache(entry.atom, true);
        if (!movable)
            continue;
        // The tightest atom sets the key of the whole ALM, as all its atoms move together.
        std::int32_t key = std::numeric_limits<std::int32_t>::max();
        for (const FENRO_ALM_ENTRIES* entries : {&other.m_ffs, &other.m_luts, &other.m_kelos})
            for (const FENRO_ALM_ATOM_ENTRY& entry : *entries)
                key = std::min(key, atom_swap_key(entry.atom, wns_map));
        candidates.push_back({std::move(other), key});
    }
    // Largest key first, because the caller visits only as many candidates as it has attempts.
    // Keys of 40, -10 and 120 are tried as 120, 40, -10, so the ALMs with the most slack to lose
    // come first.
    std::sort(candidates.begin(), candidates.end(),
              [](const SWAP_CANDIDATE& a, const SWAP_CANDIDATE& b) { return a.key > b.key; });
    return candidates;
}

// The contents keep the recorded location of each atom, so place_into() can still work out the new
// sites after this call.
void FENRO_PR_ALM_ROT_SOLN::unplace(const ALM_CONTENTS& contents)
{
    FENRO_AMU& amu = *FENRO_AMU::Get();
    for (const FENRO_ALM_ENTRIES* entries : {&contents.m_ffs, &contents.m_luts, &contents.m_kelos})
        for (const FENRO_ALM_ATOM_ENTRY& entry : *entries)
            amu.set_gid(entry.atom, CDB_ATOM_UNPLACED, false);
}

// Puts the atoms of one ALM into the ALM of the target entry while each keeps its own position
// within the ALM. It reads only recorded locations, not the present placement, so it works on
// unplaced atoms and the two directions of the swap do not disturb each other.
void FENRO_PR_ALM_ROT_SOLN::place_into(const ALM_CONTENTS& moving, const FENRO_ALM_ATOM_ENTRY& target, int x, int y,
                                       const char* ff_line, const char* lut_line) const
{
    FENRO_AMU& amu = *FENRO_AMU::Get();
    for (const auto& [entries, line] : {std::pair{&moving.m_ffs, ff_line}, std::pair{&moving.m_luts, lut_line}})
        for (const FENRO_ALM_ATOM_ENTRY& entry : *entries)
        {
            LAB::LAB_SUBLOCATION_INFO info = entry.info;
            // Subtracting the target's own offset gives the first sublocation of its ALM, and the
            // moving atom's offset is added to that. A target at 23 with offset 3 has its base at
            // 20, so an atom with offset 1 lands on 21.
            info.element_z = target.info.element_z - target.info.ale_subloc + entry.info.ale_subloc;
            info.group = target.info.group;
            if (line != nullptr)
                debug(line, info.ale_subloc, info.element_z, info.element_z / SUBLOCATIONS_PER_ALM);
            amu.set_gid(entry.atom, amu.find_sublocation_gid(x, y, info), false);
        }
    // These sites do not follow the offset arithmetic above. They are looked up by the target's
    // group together with the atom's own half and type, and the map must hold that combination.
    const VCM_LAB_KELO_Z_MAP& kelo_sites = amu.get_vcm()->get_lab_subloc_to_lab_kelo_z();
    for (const FENRO_ALM_ATOM_ENTRY& entry : moving.m_kelos)
    {
        LAB::LAB_SUBLOCATION_INFO info = entry.info;
        info.element_z = kelo_sites.at(std::tuple{target.info.group, static_cast<LAB::ALE_HALF>(entry.info.half),
                                                  static_cast<LAB::LAB_LOCATION_TYPE>(entry.info.type)});
        info.group = target.info.group;
        amu.set_gid(entry.atom, amu.find_sublocation_gid(x, y, info), true);
    }
}

// Returns before walking the fanout when messages are off, since the walk serves only the
// printout.
void FENRO_PR_ALM_ROT_SOLN::dump_iterms(const char* id, const ALM_CONTENTS& contents) const
{
    if (!fenro_msg_debug_enabled(FENRO_DEBUG_LEVEL))
        return;
    fenro_debug_printf("In dump_iterms() id %s", id);
    for (const CDB_ATOM_NODE* atom : contents.m_ale_atoms)
    {
        for (const CDB_ATOM_ITERM* input : atom->iterms())
            fenro_debug_printf("In dump_iterms() id %s input iterm %s", id, get_iterm_display_name(input));
        for (const CDB_ATOM_OTERM* output : atom->oterms())
            for (const CDB_ATOM_ITERM* load : output->fanout(CDB_TRAVERSE::FLATTEN))
                fenro_debug_printf("In dump_iterms() id %s output iterm %s", id, get_iterm_display_name(load));
    }
}

// Serves both passes. While exploring, it tries each visited candidate, records a SWAP_INFO,
// undoes the move and finally returns false; the outcome is in m_swaps. When applying, it repeats
// only the candidate at m_best_swap_index and returns whether that swap was kept.
bool FENRO_PR_ALM_ROT_SOLN::implement_swap_full_alm(const ALM_FRAGMENT& /*fragment*/, int attempts)
{
    if (attempts < 1)
        return false;
    // Copied by value, so the keys of all candidates are computed against the same snapshot.
    const FENRO_WNS_MAP wns_map = *m_wns_map;
    save_timing_state(false);
    CDB_ATOM_NODE* atom = m_oterm->get_my_node();
    int x = 0;
    int y = 0;
    m_place_db->get_xy_from_gid(atom->get_location_index(), x, y);
    const ALM_CONTENTS current(atom, m_place_db);
    if (m_debug_implement)
    {
        debug("In implement_swap_full_alm() current alm");
        dump_iterms("alm", current);
    }
    // One immovable atom in the current ALM rules out every swap. The cache is bypassed here, so
    // each of these atoms gets the full evaluation.
    for (const FENRO_ALM_ENTRIES* entries : {&current.m_ffs, &current.m_luts, &current.m_kelos})
        for (const FENRO_ALM_ATOM_ENTRY& entry : *entries)
            if (!check_move_ok_and_update_cache(entry.atom, false))
                return false;

    // The budgets of the current ALM are the same for each candidate, so they are collected once,
    // while its atoms are still in place.
    VCM_IMPLEMENT_ARGS saved_request;
    for (const FENRO_ALM_ENTRIES* entries : {&current.m_ffs, &current.m_luts, &current.m_kelos})
        for (const FENRO_ALM_ATOM_ENTRY& entry : *entries)
            compute_delay_budgets(saved_request, ALM_FRAGMENT(entry.atom, m_place_db));

    const std::vector<SWAP_CANDIDATE> candidates = collect_swap_candidates(current, x, y, wns_map);
    debug("In implement_swap_full_alm() Attempting to swap %u nodes into %u locations, attempting up to %d "
          "locations",
          static_cast<unsigned>(current.m_ale_atoms.size()), static_cast<unsigned>(candidates.size()), attempts);
    const FENRO_ALM_ATOM_ENTRY* own_reference = current.reference();
    // With 5 attempts and 3 candidates, 3 are visited; the smaller number also keeps the index
    // inside the list.
    const int visits = std::min(attempts, static_cast<int>(candidates.size()));
    for (int index = 0; index < visits; ++index)
    {
        const ALM_CONTENTS& other = candidates[static_cast<std::size_t>(index)].contents;
        SWAP_INFO chosen;
        if (!m_exploring)
        {
            if (m_debug_implement)
                debug("In implement_swap_full_alm() swap_index %d m_best_swap_index %d\n", index, m_best_swap_index);
            // An index outside the visited range matches nothing, and the apply pass then ends
            // with false and no change.
            if (index != m_best_swap_index)
                continue;
            // Entry i of m_swaps describes candidate i because exploration adds one entry per
            // visit. That holds only if the list was empty when exploration began and both passes
            // produce the same candidate order.
            chosen = m_swaps[static_cast<std::size_t>(m_best_swap_index)];
        }
        explore_alm_swap(current, other);
        // Margins and delays have to be read before the ALMs are unplaced, as they are the
        // starting point of the later prediction.
        find_margins(m_orig_info);
        find_routed_delays(m_orig_info);

        // A fresh copy for each candidate keeps the budgets of one partner ALM from leaking into
        // the request for the next.
        VCM_IMPLEMENT_ARGS request = saved_request;
        debug("In implement_swap_full_alm() begin compute_delay_budgets other_alm");
        for (const FENRO_ALM_ENTRIES* entries : {&other.m_ffs, &other.m_luts, &other.m_kelos})
            for (const FENRO_ALM_ATOM_ENTRY& entry : *entries)
                compute_delay_budgets(request, ALM_FRAGMENT(entry.atom, m_place_db));
        debug("In implement_swap_full_alm() end compute_delay_budgets other_alm");

        // Both ALMs are emptied before either is filled. Placing one first would put its atoms on
        // sites that the other still occupies.
        unplace(current);
        unplace(other);
        const FENRO_ALM_ATOM_ENTRY* other_reference = other.reference();
        place_into(current, *other_reference, x, y, "alm ff new_lab_subloc.ale_subloc %d sublocation %d alm_loc %d",
                   "alm lut new_lab_subloc.ale_subloc %d sublocation %d, alm_loc %d");
        place_into(other, *own_reference, x, y, "other_alm ff new_lab_subloc.ale_subloc %d sublocation %d alm_loc %d",
                   "other_alm lut new_lab_subloc.ale_subloc %d sublocation %d alm_loc %d");

        if (m_exploring)
        {
            find_min_delays(m_new_info, m_margin_threshold);
            SWAP_INFO swap;
            compute_simple_fom("explore", swap);
            m_swaps.push_back(swap);
            // Undoes the trial move, so that the next candidate is measured from the original
            // placement and not from a swapped one.
            restore_checkpoint();
            continue;
        }
        return commit_chosen_swap(request, chosen);
    }
    return false;
}

// Commits the swap already placed by the caller and decides whether it stays. The tests run in
// order: the commit itself, hold, the WNS cost, and the local margin if the cost is unchanged.
// Each rejection restores the checkpoint before returning false, and any new exit that rejects the
// swap must do the same.
bool FENRO_PR_ALM_ROT_SOLN::commit_chosen_swap(const VCM_IMPLEMENT_ARGS& request, const SWAP_INFO& chosen)
{
    // The request is copied because it arrives const and the rip-up settings may have to be added.
    VCM_IMPLEMENT_ARGS committed = request;
    if (FENRO_KEYS::ALM_ROT_ENABLE_AUTO_RIPUP.read())
    {
        committed.auto_ripup = true;
        committed.ripup_callback = [this](std::vector<TARVON::TARVON_ITERM_INFO>& infos) {
            return get_dbs_and_crits_callback_from_tarvon(infos);
        };
    }
    if (fenro_msg_debug_enabled(m_msg_level))
        debug("Right before this->commit()");
    bool timing_failed = false;
    bool hold_failed = false;
    const bool success = check_timing_cost(&committed, &timing_failed, &hold_failed);
    if (!success)
    {
        debug("In implement_swap_full_alm() fail success %d", success);
        restore_checkpoint();
        return false;
    }
    // A commit can succeed and still report a hold failure, so this is tested separately and
    // undoes the swap regardless of any gain in WNS cost.
    if (hold_failed)
    {
        debug("In implement_swap_full_alm() proxy fail hold_failed %d", hold_failed);
        restore_checkpoint();
        return false;
    }
    if (m_debug_implement)
    {
        fenro_debug_printf("In implement_swap_full_alm() after commit calling find_min_delays()");
        // The threshold of -1 confines the extra routing to connections that had a negative
        // margin. All three calls refill m_new_info, which compare_local_margins() reads next.
        find_min_delays(m_new_info, -1);
        find_routed_delays(m_new_info);
        find_margins(m_new_info);
        compare_local_margins(chosen);
    }
    const int new_wns_cost = FENRO_TDB_API::get_wns_cost(tdb().get_wns_map());
    // A larger cost value is the better one here. From a base of -200, a new value of -150 keeps
    // the swap at once, -230 restores the old state, and -200 leaves the decision to the local
    // margin.
    if (new_wns_cost > m_base_wns_cost)
    {
        debug("In implement_swap_full_alm() proxy succeed m_base_wns_cost %d new_wns_cost %d", m_base_wns_cost,
              new_wns_cost);
        return true;
    }
    if (new_wns_cost < m_base_wns_cost)
    {
        debug("In implement_swap_full_alm() proxy fail m_base_wns_cost %d new_wns_cost %d", m_base_wns_cost,
              new_wns_cost);
        restore_checkpoint();
        return false;
    }
    const std::int32_t new_local_margin = compute_fom();
    // The margin has to improve strictly. With a base of 30, a new margin of 31 keeps the swap and
    // 30 undoes it, so a change that gains nothing is not kept.
    if (new_local_margin > chosen.base_local_margin)
    {
        debug("In implement_swap_full_alm() proxy succeed base_local_margin %d new_local_margin %d",
              chosen.base_local_margin, new_local_margin);
        return true;
    }
    debug("In implement_swap_full_alm() proxy fail base_local_margin %d new_local_margin %d", chosen.base_local_margin,
          new_local_margin);
    restore_checkpoint();
    return false;
}
