#pragma once
// The chip's row-clock routing: the row clock each clock input rides and the delay index given to row clocks.
// The session holds one for the loaded design (`get`), so the row clocks a connection manager's kelo manager
// chose outlive that manager and the timing the session builds afterwards applies their delays. A kelo manager
// made without it keeps a private one. One kelo manager at a time edits a state; its lock guards the maps.
// An atom leaving the netlist takes its inputs' row clocks with it.

#include "host/netlist/h/cdb_atom_notifier.h"

#include <cstdint>
#include <functional>
#include <map>

class CDB_ATOM_ITERM;

class LCHIP_ROWCLOCK_STATE
{
public:
    LCHIP_ROWCLOCK_STATE();
    LCHIP_ROWCLOCK_STATE(const LCHIP_ROWCLOCK_STATE&) = delete;
    LCHIP_ROWCLOCK_STATE& operator=(const LCHIP_ROWCLOCK_STATE&) = delete;

    // The state of the session's design; null without one.
    static LCHIP_ROWCLOCK_STATE* get();

    // Row clock (routing gid) of each clock input on one.
    std::map<CDB_ATOM_ITERM*, int, std::less<>> m_routed_rowclocks;
    // Delay index of each row clock given one; the others carry their device delay.
    std::map<std::uint32_t, int> m_rowclock_delays;

private:
    boost::signals2::scoped_connection m_atom_removed;
};
