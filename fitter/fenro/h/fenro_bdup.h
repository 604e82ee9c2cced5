#pragma once
// B-DUP: for a LUT driver whose inputs all come straight from registers, one "BI-DUP" solution that copies the
// LUT toward the critical pin and, when that alone does not pay off, copies the registers that feed the copy's
// critical inputs. Each level is tried by an apply engine of its own.

#include "fitter/fenro/h/fenro_soln_generator.h"
#include "fitter/fenro/h/fenro_wns.h"

class FENRO_TDB_API;

class FENRO_BDUP : public FENRO_SOLN_GENERATOR
{
public:
    const char* name() const override { return "B-DUP"; }
    // LUT drivers whose inputs are all driven directly by registers; others are not visited.
    std::unique_ptr<FENRO_APPLY_DRIVER> visit_driver(FENRO_APPLY& engine, CDB_ATOM_OTERM* oterm,
                                                     const CDB_ATOM_ITERM* iterm) override;
    void generate(FENRO_APPLY& engine, const FENRO_APPLY_DRIVER& driver,
                  std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& out) override;
};

class FENRO_BDUP_SOLN : public FENRO_APPLY_SOLN
{
public:
    FENRO_BDUP_SOLN(FENRO_TDB_API& tdb, int allow_margin);

    const char* name() const override { return "BI-DUP"; }
    std::int32_t type_id() const override { return FENRO_SOLN_BDUP; }
    bool implement() override;

    int allow_margin() const { return m_allow_margin; }

private:
    // The second level: copies of the registers feeding the now driving LUT's near-critical inputs.
    bool duplicate_feeding_registers();

    FENRO_TDB_API& m_tdb;
    FENRO_WNS_MAP m_wns_map;
    int m_allow_margin; // fenro_bdup_allow_margin (load time)
};
