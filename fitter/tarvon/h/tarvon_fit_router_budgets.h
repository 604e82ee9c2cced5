#pragma once
// Where the fit router's connection budgets and criticalities come from when timing drives it: a table
// read in per logical port, or the slack allocator run on the inputs.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include "kcore/h/ktl_dense_hash.h"

class CDB_RE_ROUTING;

namespace TARVON {
class DEVICE_GRAPH;
}

namespace FIT_ROUTER {

struct FIT_ROUTER_INPUTS;

// A sink's logical port: (node id, the host's port-type symbol of its input port, bit index).
using LOGICAL_PORT_KEY = std::tuple<std::uint32_t, std::uint32_t, std::uint16_t>;

// Delay budgets in seconds and a criticality nominally in [0, 1], in their file order.
struct DB_AND_CRIT {
    float min_delay_budget = 0;
    float max_delay_budget = 0;
    float criticality = 0;

    auto tie() const { return std::tie(min_delay_budget, max_delay_budget, criticality); }
    auto tie() { return std::tie(min_delay_budget, max_delay_budget, criticality); }
};
using DB_AND_CRIT_TABLE = KTL::DENSE_HASH<LOGICAL_PORT_KEY, DB_AND_CRIT>;

// One connection's result of the slack allocation (budgets in picoseconds).
struct SLACK_RESULT {
    float criticality = 0;
    std::int32_t max_delay_budget = 0;
    std::int32_t min_delay_budget = 0;
};

// The slack allocator as the input builder runs it: once on the inputs built so far, then asked per
// logical port.
class SLACK_ALLOCATION {
public:
    virtual ~SLACK_ALLOCATION() = default;
    virtual void run(const FIT_ROUTER_INPUTS& inputs) = 0;
    virtual std::optional<SLACK_RESULT> result(const LOGICAL_PORT_KEY& port) const = 0;
};

using SLACK_ALLOCATOR_FACTORY =
    std::function<std::unique_ptr<SLACK_ALLOCATION>(const CDB_RE_ROUTING* routing, TARVON::DEVICE_GRAPH* graph)>;

}  // namespace FIT_ROUTER
