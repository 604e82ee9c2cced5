#pragma once
// Post-route ALM rotation: makes a driver's connections faster by changing where the logic around it sits
// inside its LAB, without changing any logic function. The default (full-ALM) mode explores the swaps of
// the driver's whole ALM with every other movable ALM of the LAB, predicts each with minimum-delay
// routing from the pins the swap gives, and applies only the best prediction; the other mode moves the
// driver's fragment into free sublocations, or swaps it with like atoms or whole ALMs, and keeps the first
// change the post-route timing check accepts.

#include "fitter/fenro/h/fenro_alm_contents.h"
#include "fitter/fenro/h/fenro_apply_post_route_soln.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_wns.h"
#include "fitter/tarvon/h/tarvon_iterm_info.h"
#include "kcore/h/ktl_dense_hash.h"
#include "kcore/h/ktl_dense_hash_set.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class DYGR_ROUTE_INFO;
class FENRO_TDB_API;
class PLACE_DB;
class U2B2_PORT_MAP_DB;
struct VCM_IMPLEMENT_ARGS;

// Netlist objects hashed by their id, so that the tables' storage order does not depend on addresses.
template <typename T>
struct FENRO_ID_OPS : KTL::detail::VALUE_EQUAL<T*>
{
    static std::uint32_t hash(const T* object) noexcept { return object->get_id(); }
};

// Whether an atom may move, per atom id; shared by the rotations one generator makes.
struct FENRO_CHECK_MOVE_ENTRY
{
    bool ok = false;
    int tries = 0;
};
using FENRO_CHECK_MOVE_CACHE = std::unordered_map<std::uint32_t, FENRO_CHECK_MOVE_ENTRY>;

class FENRO_PR_ALM_ROT_SOLN : public FENRO_APPLY_POST_ROUTE_SOLN
{
public:
    using ALM_FRAGMENT = FENRO_ALM_FRAGMENT;
    using ALM_CONTENTS = FENRO_ALM_CONTENTS;

    // One explored full-ALM swap: its prediction, and what the apply pass compares against.
    struct SWAP_INFO
    {
        std::int32_t success = 1;
        std::int32_t base_wns_cost = 0;
        std::int32_t new_wns_cost = -1;
        std::int32_t base_local_margin = -1;
        std::int32_t new_local_margin = -1;
        std::int32_t fom_proxy = -1;
        std::int32_t min_original_margin = -1;
    };
    // One connection a swap reroutes, with the device gids of its ends and what is known of its timing.
    struct REROUTE_INFO
    {
        CDB_ATOM_ITERM* iterm = nullptr;
        CDB_ATOM_OTERM* source = nullptr;
        std::uint32_t source_gid = NO_GID;
        std::uint32_t sink_gid = NO_GID;
        std::int32_t max_delay = -1;
        std::int32_t min_delay = -1;
        std::int32_t margin = -1;
    };
    // Another ALM of the LAB that may take the current ALM's place; a large key marks a non-critical one.
    struct SWAP_CANDIDATE
    {
        ALM_CONTENTS contents;
        std::int32_t key;
    };
    struct MOVE_RESULT
    {
        bool success;
        int remaining_attempts;
    };
    using ITERM_SET = KTL::DENSE_HASH_SET<const CDB_ATOM_ITERM*, FENRO_ID_OPS<const CDB_ATOM_ITERM>>;
    using REROUTE_TABLE = KTL::DENSE_HASH<const CDB_ATOM_ITERM*, REROUTE_INFO, FENRO_ID_OPS<const CDB_ATOM_ITERM>>;
    using NEW_SINK_GIDS = KTL::DENSE_HASH<const CDB_ATOM_ITERM*, std::uint32_t, FENRO_ID_OPS<const CDB_ATOM_ITERM>>;
    using NEW_SOURCE_GIDS = KTL::DENSE_HASH<const CDB_ATOM_OTERM*, std::uint32_t, FENRO_ID_OPS<const CDB_ATOM_OTERM>>;

    static constexpr std::uint32_t NO_GID = 0xFFFFFFFFu;
    static constexpr int ALMS_PER_LAB = 10;
    static constexpr int SUBLOCATIONS_PER_ALM = 6;
    // Figures of merit and margins are capped here: a connection with more margin does not count.
    static constexpr std::int32_t MARGIN_CAP = 1000;

    // Reads the settings; internal error without a placement database, device, port-map database or
    // routing info.
    FENRO_PR_ALM_ROT_SOLN(const FENRO_WNS_MAP* wns_map, FENRO_CHECK_MOVE_CACHE* check_move_cache, int msg_level);

    const char* name() const override { return "Post-Route ALM Rotation"; }
    std::int32_t type_id() const override { return FENRO_SOLN_PR_ALM_ROT; }
    // One rotation attempt for the solution's atom; true when a change was kept.
    bool implement() override;

    // The router's rip-up callback: budgets and criticality 0.6 for every torn-up connection.
    bool get_dbs_and_crits_callback_from_tarvon(std::vector<TARVON::TARVON_ITERM_INFO>& infos);

    // ---- move checks and budgets ----
    // True when the atom may be moved; with `use_cache` (and the cache enabled) answered from the cache.
    bool check_move_ok_and_update_cache(const CDB_ATOM_NODE* atom, bool use_cache);
    // Budgets of every connection the fragment's move can change, into the request.
    void compute_delay_budgets(VCM_IMPLEMENT_ARGS& request, const ALM_FRAGMENT& fragment);

    // ---- moves and swaps in the LAB (outside full-ALM mode) ----
    MOVE_RESULT implement_move_to_empty_slots(const ALM_FRAGMENT& fragment);
    bool implement_swap_to_locations(const ALM_FRAGMENT& fragment, int attempts);

