#pragma once
// Legality view of one ALE: its six positions (0 a LUT, 1 and 2 its registers, 3 a LUT, 4 and 5 its
// registers). A register whose data input is driven straight from the combinational output of the LUT of
// its own half uses a dedicated connection; a register whose data input comes from the combinational
// output of the other half's LUT cannot be packed that way, and makes the ALE illegal.

#include "kcore/h/ktl_tiny_vector.h"

#include <array>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;

class LBLK_ALE
{
public:
    static constexpr int POSITIONS = 6;
    using DEDICATED_CONNECTIONS = KTL_TINY_VECTOR<CDB_ATOM_ITERM*, 8>;

    // Re-reads the positions (null where empty) and the connections between them.
    void initialize(const std::array<CDB_ATOM_NODE*, POSITIONS>& positions);

    bool is_legal() const { return m_legal; }
    // Register data inputs fed by their own half's LUT, in position order.
    const DEDICATED_CONNECTIONS& get_dedicated_connections() const { return m_dedicated; }

private:
    bool m_legal = true;
    DEDICATED_CONNECTIONS m_dedicated;
};
