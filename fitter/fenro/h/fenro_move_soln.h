#pragma once
// A move of a driver ("MOVE"), or of a LUT together with the register packed with it ("HALF-ALE MOVE"), to
// the evaluated place. The apply engine tries it under a change-tree marker.

#include "fitter/fenro/h/fenro_apply_soln.h"

#include <memory>

class CDB_ATOM_OTERM;
class FENRO_LOC_EVAL;

class FENRO_MOVE_SOLN : public FENRO_APPLY_SOLN
{
public:
    // `partner` may be null (a plain move); `estimates`: an evaluator copy for the estimate check, or null.
    FENRO_MOVE_SOLN(CDB_ATOM_OTERM* driver, CDB_ATOM_OTERM* partner, int margin, int lab, int x, int y,
                    std::unique_ptr<FENRO_LOC_EVAL> estimates);
    ~FENRO_MOVE_SOLN() override;

    const char* name() const override { return m_partner != nullptr ? "HALF-ALE MOVE" : "MOVE"; }
    std::int32_t dest_lab_id() const override { return m_lab; }
    std::int32_t margin() const override { return m_margin; }
    std::int32_t type_id() const override { return FENRO_SOLN_MOVE; }
    bool implement() override;
    // Keeps the moved atoms out of later LAB repacks.
    void commit() override;

    int x() const { return m_x; }
    int y() const { return m_y; }

private:
    CDB_ATOM_OTERM* m_driver;
    CDB_ATOM_OTERM* m_partner;
    std::unique_ptr<FENRO_LOC_EVAL> m_estimates;
    int m_margin;
    int m_lab;
    int m_x;
    int m_y;
};
