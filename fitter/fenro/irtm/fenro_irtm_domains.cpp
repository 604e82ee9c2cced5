// The domain driver of incremental retiming: per domain, passes over the queue of critical registers, one
// register trial at a time, until the domain's limits are reached.

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_irtm_keys.h"
#include "fitter/fenro/h/fenro_irtm_manager.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_safe_format.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/timing/h/sta.h"

#include <algorithm>
#include <set>

// Repeats passes over each domain until one accepts nothing, the pass limit is reached, or the
// cost stands still too long. Returns whether any pass of any domain accepted a move.
bool IRTM_MANAGER::retime_all_domains()
{
    const int inner_loop = FENRO_KEYS::KELO_INNER_LOOP.read();
    const int max_try = FENRO_KEYS::KELO_MAX_TRY.read();
    FENRO_TDB_API& tdb = *m_design.get_tdb();
    std::vector<TDC_INCR_WNS_DOMAIN> domains;
    sta_get_wns_domains(tdb.get_timing_netlist(), domains);
    fenro_debug_printf("Rtm Number of DOMAINS: %zu", domains.size());
    std::set<TDC_INCR_WNS_DOMAIN> skip;
    m_design.GetTimingOptSkipDomains(skip);
    bool result = false;
    for (const TDC_INCR_WNS_DOMAIN& domain : domains)
    {
        if ((domain.src_clock == -1 && domain.dst_clock == -1) || skip.contains(domain))
            continue;
        int previous_cost = IRTM_SLACK_UNKNOWN;
        int repeats = 0;
        for (int pass = 0;;)
        {
            const bool changed = retime_domain(domain, pass);
            result = result || changed;
            const int cost = get_wns_cost();
            // Counts passes in a row that end at the same cost. With max_try 2 and costs of -100,
            // -90, -90 and -90, the count runs 0, 0, 1, 2 and the loop stops after the fourth
            // pass, if inner_loop allows that many.
            repeats = cost == previous_cost ? repeats + 1 : 0;
            if (!changed || ++pass >= inner_loop || repeats >= max_try)
                break;
            previous_cost = cost;
        }
    }
    m_hints.write_hints();
    return result;
}

bool IRTM_MANAGER::retime_domain(const TDC_INCR_WNS_DOMAIN& domain, int pass)
{
    FENRO_TDB_API& tdb = *m_design.get_tdb();
    const CDB_ATOM_NETLIST& netlist = *m_design.get_atom_netlist();
    // Timing is brought up to date and old change marks are dropped before the queue is built, so
    // the slacks in it are current and the first update sees only changes made by this pass.
    sta_increm_update_timing();
    reset_changed_atoms();
    m_queue.initialize(domain);
    if (m_queue.empty())
        return false;

    m_dom.cost = get_wns_cost();
    const int front_slack = m_queue.front()->get_slack();
    m_dom.worst_touched_slack = m_dom.start_slack = m_dom.domain_wns = m_dom.prev_domain_wns = front_slack;
    m_dom.max_slack_distance = m_dom.num_hold_moves = 0;
    m_dom.num_non_crit_trials = m_dom.num_crit_trials = m_dom.num_trials = m_dom.num_accepted = 0;
    m_dom.at_wns = true;
    m_dom.domain = &domain;
    m_dom.name = FENRO::safe_sprintf("[%d %d][%d]", domain.launch_clock, domain.latch_clock, pass);
    print_domain_stats(true);

    bool last = false;
    for (;;)
    {
        const int wns = m_dom.get_domain_wns();
        // If the domain's worst slack is below that of the worst register at the start, the
        // limiting path is not one this queue began with, and further trials are given up. For
        // example, -140 against a start of -100 ends the pass.
        if (wns < m_dom.start_slack)
        {
            fenro_debug_printf("Skipping Retiming %d (domain {%s} WNS) < %d (FF WNS)", wns, m_dom.name,
                               m_dom.start_slack);
            break;
        }
        // Non-critical trials end the pass only when both their number and the slack distance have
        // reached their limits. Critical trials end it by number alone.
        if ((m_dom.num_non_crit_trials >= m_dom.max_non_crit_iterations &&
             m_dom.max_slack_distance >= m_dom.crit_range) ||
            m_dom.num_crit_trials >= m_dom.crit_iterations)
            break;
        m_changed_atoms.clear();
        // Gathers the registers whose timing changed in the last trial, and those reported through
        // their fanins. Each is looked up again by id, so only atoms still in the netlist reach
        // the queue. The marks are reset after the update so that the next round does not see them
        // again.
        for (const FENRO_FLOP_MAP* flops : {tdb.get_changed_flops(false), tdb.get_changed_flop_fanins(false, true)})
            if (flops != nullptr)
                for (const auto& [id, atom] : *flops)
                    if (CDB_ATOM_NODE* live = atom != nullptr ? netlist.get_atom_by_id(atom->get_id()) : nullptr)
                        m_changed_atoms.push_back(live);
        m_queue.update(m_changed_atoms, last);
        reset_changed_atoms();
        // The front of the queue has the lowest slack, so once it is zero or more, no register in
        // the queue fails timing.
        if (m_queue.empty() || m_queue.front()->get_slack() >= 0)
            break;
        IRTM_FF* popped = nullptr;
        // A register is taken out before its trial, with the requests of earlier trials cleared.
        // Records of deleted registers can still be in the queue and are passed over; if the last
        // one popped is deleted too, the pass ends.
        do
        {
            popped = m_queue.front();
            popped->set_requested_kind(IRTM_MOVE_KIND::NONE);
            popped->set_hold_flag(false);
            m_queue.erase(m_queue.begin());
        } while (popped->is_deleted() && !m_queue.empty());
        if (popped->is_deleted())
            break;
        std::vector<IRTM_OBJ*> batch{popped};
        last = try_batch(batch);
    }
    print_domain_stats(false);
    reset_changed_atoms();

    // Erased records are kept until the pass is over, since the queue may still point to them.
    // Each must be flagged as deleted by now.
    const std::size_t erased = m_deleted_ffs.size();
    for (const auto& [id, ff] : m_deleted_ffs)
        if (!ff->is_deleted())
            FENRO_INTERNAL_ERROR("0");
    m_deleted_ffs.clear();
    if (erased > 0)
        fenro_debug_printf("Deleted KELO ATOMS %d", static_cast<int>(erased));
    return m_dom.num_accepted > 0;
}

void IRTM_MANAGER::print_domain_stats(bool start) const
{
    const int cost = get_wns_cost();
    const char* name = m_dom.name.c_str();
    if (start)
    {
        fenro_debug_printf("%s FF Queue Size : %d", name, static_cast<int>(m_queue.size()));
        fenro_debug_printf("%s Min FF Slack  : %d", name, m_queue.empty() ? 0 : m_queue.front()->get_slack());
        fenro_debug_printf("%s Domain Wns    : %d", name, m_dom.get_domain_wns());
        fenro_debug_printf("%s WNS Cost      : %d", name, cost);
        return;
    }
    if (m_dom.num_crit_trials == 0)
        return;
    fenro_debug_printf("%s Domain Wns Improved : %d", name, m_dom.get_domain_wns() - m_dom.start_slack);
    fenro_debug_printf("%s Critical Moves      : %d", name, m_dom.num_crit_trials);
    fenro_debug_printf("%s Non Critical Moves  : %d", name, m_dom.num_non_crit_trials);
    fenro_debug_printf("%s Accepted Moves      : %d (%d%%)", name, m_dom.num_accepted, m_dom.accepted_percent());
}
