// The rotation outside full-ALM mode: the fragment of the solution's atom moves into free sublocations of
// its LAB, else it swaps with a like atom or its whole ALM swaps with another ALM; the first change the
// post-route timing check keeps ends the stage.

#include "fitter/fenro/h/fenro_pr_alm_rot.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/place/h/place_db.h"
#include "host/vcm/h/vcm.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace
{
// Distance between a slot in one half of an ALM and the same slot in the other half. The
// multi-atom move adds or subtracts it when a fragment changes halves.
constexpr int SUBLOCATIONS_PER_HALF = 3;

// The fragment's first register, else its first LUT; null when it has neither.
const FENRO_ALM_ATOM_ENTRY* first_register_or_lut(const FENRO_ALM_FRAGMENT& fragment)
{
    if (!fragment.m_ffs.empty())
        return &fragment.m_ffs.front();
    return fragment.m_luts.empty() ? nullptr : &fragment.m_luts.front();
}
} // namespace

// Tells the candidate loops whether the last attempt uses up budget. An attempt that leaves an
// ALM-illegal or LAB-illegal status is free, so with a budget of 2, three illegal candidates
// followed by a legal one have used one try.
bool FENRO_PR_ALM_ROT_SOLN::try_counts() const
{
    return m_vcm_status != VCM_STATUS_ALM_ILLEGAL && m_vcm_status != VCM_STATUS_LAB_ILLEGAL;
}

