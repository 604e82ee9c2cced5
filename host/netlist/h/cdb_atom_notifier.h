#pragma once
// Notifications of netlist changes. Subscribers (per-atom attributes, change records, algorithm cores)
// connect to these Boost.Signals2 signals; each is raised on the thread that edits the netlist.

#include <boost/signals2/signal.hpp>

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

class CDB_ATOM_NOTIFIER
{
public:
    // An atom leaves the netlist; raised before its memory can be reused.
    boost::signals2::signal<void(CDB_ATOM_NODE*)> atom_removed;
    // An atom was created.
    boost::signals2::signal<void(CDB_ATOM_NODE*)> atom_created;
    // An output terminal of the atom leaves the netlist.
    boost::signals2::signal<void(CDB_ATOM_NODE*, CDB_ATOM_OTERM*)> oterm_removed;
    // Per-atom changes with two values of the change's own (a parameter id and its new value, a bit and
    // its new state).
    boost::signals2::signal<void(CDB_ATOM_NODE*, unsigned, unsigned)> atom_parameter_changed;
    boost::signals2::signal<void(CDB_ATOM_NODE*, unsigned, unsigned)> atom_bit_changed;
};
