#pragma once

namespace TARVON {

class ROUTER_SERVICES;

// Which messages and statistics each router registers beyond the general ones, and the statistics
// aggregators each attaches. The routers call these while they set up their message manager.

// Router messages (ids 21 to 31): the global router's whole vocabulary.
void register_router_messages(ROUTER_SERVICES& messages);
// Router and incremental-router messages (ids 21 to 40) and the strategy, timing and
// incremental-router statistics (ids 18 to 42): the incremental, minimum-delay and fit routers.
void register_detailed_router_ids(ROUTER_SERVICES& messages);

void add_incremental_router_aggregators(ROUTER_SERVICES& messages);
void add_mindelay_router_aggregators(ROUTER_SERVICES& messages);
void add_fit_router_aggregators(ROUTER_SERVICES& messages);
void add_global_router_aggregators(ROUTER_SERVICES& messages);

enum class ATTEMPT_STATS_ROUTER { INCREMENTAL, FIT };

// With option `tarvon_attempt_stats` on, or message TARVON_ATTEMPTS enabled: switches TARVON_ATTEMPTS on
// into a fresh file "tarvon_attempt_stats.<ir|fitrouter>.<client>.<n>.txt", n counting the routers of
// that kind in the process. Answers whether attempt statistics are on.
bool prepare_attempt_stats(ROUTER_SERVICES& messages, ATTEMPT_STATS_ROUTER router);

}  // namespace TARVON