// Tries free locations in the same LAB until one passes the timing check. The result carries
// success and the attempts left: a kept move returns 0, while a failed search returns what it did
// not spend.
FENRO_PR_ALM_ROT_SOLN::MOVE_RESULT FENRO_PR_ALM_ROT_SOLN::implement_move_to_empty_slots(const ALM_FRAGMENT& fragment)
{
    FENRO_AMU& amu = *FENRO_AMU::Get();
    VCM_IMPLEMENT_ARGS request;
    compute_delay_budgets(request, fragment);
    // Taken while the atoms still have their original locations, before the first set_gid below.
    save_timing_state(false);
    // Shared exit for failure: it restores the checkpoint and the saved AMU mode. With m_attempts
    // at 10 and 4 tries made it reports 6 left; exits that come before any try pass 0 and so hand
    // back the full budget. The success paths bypass it so that the new locations stay.
    const auto give_up = [&](int tries) {
        restore_checkpoint();
        amu.set_mode(m_saved_amu_mode);
        return MOVE_RESULT{false, m_attempts - tries};
    };

    if (fragment.size() == 1)
    {
        // A lone kelo register has no ALM site to move to.
        const FENRO_ALM_ATOM_ENTRY* entry = first_register_or_lut(fragment);
        if (entry == nullptr)
            return give_up(0);
        CDB_ATOM_NODE* atom = entry->atom;
        // Read before the atom is unplaced, because it gives both the LAB coordinates and the
        // location to skip in the loop.
        const int own_gid = atom->get_location_index();
        int x = 0;
        int y = 0;
        m_place_db->get_xy_from_gid(own_gid, x, y);
        // The search runs with the atom off its site, so that site may come back as a result; the
        // own_gid test in the loop drops it.
        amu.set_gid(atom, CDB_ATOM_UNPLACED, false);
        std::vector<VCM_FOUND_GID> locations = amu.find_all_locations_at_xy(atom, x, y);
        if (locations.empty())
            return give_up(0);
        // The lowest preference value is tried first, which matters because the budget may end
        // before the list does.
        std::sort(locations.begin(), locations.end(),
                  [](const VCM_FOUND_GID& a, const VCM_FOUND_GID& b) { return a.preference < b.preference; });
        debug("Attempting to move %u into %u empty slots, attempting up to %d locations", atom->get_id(),
              static_cast<unsigned>(locations.size()), m_attempts);
        int tries = 0;
        for (const VCM_FOUND_GID& location : locations)
        {
            // Tested before the budget, so meeting the atom's own location costs no try.
            if (location.gid == own_gid)
                continue;
            if (tries >= m_attempts)
                break;
            // Every location set here counts, whatever status the attempt ends with, unlike the
            // multi-atom loop below, which asks try_counts().
            ++tries;
            amu.set_gid(atom, location.gid, false);
            // The check receives a pointer to its arguments, so each try gets its own copy and the
            // delay budgets in request stay as computed.
            VCM_IMPLEMENT_ARGS attempt = request;
            bool worse_timing = false;
            bool worse_hold = false;
            // A move must pass the check and also leave both worse flags clear. The swaps below
            // pass null for these flags and rely on the check's verdict alone.
            if (check_timing_cost(&attempt, &worse_timing, &worse_hold) && !worse_timing && !worse_hold)
                return {true, 0};
        }
        return give_up(tries);
    }

    // Several atoms: into free sublocations of another ALM, the whole ALM when the fragment spans both
    // halves or brings a kelo register.
    if (fragment.m_luts.empty() && fragment.m_ffs.empty())
        return give_up(0);
    // The reference atom stands for the fragment: its half and group define the current position,
    // and its location gives the LAB.
    const FENRO_ALM_ATOM_ENTRY& reference = !fragment.m_luts.empty() ? fragment.m_luts.front() : fragment.m_ffs.front();
    // Starts true when there is a kelo register and becomes true once an entry lies in another
    // half than the reference. A whole-ALM move keeps each atom in its half; otherwise the
    // fragment may change halves.
    bool whole_alm = !fragment.m_kelos.empty();
    for (const FENRO_ALM_ENTRIES* entries : {&fragment.m_luts, &fragment.m_ffs})
        for (const FENRO_ALM_ATOM_ENTRY& entry : *entries)
            whole_alm = whole_alm || entry.info.half != reference.info.half;
    int x = 0;
    int y = 0;
    m_place_db->get_xy_from_gid(reference.atom->get_location_index(), x, y);

    struct CANDIDATE
    {
        LAB::LAB_SUBLOCATION_INFO info;
        bool alm_empty;
    };
    std::vector<CANDIDATE> candidates;
    // Half and group together name one half of one ALM. Seeding last_pair with the fragment's own
    // pair keeps its present position out of the list.
    const std::pair<int, int> own_pair{reference.info.half, reference.info.group};
    std::pair<int, int> last_pair = own_pair;
    // Several sublocations belong to the same half and group. Comparing with the previous pair
    // makes a run of them yield one candidate, taken from the first entry of the run.
    for (const auto& [z, info] : amu.get_vcm()->get_lab_sublocation_info())
    {
        if (info.ale_subloc == -1)
            continue;
        const std::pair<int, int> pair{info.half, info.group};
        // For a whole-ALM move only the reference's half is looked at, so an empty ALM is not
        // listed a second time through its other half.
        if (pair == last_pair || pair == own_pair || (whole_alm && info.half != reference.info.half))
            continue;
        // Set before the occupancy test, so an occupied half is also examined just once per run.
        last_pair = pair;
        const int gid = amu.find_sublocation_gid(x, y, info);
        const bool alm_empty = m_place_db->get_ale_atoms_at(gid).empty();
        // A whole-ALM move needs every site of the target ALM free, while a half move needs only
        // the target half free.
        if (whole_alm ? alm_empty : m_place_db->get_half_ale_atoms_at(gid).empty())
            candidates.push_back({info, alm_empty});
    }
    // Halves in completely empty ALMs come first. The order inside the two groups is not
    // preserved. Whole-ALM candidates need no such step because they are all empty already.
    if (!whole_alm)
        std::partition(candidates.begin(), candidates.end(), [](const CANDIDATE& c) { return c.alm_empty; });
    debug("Attempting to move %u nodes into %u empty slots, attempting up to %d locations",
          static_cast<unsigned>(fragment.size()), static_cast<unsigned>(candidates.size()), m_attempts);

    const VCM_LAB_KELO_Z_MAP& kelo_sites = amu.get_vcm()->get_lab_subloc_to_lab_kelo_z();
    int tries = 0;
    for (const CANDIDATE& candidate : candidates)
    {
        if (tries >= m_attempts)
            break;
        for (const FENRO_ALM_ENTRIES* entries : {&fragment.m_ffs, &fragment.m_luts})
            for (const FENRO_ALM_ATOM_ENTRY& entry : *entries)
            {
                LAB::LAB_SUBLOCATION_INFO info = entry.info;
                // Subtracting the candidate's ale_subloc from its element_z gives the first z of
                // the target ALM, and the atom's own ale_subloc is added to that. For a candidate
                // with element_z 20 and ale_subloc 2 the base is 18, so an atom with ale_subloc 4
                // goes to 22.
                info.element_z = entry.info.ale_subloc + candidate.info.element_z - candidate.info.ale_subloc;
                // When the fragment changes halves, every atom shifts by three. With base 18, an
                // atom at ale_subloc 1 in the first half goes to 19 + 3 = 22 in the second.
                if (!whole_alm && entry.info.half != candidate.info.half)
                    info.element_z +=
                        entry.info.half == LAB::ALE_HALF_FIRST ? SUBLOCATIONS_PER_HALF : -SUBLOCATIONS_PER_HALF;
                amu.set_gid(entry.atom, amu.find_sublocation_gid(x, y, info), false);
            }
        for (const FENRO_ALM_ATOM_ENTRY& entry : fragment.m_kelos)
        {
            // Kelo sites do not follow the sublocation arithmetic, so their z is looked up by
            // target group, half and type. The atom's own half is the right key because any kelo
            // register forces a whole-ALM move.
            LAB::LAB_SUBLOCATION_INFO info = entry.info;
            info.element_z = kelo_sites.at(std::tuple{candidate.info.group, static_cast<LAB::ALE_HALF>(entry.info.half),
                                                      static_cast<LAB::LAB_LOCATION_TYPE>(entry.info.type)});
            amu.set_gid(entry.atom, amu.find_sublocation_gid(x, y, info), true);
        }
        VCM_IMPLEMENT_ARGS attempt = request;
        bool worse_timing = false;
        bool worse_hold = false;
        const bool kept = check_timing_cost(&attempt, &worse_timing, &worse_hold);
        if (kept && !worse_timing && !worse_hold)
            return {true, 0};
        // Only legal placements use up the budget, so illegal candidates do not crowd out later
        // ones.
        if (try_counts())
            ++tries;
    }
    return give_up(tries);
}

