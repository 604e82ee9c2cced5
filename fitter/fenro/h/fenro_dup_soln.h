#pragma once
// A copy of a driver ("DUP", or "RDUP" when R-DUP made it): the copy is fed by the driver's sources, takes
// the listed loads and goes to the evaluated place. The apply engine tries it under a change-tree marker.

#include "fitter/fenro/h/fenro_apply_soln.h"

#include <memory>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FENRO_LOC_EVAL;
class FENRO_VERILOG;

class FENRO_DUP_SOLN : public FENRO_APPLY_SOLN
{
public:
    // `loads` must not be empty (internal error). `estimates`: an evaluator copy for the estimate check, or null.
    FENRO_DUP_SOLN(CDB_ATOM_OTERM* driver, std::vector<CDB_ATOM_ITERM*> loads, int margin, bool rdup_name, int lab,
                   int x, int y, std::unique_ptr<FENRO_LOC_EVAL> estimates);
    // Deletes the verification dump files unless the solution was kept.
    ~FENRO_DUP_SOLN() override;

    const char* name() const override { return m_rdup_name ? "RDUP" : "DUP"; }
    std::int32_t dest_lab_id() const override { return m_lab; }
    std::int32_t area() const override { return 1; }
    std::int32_t margin() const override { return m_margin; }
    // The LABs of the loads the copy takes (leaves behind hierarchy ports), each once, in order, without
    // -1 and the destination.
    std::vector<std::int32_t> affected_lab_ids() const override;
    std::int32_t type_id() const override { return FENRO_SOLN_DUP; }
    bool implement() override;
    void commit() override { m_committed = true; }

    const std::vector<CDB_ATOM_ITERM*>& loads() const { return m_loads; }
    int x() const { return m_x; }
    int y() const { return m_y; }
    bool committed() const { return m_committed; }

private:
    // With fenro_dup_move_partner: the register sharing the driver's ALM half is packed into its LAB afresh
    // (a partner that does not fit again is left exactly as it was).
    static void replace_alm_partner(const CDB_ATOM_NODE* atom);

    CDB_ATOM_OTERM* m_driver;
    std::unique_ptr<FENRO_LOC_EVAL> m_estimates;
    std::unique_ptr<FENRO_VERILOG> m_dump;
    std::vector<CDB_ATOM_ITERM*> m_loads;
    int m_margin;
    bool m_rdup_name;
    bool m_committed = false;
    int m_lab;
    int m_x;
    int m_y;
};
