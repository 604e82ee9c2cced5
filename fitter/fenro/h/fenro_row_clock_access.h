#pragma once
// How the skew optimiser reaches the row clocks of the chip: directly through the timing facade's kelo
// manager, or, in the incremental flow, through the connection manager of the edit layer, whose changes
// then wait for an implement (the timing facade is told they are pending).

#include <vector>

class CDB_ATOM_ITERM;
class FENRO_AMU;
class FENRO_TDB_API;
class LCHIP_KELO_MANAGER;

class FENRO_ROW_CLOCK_ACCESS
{
public:
    // `amu` may be null outside the incremental flow.
    FENRO_ROW_CLOCK_ACCESS(FENRO_TDB_API& tdb, FENRO_AMU* amu, bool incr_flow);

    bool incr_flow() const { return m_incr_flow; }
    // The manager of the present flow: the edit layer's in the incremental flow, else the timing facade's
    // (the edit layer's when the facade has none).
    LCHIP_KELO_MANAGER* manager() const;
    // The edit layer's manager (the connection manager's, or the facade's outside its mode): the one whose
    // delay assignments the connection manager implements.
    LCHIP_KELO_MANAGER* edit_manager() const;
    FENRO_TDB_API& tdb() const { return m_tdb; }

    // Puts the input and every input sharing its row clock on `rowclock_gid`; appends the moved inputs (the
    // given one first) to `moved`.
    void move_iterm_to_rowclock(CDB_ATOM_ITERM* iterm, int rowclock_gid, std::vector<CDB_ATOM_ITERM*>& moved) const;
    // Gives a spare row clock a delay step (`AssignRowClockToDelay`), or takes it back.
    void assign_rowclock_to_delay(unsigned rowclock_gid, int step) const;
    void unassign_delayed_rowclock(int rowclock_gid) const;

private:
    FENRO_TDB_API& m_tdb;
    FENRO_AMU* m_amu;
    bool m_incr_flow;
};
