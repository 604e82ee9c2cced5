#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "fitter/tarvon/h/tarvon_cost.h"
#include "fitter/tarvon/h/tarvon_delay.h"

namespace TARVON {

class MESSAGE_STREAM;

// Kelo state of a heap element: a kelo register sits at its node, none does, or the search may still decide.
enum KELO_DECISION : std::uint32_t {
    FORCE_KELO = 0,
    FORCE_NO_KELO = 1,
    DECIDE_KELO = 2,
};

// "FORCE_KELO", "FORCE_NO_KELO", "DECIDE_KELO", or "ERROR" for any other value.
const char* kelo_decision_name(std::uint32_t decision);

// Stands for "no hold information" in `hold_slack`.
inline constexpr std::int64_t NO_HOLD_SLACK = 1000000000;

// The incremental router's heap-element payload, also its path-metrics record. The four small counters
// share one 32-bit word; the two counters are kept modulo their widths.
struct PAYLOAD {
    static constexpr int NUM_KELOS_BITS = 10;
    static constexpr int NUM_HOPS_BITS = 16;

    // Delay of the current arc: from the start of the path, or from the last kelo upstream, to this node.
    MINMAX_DELAY delay = MINMAX_DELAY::zero();
    // Redtax credit handed on to the children.
    COMPACT_MINMAX_DELAY redtax_credit;
    COST congestion_cost{0};
    // Delay cost of the arcs already closed by a kelo upstream.
    COST upstream_rcv_cost{0};
    std::int32_t num_kelos : NUM_KELOS_BITS = 0;
    std::uint32_t kelo_decision : 2 = DECIDE_KELO;
    std::int32_t num_hops : NUM_HOPS_BITS = 0;
    // 0 none, 3 up, 4 down.
    std::int32_t redtax_dir : 4 = 0;
    // Fills the word before the 8-byte-aligned hold slack. A named member so that every copy writes zeros
    // there: the heap cookie hashes the payload's raw bytes.
    std::uint32_t unused = 0;
    // Estimated minimum delay of the arc through this node minus the arc's minimum budget.
    std::int64_t hold_slack = NO_HOLD_SLACK;

    bool has_kelo() const { return kelo_decision == FORCE_KELO; }
    // Sums modulo the counters' widths, read back sign-extended.
    void set_num_kelos(std::int64_t value) { num_kelos = wrap(value, NUM_KELOS_BITS); }
    void set_num_hops(std::int64_t value) { num_hops = wrap(value, NUM_HOPS_BITS); }

private:
    static std::int32_t wrap(std::int64_t value, int bits)
    {
        const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
        const std::uint64_t low = static_cast<std::uint64_t>(value) & mask;
        const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
        return static_cast<std::int32_t>(static_cast<std::int64_t>(low ^ sign) - static_cast<std::int64_t>(sign));
    }
};

static_assert(sizeof(PAYLOAD) == 72, "delay, credit, two costs, one word of counters and the hold slack");
static_assert(std::has_unique_object_representations_v<PAYLOAD>, "no padding byte left undefined");

// "[" delay ", " kelos " kelos" ", " hops " hops " ", " congestion " cost " ", " upstream " cost " "]".
void print_path_metrics(MESSAGE_STREAM& stream, const PAYLOAD& metrics);

}  // namespace TARVON
