#pragma once
// The move-and-duplicate generator ("M-DUP"): its endpoint-tie test. The proposals themselves come with
// the duplication algorithm; until then the class is abstract.

#include "fitter/fenro/h/fenro_soln_generator.h"

#include <cstdint>

class CDB_ATOM_ITERM;

class FENRO_MDUP : public FENRO_SOLN_GENERATOR
{
public:
    // Reads fenro_endpoint_max_tie and fenro_endpoint_offset.
    FENRO_MDUP();

    const char* name() const override { return "M-DUP"; }

    // False when more than the allowed number of sibling loads of the target's source are as critical as
    // the target (within the offset), or when one of them belongs to a marked atom.
    bool is_endpoint_tie_ok(const FENRO_APPLY& apply, const CDB_ATOM_ITERM* target) const;

    std::int32_t m_endpoint_max_tie; // -1: the test is off
    std::int32_t m_endpoint_offset;
};
