#pragma once
// Incremental timing editor: brings the timing netlist in line with one atom-netlist edit at a time
// (the atom netlist already shows the edit) and re-annotates the interconnect it touches. Every operation
// throws TDB_ERROR, leaving the timing netlist as it was, when the edit would make the timing input bad
// (a combinational loop, a clock input fed by data).

#include <memory>
#include <string>

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CMP_FACADE;
class TDB_NETLIST;
class TDB_NODE;

class TDC_INCR
{
public:
    static std::unique_ptr<TDC_INCR> create_tdc_incr(const CDB_ATOM_NETLIST* atoms, TDB_NETLIST* tdb,
                                                     const CMP_FACADE* cmp);
    // Both corners are always loaded: nothing to do.
    static void enable_timing_on_all_corners(TDB_NETLIST* tdb, const CMP_FACADE* cmp, bool enable, bool all_types);

    TDC_INCR(const CDB_ATOM_NETLIST* atoms, TDB_NETLIST* tdb);

    // The on/off switch callers turn off around bulk annotation; edits apply either way.
    void set_on(bool on) { m_on = on; }
    bool is_on() const { return m_on; }
    // The mode of the single-pass strategy; recorded only.
    void set_strategy_one_mode(bool on) { m_strategy_one_mode = on; }
    bool is_strategy_one_mode() const { return m_strategy_one_mode; }

    // `iterm` now takes its signal from `oterm`.
    void connect(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm);
    void reconnect_to_oterm(const CDB_ATOM_ITERM* iterm, const CDB_ATOM_OTERM* oterm) { connect(oterm, iterm); }
    // `iterm` takes its signal from a given timing node (an exact former source).
    void reconnect_to_node(const CDB_ATOM_ITERM* iterm, TDB_NODE* source);
    void disconnect(const CDB_ATOM_ITERM* iterm);
    // A new terminal takes the timing source of a template terminal.
    void copy_input(const CDB_ATOM_ITERM* new_iterm, const CDB_ATOM_ITERM* template_iterm);
    // Adds the cell of the atom that owns `oterm` (a new atom).
    void insert_atom(const CDB_ATOM_OTERM* oterm);
    void rebuild_atom(const CDB_ATOM_NODE* atom);
    void delete_atom(const CDB_ATOM_NODE* atom);

    // Fmax per clock at every corner (the analysis is left up to date at the corner it was at); printed to
    // standard output and returned.
    std::string print_fmax_across_loaded_corners(const std::string& title, bool, bool);

private:
    TDB_NETLIST* m_tdb;
    bool m_on = true;
    bool m_strategy_one_mode = false;
};
