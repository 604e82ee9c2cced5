#pragma once
// The fitter's atom-modification rule checker: may an operation change the atom behind an output terminal?
// The checker raises flags (bits of a 64-bit set) for what it objects to; an output with no flag raised is
// allowed every operation. Stand-in rules: the flags the design lists for the output, plus the global bit
// when the output feeds an input on a global network and the clock bit when it feeds a clock input. The
// answer does not depend on the operation.

#include <cstdint>
#include <unordered_map>

class CDB_ATOM_OTERM;

// Atom-modification operations the optimiser names (the host's e_AMM_ATOM_MOD_OPS values).
enum e_AMM_ATOM_MOD_OPS : int
{
    AMM_OP_RETIME = 5,
    AMM_OP_DUPLICATE = 7,
    AMM_OP_MERGE = 8,
    AMM_OP_POST_ROUTE_RETIME = 41,
};

// Flag bits with a meaning the stand-in gives them.
constexpr int AMM_FLAG_BIT_GLOBAL = 7;
constexpr int AMM_FLAG_BIT_CLOCK = 8;
constexpr int AMM_FLAG_BIT_ASYNC = 17;
constexpr int AMM_FLAG_BIT_SYNCHRONIZER = 35;
constexpr int AMM_FLAG_BIT_SPECIAL = 37;

// The user text of a flag bit, null for a bit without one (and for bits outside 0..63).
const char* amm_get_flag_user_str(int bit);

class FITCC_ATOM_MOD_DRC
{
public:
    // True when the operation may modify the output's atom; `flags` (may be null) receives the raised flags.
    // The message text, message list and last argument are accepted and ignored.
    bool atom_mod_allowed_for_operation(const CDB_ATOM_OTERM* oterm, int operation, const char* message,
                                        std::uint64_t* flags, void* messages, bool) const;

    // Flags listed for an output (the design's records, or a test's), ORed with those set before.
    void add_flags(const CDB_ATOM_OTERM* oterm, std::uint64_t flags) { m_listed[oterm] |= flags; }
    void clear_flags(const CDB_ATOM_OTERM* oterm) { m_listed.erase(oterm); }

private:
    std::unordered_map<const CDB_ATOM_OTERM*, std::uint64_t> m_listed;
};
