#pragma once
// Sector copies of the emulation flow's writeback register: at Post APL-BLE one copy per clock sector is made,
// fed like the register and locked into its sector; at Post Quench every load moves to the copy of the sector
// it sits in, and the result is checked and reported.

#include <map>
#include <utility>

#include "fitter/fenro/h/fenro_algorithm_base.h"

class CDB_ATOM_NODE;
namespace CLK
{
class BLOCK_DB;
}

class FENRO_SDUP : public FENRO_ALGORITHM_BASE
{
public:
    static constexpr int TYPE_ID = 12;
    // The copies' name; each copy adds its sector ("_<x>_<y>") so that atom names stay unique.
    static constexpr const char* COPY_NAME = "EMULATION_WB_FLOP";
    using SECTOR = std::pair<int, int>; // (x index, y index)

    // `clk_db` is the host's, kept alive by it; may be null (Run then stops at the copy creation).
    FENRO_SDUP(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain, CLK::BLOCK_DB* clk_db);

    int GetAlgType() const override { return TYPE_ID; }
    // Nothing unless the emulation flow is on and the design has a writeback register.
    bool Run() override;

    // The master (the writeback register with fanout) and the sector copies, from the netlist.
    void find_writeback_flops();
    // Post APL-BLE: one copy per counting sector, at the centre of its clock region and locked into it.
    void PlaceSectorFlops();
    // Every counting sector has a copy (stops at the first one missing).
    bool check_sector_flops();
    // Moves the master's loads to the copies of their sectors.
    bool reconnect_fanouts();
    void report_reconnections();

    CDB_ATOM_NODE* writeback_flop() const { return m_writeback_flop; }
    const std::map<SECTOR, CDB_ATOM_NODE*>& sector_flops() const { return m_flops; }

private:
    // Whether sector (i, j) needs a copy: its clock region is not centred on (0, 0).
    bool counts(int i, int j, int& cx, int& cy) const;
    SECTOR sector_of(const CDB_ATOM_NODE* atom, bool& located) const;

    std::map<SECTOR, CDB_ATOM_NODE*> m_flops;
    CLK::BLOCK_DB* m_clk_db;
    CDB_ATOM_NODE* m_writeback_flop = nullptr;
};
