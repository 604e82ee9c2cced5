#pragma once
// One RAM, LUT-RAM, DSP or floating-point MAC block that may take a core skew (the delay of the row
// clock feeding it): which of its ports are registered, its worst input and output margins and hold
// slacks, the clock input a skew changes, and whether it is a candidate. Records are kept by value and
// copied whole.

#include <climits>
#include <cstdint>
#include <map>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class TDB_NODE;

// The block kinds of a group (flag bits 5 to 7).
enum SKEW_CORE_GROUP_KIND : std::uint32_t
{
    SKEW_CORE_GROUP_DSP = 1,
    SKEW_CORE_GROUP_RAM = 2,
    SKEW_CORE_GROUP_LUTRAM = 3,
    SKEW_CORE_GROUP_FP_MAC = 4,
};

// Port type of no port.
constexpr int SKEW_CORE_NO_PORT = 17300;

struct SKEW_CORE_GROUP
{
    static constexpr std::uint32_t CLOCK_FOUND = 0x1;
    static constexpr std::uint32_t SIDE_CHOSEN = 0x2;
    static constexpr std::uint32_t CANDIDATE = 0x4;
    // The two direction flags: the first refresh that finds the group critical sets one by its margins;
    // a later refresh whose margins ask for the other drops the candidate.
    static constexpr std::uint32_t DIRECTION_LOW = 0x8;
    static constexpr std::uint32_t DIRECTION_HIGH = 0x10;
    static constexpr std::uint32_t KIND_SHIFT = 5;
    static constexpr std::uint32_t KIND_MASK = 0xE0;

    // RAM and LUT-RAM: the data inputs by clock side (side 1: ports of the second clock, port type 36).
    std::vector<CDB_ATOM_ITERM*> port_sides[2];
    // DSP: input port type -> registered pipeline stages (bit 0 the input register, bits 1 and 2 the middle
    // stages, bits 3 and 4 the first and second registered output port).
    std::map<int, std::uint32_t> port_stages;
    std::vector<int> registered_outputs; // DSP: registered output port types
    std::vector<int> input_ports;        // DSP: the block's DSP input port types present
    int output_worst_hold = INT_MAX;
    int critical_input_port = SKEW_CORE_NO_PORT;
    int output_margin = INT_MAX;
    int input_margin = INT_MAX;
    int input_worst_hold = INT_MAX;
    CDB_ATOM_NODE* atom = nullptr;
    CDB_ATOM_ITERM* clock_input = nullptr;
    const TDB_NODE* output_hold_node = nullptr;
    const TDB_NODE* input_hold_node = nullptr;
    std::uint32_t flags = CANDIDATE;

    bool is_candidate() const { return (flags & CANDIDATE) != 0; }
    void set_candidate(bool on) { flags = on ? flags | CANDIDATE : flags & ~CANDIDATE; }
    std::uint32_t kind() const { return (flags & KIND_MASK) >> KIND_SHIFT; }
    void set_kind(SKEW_CORE_GROUP_KIND kind) { flags = (flags & ~KIND_MASK) | (kind << KIND_SHIFT); }
    // Marks pipeline stage bit `stage` of an input port type.
    void MarkPortStage(int port_type, int stage) { port_stages[port_type] |= 1U << stage; }
};

// The order in which groups are tried: candidates first; then the smaller input margin (with
// `use_min_margin`, the smaller of input and output margin); then the larger imbalance between the two
// margins; then the smaller atom id.
struct SKEW_CORE_GROUP_LESS
{
    bool use_min_margin = false;
    bool operator()(const SKEW_CORE_GROUP& a, const SKEW_CORE_GROUP& b) const;
};
