// The apply loop: the listed solutions tried one by one until one is kept, or until the window of recent
// tries shows that the work has stopped paying off.

#include "fitter/fenro/h/fenro_apply.h"

#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_soln_dumper.h"
#include "fitter/fenro/h/fenro_soln_generator.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/netlist/h/cdb_atom_term.h"

// The full window is judged before its oldest gain leaves, so a call that lets the loop go on also
// frees a place for the next try. With size 3, minimum 4 and gains 5, 0, 0, the sum of 5 passes
// and then drops to 0; one more gain of 0 makes the next call quit.
bool FENRO_APPLY::window_says_quit()
{
    if (m_window_size == 0 || m_wns_window.size() < m_window_size)
        return false;
    const std::int32_t sum_before = m_window_sum;
    m_window_sum -= m_wns_window.front();
    m_wns_window.pop_front();
    if (sum_before >= m_min_window_gain)
        return false;
    fenro_debug_printf("QUIT apply loop, because of low WNS gain = %+d @ %d", m_window_sum, fenro_try_count);
    return true;
}

void FENRO_APPLY::note_window_gain(bool accepted)
{
    if (m_window_size == 0)
        return;
    // A rejected try counts as 0, so a run of failures uses up the window. A higher cost is better
    // timing, hence current minus saved.
    const std::int32_t gain =
        accepted ? FENRO_TDB_API::get_wns_cost(m_wns_map) - FENRO_TDB_API::get_wns_cost(m_saved_wns_map) : 0;
    m_wns_window.push_back(gain);
    m_window_sum += gain;
}

bool FENRO_APPLY::apply_solutions(bool no_check)
{
    if (m_solutions.empty())
        return false;
    const bool mark_before = m_generator->marks_before_try();
    bool accepted = false;
    // The window is not emptied here, so its gains carry over between calls.
    for (const std::unique_ptr<FENRO_APPLY_SOLN>& soln : m_solutions)
    {
        if (window_says_quit())
            break;
        const CDB_ATOM_NODE* driver_atom = soln->m_oterm->get_my_node();
        if (mark_before)
            mark(driver_atom);
        if (m_soln_dumper != nullptr)
            m_soln_dumper->dump_golden(*soln);
        accepted = apply_solution(*soln, true, no_check, false);
        note_window_gain(accepted);
        if (!mark_before && !accepted)
            mark(driver_atom);
        if (m_soln_dumper != nullptr)
            m_soln_dumper->finish(accepted);
        if (accepted)
            break;
    }
    // Solutions left untried after an early stop are dropped too.
    m_solutions.clear();
    return accepted;
}
