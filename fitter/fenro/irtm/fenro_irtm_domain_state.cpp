/*
 * Holds the limits and running counters for retiming one clock domain. The limits are read from
 * keys once, at construction, while the domain driver resets the counters at the start of each
 * pass. The domain is kept as a pointer, so the object it points to must outlive its use here.
 */
#include "fitter/fenro/h/fenro_irtm_domain_state.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_irtm_keys.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"

IRTM_DOMAIN_STATE::IRTM_DOMAIN_STATE()
    : max_non_crit_iterations(FENRO_KEYS::KELO_MAX_NON_CRIT_ITERATIONS.read()),
      crit_iterations(FENRO_KEYS::KELO_CRIT_ITERATIONS.read()),
      setup_iterations(FENRO_KEYS::KELO_SETUP_ITERATIONS.read()),
      hold_iterations(FENRO_KEYS::KELO_HOLD_ITERATIONS.read()), max_batch_size(FENRO_KEYS::KELO_MAX_BATCH_SIZE.read()),
      crit_range(FENRO_KEYS::KELO_CRIT_RANGE.read())
{
}

// Reads the timing data anew on each call, so the result follows the accepted moves. Without a
// domain, or if the map has no entry for it, the slack is unknown.
int IRTM_DOMAIN_STATE::get_domain_wns() const
{
    if (domain == nullptr)
        return IRTM_SLACK_UNKNOWN;
    const FENRO_WNS_MAP map = FENRO_DESIGN::Get()->get_tdb()->get_wns_map();
    const auto entry = map.find(*domain);
    return entry == map.end() ? IRTM_SLACK_UNKNOWN : entry->second.first;
}

void IRTM_DOMAIN_STATE::record_trial(const IRTM_OBJ& obj)
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    const CDB_ATOM_NODE* atom = obj.get_atom();
    const int location = atom->get_location_index();
    fenro_debug_printf("%s Rtm[%d] %s: input = %d q = %d -- (%u) [%s] (%d)  %s", name, num_trials, obj.move_kind_name(),
                       obj.get_input_slack(), obj.get_output_slack(), static_cast<unsigned>(location),
                       location == -1 ? std::string("?") : design.get_location_name(location),
                       static_cast<int>(atom->get_id()), atom->get_string_hpath());
    if (obj.is_hold_move())
    {
        // The first hold move saves the cost and slack from before it, and later ones keep that
        // reference.
        if (num_hold_moves == 0)
        {
            ref_cost = cost;
            ref_slack = get_domain_wns();
        }
        ++num_hold_moves;
    }
    ++num_trials;
}

int IRTM_DOMAIN_STATE::accepted_percent() const
{
    const int trials = num_non_crit_trials + num_crit_trials;
    // The fraction is cut off, not rounded: 3 accepted out of 8 trials is 37.5 and gives 37.
    return trials == 0 ? 0 : static_cast<int>(static_cast<double>(num_accepted) / trials * 100.0);
}
