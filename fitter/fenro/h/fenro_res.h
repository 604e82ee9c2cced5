#pragma once
// The generator "Re-Syn": for a driver whose LUT may be resynthesised it runs the resynthesis engine with
// that LUT as the root and proposes one RESYN solution when the rewritten cone is better.

#include "fitter/fenro/h/fenro_resyn.h"
#include "fitter/fenro/h/fenro_soln_generator.h"

class FENRO_RES : public FENRO_SOLN_GENERATOR
{
public:
    // `lut_limit` -1: no limit on the LUTs a rewrite may add. On a family the engine does not serve the
    // generator proposes nothing.
    FENRO_RES(int lut_limit, bool area_mode);

    const char* name() const override { return "Re-Syn"; }
    void generate(FENRO_APPLY& engine, const FENRO_APPLY_DRIVER& driver,
                  std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& out) override;

    // The driving LUT may be a root: modifiable, unchained, placed (outside Pre APL-BLE), in a modifiable
    // LAB, away from kelo and flagged registers and register feedback.
    bool is_candidate_driver(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm) const;
    // The solution for the root, or null when it is not resynthesised or not better.
    std::unique_ptr<FENRO_APPLY_SOLN> resynthesise(CDB_ATOM_NODE* root, const FENRO_WNS_MAP* domain_map);

    const FENRO_RESYN& engine() const { return m_engine; }
    int attempts() const { return m_attempts; }

private:
    FENRO_RESYN m_engine;
    int m_verbosity = 0;
    bool m_supported_family;
    int m_attempts = 0;
};