    // ---- full-ALM swap ----
    bool implement_swap_full_alm(const ALM_FRAGMENT& fragment, int attempts);
    void dump_iterms(const char* id, const ALM_CONTENTS& contents) const;

    // ---- pin translation and rerouted connections ----
    void explore_alm_swap(const ALM_CONTENTS& current, const ALM_CONTENTS& other);
    void swap_alm_connections(const ALM_CONTENTS& a, const ALM_CONTENTS& b, int pos_a, int pos_b);
    bool find_new_locs(const ALM_CONTENTS& contents, int old_pos, int new_pos, NEW_SINK_GIDS& sinks,
                       NEW_SOURCE_GIDS& sources) const;
    bool find_conns_to_reroute(const ALM_CONTENTS& contents, const NEW_SINK_GIDS& sinks,
                               const NEW_SOURCE_GIDS& sources);
    bool add_iterm_to_rerouted_conns(CDB_ATOM_ITERM* iterm, const NEW_SINK_GIDS& sinks, const NEW_SOURCE_GIDS& sources);
    // The same LAB pin at ALM position `new_pos`; -1 for an index that is not an ALM pin.
    int translate_index(int index, int new_pos) const;
    std::uint32_t map_iterm(const CDB_ATOM_ITERM* iterm) const;
    std::uint32_t map_oterm(const CDB_ATOM_OTERM* oterm) const;

    // ---- figures of merit ----
    void find_margins(REROUTE_TABLE& table);
    void find_routed_delays(REROUTE_TABLE& table);
    std::pair<std::int32_t, std::int32_t> get_delay(CDB_ATOM_ITERM* iterm) const;
    void find_min_delays(REROUTE_TABLE& table, int margin_threshold);
    std::int32_t compute_simple_fom(const char* id, SWAP_INFO& swap);
    std::int32_t compute_fom();
    bool compare_local_margins(const SWAP_INFO& swap);

    // ---- swap choice ----
    int choose_best_swap() const;
    int choose_best_swap_fom_proxy() const;

    // The process-wide counters of implement.
    static int since_last_accepted_itr;
    static int s_swap_id;

    int m_fanout_limit;
    int m_attempts;
    bool m_allow_kelo_on_input;
    bool m_allow_kelo_on_output;
    bool m_skip_amm_check;
    bool m_full_alm_mode;
    bool m_debug_check_move;
    bool m_debug_implement;
    bool m_disable_incr_skew;
    bool m_disable_check_move_cache;
    bool m_use_fom_proxy;
    bool m_use_fom_proxy_with_routed_delay;
    int m_msg_level;
    PLACE_DB* m_place_db;
    const FENRO_WNS_MAP* m_wns_map;
    FENRO_CHECK_MOVE_CACHE* m_check_move_cache;
    bool m_exploring = false;
    int m_best_swap_index = -1;
    ITERM_SET m_rerouted_conns;
    std::vector<SWAP_INFO> m_swaps;
    REROUTE_TABLE m_orig_info;
    REROUTE_TABLE m_new_info;
    const U2B2_PORT_MAP_DB* m_portmap_db;
    const DYGR_ROUTE_INFO* m_route_info;
    int m_base_wns_cost = 0;
    int m_margin_threshold;

private:
    // The design's timing facade.
    static FENRO_TDB_API& tdb();
    // A debug line at the solution's level.
    template <class... ARGS>
    void debug(const char* format, const ARGS&... args) const
    {
        if (fenro_msg_debug_enabled(m_msg_level))
            fenro_msg_debug(m_msg_level, "%s", FENRO::safe_sprintf(format, args...).c_str());
    }
    // The atom's routed fanout, counted over all its outputs, stays within the fanout limit.
    bool routed_fanout_within_limit(const CDB_ATOM_NODE* atom) const;
    // The real sinks behind the terminal through kelo registers in routing (none above the fanout limit).
    void add_real_sinks_to_rerouted_conns(const CDB_ATOM_ITERM* iterm);
    // Places the ALM's registers, LUTs and kelo registers into the ALM whose reference entry is `target`
    // (LAB at x, y), each keeping its place relative to the ALM. The two formats are the debug lines of a
    // register and of a LUT (ale_subloc, sublocation, ALM position).
    void place_into(const ALM_CONTENTS& moving, const FENRO_ALM_ATOM_ENTRY& target, int x, int y, const char* ff_line,
                    const char* lut_line) const;
    // Unplaces every register, LUT and kelo register of the ALM.
    static void unplace(const ALM_CONTENTS& contents);
    // The candidate ALMs of the LAB at (x, y) other than `current`, all of whose atoms may move, least
    // critical first.
    std::vector<SWAP_CANDIDATE> collect_swap_candidates(const ALM_CONTENTS& current, int x, int y,
                                                        const FENRO_WNS_MAP& wns_map);
    // A failed try counts against the attempts unless the connection manager refused it for ALM or LAB
    // legality.
    bool try_counts() const;
    // The apply pass's commit of the swap just placed, judged against the WNS cost before the rotation and,
    // at an equal cost, the chosen record's local margin.
    bool commit_chosen_swap(const VCM_IMPLEMENT_ARGS& request, const SWAP_INFO& chosen);
    // The swap key of an atom: the smaller of its minimum margin and its worst fanin hold slack.
    std::int32_t atom_swap_key(const CDB_ATOM_NODE* atom, const FENRO_WNS_MAP& wns_map) const;
    // The routing-element index of a gid when it is a LAB pin, else -1 (x, y of the pin into the pair).
    int lab_pin_index(std::uint32_t gid, int* x, int* y) const;
};
