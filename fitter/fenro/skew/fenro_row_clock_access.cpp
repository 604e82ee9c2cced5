/*
 * Gives row clock edits one interface over two routes. In the incremental flow, moves and delay
 * assignments go through the connection manager and set the pending flag, so the caller still has
 * to implement them; otherwise they act directly on the kelo manager. The object only refers to
 * the facade and the FENRO_AMU it was given, so it must not outlive them.
 */
#include "fitter/fenro/h/fenro_row_clock_access.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/place/h/lchip_kelo_manager.h"
#include "host/vcm/h/vcm.h"

FENRO_ROW_CLOCK_ACCESS::FENRO_ROW_CLOCK_ACCESS(FENRO_TDB_API& tdb, FENRO_AMU* amu, bool incr_flow)
    : m_tdb(tdb), m_amu(amu), m_incr_flow(incr_flow)
{
    // Later calls use m_amu and its connection manager without a check, so both must exist from
    // the start.
    if (incr_flow && (amu == nullptr || amu->get_vcm() == nullptr))
        FENRO_INTERNAL_ERROR("the incremental skew flow needs the connection manager");
}

LCHIP_KELO_MANAGER* FENRO_ROW_CLOCK_ACCESS::manager() const
{
    if (m_incr_flow)
        return m_amu->get_kelo_manager();
    // Phases that edit through the connection manager have no facade manager: theirs is the only one.
    return m_tdb.get_kelo_manager() != nullptr ? m_tdb.get_kelo_manager() : edit_manager();
}

LCHIP_KELO_MANAGER* FENRO_ROW_CLOCK_ACCESS::edit_manager() const
{
    // Prefers the manager of m_amu, whereas manager() outside the incremental flow asks the facade
    // first. The result can be null.
    return m_amu != nullptr ? m_amu->get_kelo_manager() : m_tdb.get_kelo_manager();
}

void FENRO_ROW_CLOCK_ACCESS::move_iterm_to_rowclock(CDB_ATOM_ITERM* iterm, int rowclock_gid,
                                                    std::vector<CDB_ATOM_ITERM*>& moved) const
{
    if (m_incr_flow)
    {
        const std::vector<CDB_ATOM_ITERM*> vcm_moved = m_amu->get_vcm()->move_iterm_to_rowclock(iterm, rowclock_gid);
        // Appends, so entries the caller already has in moved are kept.
        moved.insert(moved.end(), vcm_moved.begin(), vcm_moved.end());
        m_tdb.set_has_vcm_pending_changes(true);
        return;
    }
    LCHIP_KELO_MANAGER* kelo = manager();
    if (kelo == nullptr)
        FENRO_INTERNAL_ERROR("kelo_manager != nullptr");
    kelo->move_iterm_to_rowclock(moved, iterm, rowclock_gid);
}

void FENRO_ROW_CLOCK_ACCESS::assign_rowclock_to_delay(unsigned rowclock_gid, int step) const
{
    if (m_incr_flow)
    {
        m_amu->get_vcm()->assign_rowclock_to_delay(static_cast<int>(rowclock_gid), step);
        m_tdb.set_has_vcm_pending_changes(true);
        return;
    }
    LCHIP_KELO_MANAGER* kelo = manager();
    if (kelo == nullptr)
        FENRO_INTERNAL_ERROR("kelo_manager != nullptr");
    kelo->assign_rowclock_to_delay(static_cast<int>(rowclock_gid), step);
}

void FENRO_ROW_CLOCK_ACCESS::unassign_delayed_rowclock(int rowclock_gid) const
{
    LCHIP_KELO_MANAGER* kelo = manager();
    if (kelo == nullptr)
        FENRO_INTERNAL_ERROR("kelo_manager != nullptr");
    kelo->unassign_delayed_rowclock(rowclock_gid);
    // The kelo manager was edited directly even in the incremental flow, so the pending flag has
    // to be set separately.
    if (m_incr_flow)
        m_tdb.set_has_vcm_pending_changes(true);
}
