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
#include <cstdint>
#include <utility>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;

// The atoms a legality check looks at. An ALE check reads the atoms at positions 0..5; a LAB check reads
// every atom at its LAB slot (ALE * 6 + position), the atoms without a slot (the checker chooses one) and the
// LUT-register pairs that must share one half of an ALE.
class LBLK_TX_ON_ATOMS
{
public:
    struct HALF_ALE
    {
        const CDB_ATOM_NODE* lut = nullptr;
        const CDB_ATOM_NODE* reg = nullptr;
        bool register_second = false; // the register in the half's second register position
    };

    // Slot -1: the checker places the atom.
    void add_atom(const CDB_ATOM_NODE* atom, int slot = -1);
    void add_half_ale(const CDB_ATOM_NODE* lut, const CDB_ATOM_NODE* reg, bool register_second);

    // The atoms at slots 0..5, null where empty.
    std::array<const CDB_ATOM_NODE*, 6> positions() const;
    const std::vector<std::pair<const CDB_ATOM_NODE*, int>>& atoms() const { return m_atoms; }
    const std::vector<HALF_ALE>& half_ales() const { return m_half_ales; }

private:
    std::vector<std::pair<const CDB_ATOM_NODE*, int>> m_atoms; // atom, slot or -1
    std::vector<HALF_ALE> m_half_ales;
};

// Options of a legality check: a 40-byte record its callers fill byte by byte. The stand-in's checks read
// only bytes 38-39, the LAB-line limit (16-bit, -1 for none), which the LAB manager's adjust_lblk_opts sets.
struct LBLK_OPTS
{
    static constexpr int SIZE = 40;
    static constexpr int LAB_LINE_LIMIT_OFFSET = 38;

    void set_int32(int offset, std::int32_t value);
    void set_int16(int offset, std::int16_t value);
    std::int16_t get_int16(int offset) const;

    std::array<std::uint8_t, SIZE> bytes{};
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
    void initialize(const std::array<const CDB_ATOM_NODE*, POSITIONS>& positions);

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