// Exchanges the atom, or its whole ALM, with partners in the same LAB and returns true at the
// first exchange the check keeps. Partners are ranked beforehand because at most the given number
// of counted attempts is made.
bool FENRO_PR_ALM_ROT_SOLN::implement_swap_to_locations(const ALM_FRAGMENT& fragment, int attempts)
{
    // Leaves before any timing state is saved, so there is no mode to put back.
    if (attempts < 1)
        return false;
    FENRO_AMU& amu = *FENRO_AMU::Get();
    // The ranking works on this copy, so it does not read *m_wns_map again once the tries have
    // begun.
    const FENRO_WNS_MAP wns_map = *m_wns_map;
    VCM_IMPLEMENT_ARGS request;
    compute_delay_budgets(request, fragment);
    save_timing_state(false);
    const auto give_up = [&] {
        amu.set_mode(m_saved_amu_mode);
        return false;
    };

    if (fragment.size() == 1)
    {
        const FENRO_ALM_ATOM_ENTRY* entry = first_register_or_lut(fragment);
        if (entry == nullptr)
            return give_up();
        CDB_ATOM_NODE* atom = entry->atom;
        const int own_gid = atom->get_location_index();
        int x = 0;
        int y = 0;
        m_place_db->get_xy_from_gid(own_gid, x, y);
        std::vector<CDB_ATOM_NODE*> partners;
        // A partner must be a fragment on its own, so that moving it tears nothing apart, and of
        // the same sort: a register trades only with a register. The cache-updating move check
        // stands last, so it runs only for atoms that pass the cheaper tests.
        for (CDB_ATOM_NODE* other : m_place_db->get_atoms_at(x, y, PLACE_DB_ALL_ATOMS))
            if (other != atom && ALM_FRAGMENT(other, m_place_db).size() <= 1 &&
                !FENRO_DESIGN::Get()->is_kelo_reg(other) && other->is_ff() == atom->is_ff() &&
                check_move_ok_and_update_cache(other, true))
                partners.push_back(other);
        // The highest swap key goes first.
        std::sort(partners.begin(), partners.end(), [&](const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) {
            return atom_swap_key(a, wns_map) > atom_swap_key(b, wns_map);
        });
        debug("Attempting to swap %u into %u locations, attempting up to %d locations", atom->get_id(),
              static_cast<unsigned>(partners.size()), attempts);
        int tries = 0;
        for (CDB_ATOM_NODE* partner : partners)
        {
            if (tries >= attempts)
                break;
            // Must be read before the partner moves, since it is the atom's destination.
            const int partner_gid = partner->get_location_index();
            // The atom leaves its site first, so the two never share one. With the atom at 10 and
            // the partner at 14, the atom is unplaced, the partner goes to 10, then the atom goes
            // to 14.
            amu.set_gid(atom, CDB_ATOM_UNPLACED, false);
            amu.set_gid(partner, own_gid, false);
            amu.set_gid(atom, partner_gid, false);
            VCM_IMPLEMENT_ARGS pending = request;
            // The exchange is applied with its own copy of the request, and the timing check after
            // it starts from another fresh copy.
            amu.implement_vcm_changes(&pending);
            VCM_IMPLEMENT_ARGS attempt = request;
            if (check_timing_cost(&attempt, nullptr, nullptr))
                return true;
            if (try_counts())
                ++tries;
        }
        return give_up();
    }

    // Several atoms: the whole ALM swaps with another ALM of the LAB.
    CDB_ATOM_NODE* atom = m_oterm->get_my_node();
    int x = 0;
    int y = 0;
    m_place_db->get_xy_from_gid(atom->get_location_index(), x, y);
    const ALM_CONTENTS own(atom, m_place_db);
    const std::vector<SWAP_CANDIDATE> candidates = collect_swap_candidates(own, x, y, wns_map);
    debug("Attempting to swap %u nodes into %u locations, attempting up to %d locations",
          static_cast<unsigned>(own.m_ale_atoms.size()), static_cast<unsigned>(candidates.size()), attempts);
    const FENRO_ALM_ATOM_ENTRY* own_reference = own.reference();
    int tries = 0;
    for (const SWAP_CANDIDATE& candidate : candidates)
    {
        if (tries >= attempts)
            break;
        // Both ALMs are emptied before either is filled, so no atom is put on a site the other ALM
        // still holds. Each then takes the position given by the other's reference entry.
        unplace(own);
        unplace(candidate.contents);
        place_into(own, *candidate.contents.reference(), x, y, nullptr, nullptr);
        place_into(candidate.contents, *own_reference, x, y, nullptr, nullptr);
        VCM_IMPLEMENT_ARGS attempt = request;
        if (check_timing_cost(&attempt, nullptr, nullptr))
            return true;
        if (try_counts())
            ++tries;
    }
    return give_up();
}
