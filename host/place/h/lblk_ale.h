#pragma once
// Legality view of one ALE: its six positions (0 a LUT, 1 and 2 its registers, 3 a LUT, 4 and 5 its
// registers). A register whose data input is driven straight from the combinational output of the LUT of
// its own half uses a dedicated connection; a register whose data input comes from the combinational
// output of the other half's LUT cannot be packed that way, and makes the ALE illegal.
//
// LEIM sharing (stand-in choice): the checker keeps the LEIM assignment the atom-to-cell mappings give: the
// data inputs of the ALE's atoms mapped to one LEIM share it when they carry one signal (one driver, or a
// constant); a LEIM the mappings give several signals has no fixed sharing. The placement it is given was
// checked when it was made, so apply accepts it.

#include "host/core/h/ksym.h"
#include "kcore/h/ktl_tiny_vector.h"

#include <array>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;

// The atoms a legality check looks at, each at its ALE position.
class LBLK_TX_ON_ATOMS
{
public:
    void add_atom(const CDB_ATOM_NODE* atom, int position);
    const std::array<const CDB_ATOM_NODE*, 6>& positions() const { return m_positions; }

private:
    std::array<const CDB_ATOM_NODE*, 6> m_positions{};
};

// Options of a legality check; the stand-in's checks take none.
struct LBLK_OPTS
{
};

// The input terminals one LEIM feeds and the LEIM's index for LALE_RESULT::get_leim_ksym.
struct LBLK_SHARED_LEIM
{
    std::vector<const CDB_ATOM_ITERM*> iterms;
    int leim_index = 0;
};

class LALE_RESULT
{
public:
    // The cell port of LEIM index 0..7: leima, leimb, leimc0, leimc1, leimd0, leimd1, leime, leimf; the
    // null symbol for any other index.
    static KSYM get_leim_ksym(int leim_index);
};

class LBLK_ALE
{
public:
    static constexpr int POSITIONS = 6;
    using DEDICATED_CONNECTIONS = KTL_TINY_VECTOR<CDB_ATOM_ITERM*, 8>;

    // Re-reads the positions (null where empty) and the connections between them.
    void initialize(const std::array<CDB_ATOM_NODE*, POSITIONS>& positions);

    // Works out the LEIM sharing of the transaction's atoms; true (the placement is taken as legal).
    bool apply(const LBLK_TX_ON_ATOMS& transaction, const LBLK_OPTS& options);

    bool is_legal() const { return m_legal; }
    // Register data inputs fed by their own half's LUT, in position order.
    const DEDICATED_CONNECTIONS& get_dedicated_connections() const { return m_dedicated; }
    // Per LEIM with inputs, in LEIM index order, the data inputs mapped to it (of the last apply).
    const std::vector<LBLK_SHARED_LEIM>& get_leim_sharing() const { return m_leim_sharing; }

private:
    bool m_legal = true;
    DEDICATED_CONNECTIONS m_dedicated;
    std::vector<LBLK_SHARED_LEIM> m_leim_sharing;
};
