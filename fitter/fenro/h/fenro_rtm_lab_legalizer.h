#pragma once
// The LAB legaliser as retiming uses it: one per legalisation step, with the move limit of
// fenro_rtm_legal_max_moves, always timing-preserving against the algorithm's reference WNS map.

#include "fitter/fenro/h/fenro_blegal.h"

#include <set>

class FENRO_RTM_LAB_LEGALIZER
{
public:
    FENRO_RTM_LAB_LEGALIZER(int max_moves, const FENRO_WNS_MAP& reference) : m_reference(reference)
    {
        m_blegal.set_max_locs(max_moves);
    }
    bool legalize(int lab) { return m_blegal.legalize_preserve_timing(lab, 1, nullptr, &m_reference, 0); }
    bool legalize(const std::set<int>& labs) { return m_blegal.legalize_labs(labs, 1, m_reference); }
    bool improve_loc(CDB_ATOM_NODE* reg, int lab, int bound)
    {
        return m_blegal.improve_loc(reg, lab, m_reference, bound);
    }

private:
    FENRO_BLEGAL m_blegal;
    const FENRO_WNS_MAP& m_reference;
};
