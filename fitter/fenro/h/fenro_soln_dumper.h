#pragma once
// Verilog dumps of every solution the apply loop tries (Post Route, fenro_soln_dump_verilog): the region
// around the solution's driver is written as "golden" before the try, and again as "improved" when the
// change is kept; the golden files of an undone change are deleted.

#include "fitter/fenro/h/fenro_msg_channel.h"

#include <memory>
#include <vector>

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FENRO_APPLY_SOLN;
class FENRO_VERILOG;

class FENRO_SOLN_DUMPER
{
public:
    // `depth`: the region reaches one level past its atoms.
    explicit FENRO_SOLN_DUMPER(bool depth);
    ~FENRO_SOLN_DUMPER();
    FENRO_SOLN_DUMPER(const FENRO_SOLN_DUMPER&) = delete;
    FENRO_SOLN_DUMPER& operator=(const FENRO_SOLN_DUMPER&) = delete;

    // Before the try: the region of the driver, the register chains to its loads and the chains feeding it.
    // A writer left from an earlier try is an internal error.
    void dump_golden(const FENRO_APPLY_SOLN& soln);
    // After the try: the region again as "improved" when kept, the golden files deleted when not.
    void finish(bool accepted);

    const std::vector<CDB_ATOM_NODE*>& region() const { return m_region; }

private:
    // Appends the atom; the first clock source of a non-LUT atom's inputs becomes the region's clock.
    void add_atom(CDB_ATOM_NODE* atom);
    // The routing-register chain feeding each input of the atom, when its source sits on routing.
    void add_fanin_chains(const CDB_ATOM_NODE* atom);

    std::vector<CDB_ATOM_NODE*> m_region;
    std::vector<CDB_ATOM_NODE*> m_scratch;
    std::unique_ptr<FENRO_VERILOG> m_vlog;
    FENRO_MSG_CHANNEL m_channel;
    bool m_depth;
    const CDB_ATOM_OTERM* m_clock = nullptr;
};
