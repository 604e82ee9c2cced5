#pragma once
// The host's virtual connection manager: edits netlist and placement together after routing, logs each
// edit so that a checkpoint (the log's length) can be restored, and makes pending edits take effect with
// implement. Deleted atoms stay in the netlist as disconnected tombstones until the log is cleared, so
// that pointers held by callers stay valid across a restore.
//
// Stand-in choices: implement checks the pending edits first (see VCM_STATUS for what each check
// answers); any status can be forced for the next implement. It then rips up the routing of every
// affected connection (the edited loads, and the inputs and loads of moved atoms), reroutes those that
// have a driver with the project's incremental router, commits the routes into the routing records
// (logged, so a restore takes them back), places moved kelo registers in the kelo manager and brings the
// timing delays in step; no route is status 5 with the routing records as before. The port map follows
// placement unless move_port_map_and_routing hands a driver's block ports to another driver.

#include "fitter/tarvon/h/tarvon_delay_budget.h"
#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "fitter/tarvon/h/tarvon_ir_result.h"
#include "host/netlist/h/amm_atom_mod_utility.h"
#include "host/netlist/h/cdb_atom_types.h"
#include "host/netlist/h/cdb_netlist_key_ops.h"
#include "host/place/h/lab_sublocation_info.h"
#include "host/vcm/h/vcm_kelo_connections.h"
#include "host/vcm/h/vcm_legality.h"
#include "kcore/h/ktl_dense_hash.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_LOGICAL_PORT;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;
class DYGR_PLACE_BLOCK;
class DYGR_PLACE_INFO;
class DYGR_ROUTE_GRAPH;
class FITCC_ENV;
class TDB_NETLIST;

enum VCM_STATE : int
{
    VCM_STATE_POST_ROUTE = 3,
};

enum VCM_IMPLEMENT_STA_MODE : int
{
    VCM_IMPLEMENT_STA_NONE = 0,
};

// Status byte of an implement; only VCM_STATUS_SUCCESS is success. The stand-in's checks, in the order
// implement runs them (the first failure answers):
enum VCM_STATUS : std::uint8_t
{
    // a moved kelo register would overuse its clock at its site
    VCM_STATUS_KELO_CLOCK_OVERUSE = 0,
    // a moved atom on a gid that names no location, or on a site of another kind or already taken
    VCM_STATUS_ILLEGAL_LOCATION = 1,
    // an ALM holding a moved atom: a register fed by the other half's LUT, or two atoms whose loads outside
    // the ALM need the one LAB output they share
    VCM_STATUS_ALM_ILLEGAL = 2,
    // a LAB holding a moved register: more than 2 clocks, clock enables or synchronous clears, or more than
    // 1 asynchronous clear
    VCM_STATUS_LAB_ILLEGAL = 3,
    VCM_STATUS_NO_ROUTE = 5,
    // a moved kelo register whose clock is not driven by a clock buffer
    VCM_STATUS_NON_GLOBAL_KELO_CLOCK = 6,
    // a moved kelo register on a site its kelo manager refuses
    VCM_STATUS_KELO_PLACEMENT_FAILED = 8,
    VCM_STATUS_TIMING_DONT_TOUCH_ROUTING = 10,
    // an affected connection with an unplaced end
    VCM_STATUS_INCOMPLETE_PLACEMENT = 12,
    VCM_STATUS_SUCCESS = 13,
    // a moved kelo register whose clock conflicts with the clock already at its site
    VCM_STATUS_CLOCK_ILLEGAL = 16,
    // a moved atom that is neither a register nor a LUT
    VCM_STATUS_UNSUPPORTED_NODE = 17,
    // a moved register or LUT on a placement block outside every LAB
    VCM_STATUS_NON_LAB_LOCATION = 18,
    // an affected connection driven by a deleted atom
    VCM_STATUS_ILLEGAL_OPERATION = 22,
};

// One connection: driver or constant, load, inversion and the routing kind (0, or 2 for a global).
class VCM_CONNECTION
{
public:
    VCM_CONNECTION() = default;
    explicit VCM_CONNECTION(CDB_ATOM_ITERM* iterm);

    CDB_ATOM_ITERM* get_iterm() const { return m_iterm; }
    CDB_ATOM_OTERM* get_oterm() const { return m_oterm; }
    void set_dest(CDB_ATOM_ITERM* iterm) { m_iterm = iterm; }
    void set_source(CDB_ATOM_OTERM* oterm) { m_oterm = oterm; }
    bool is_inverted() const { return m_inverted; }
    void set_inverted(bool inverted) { m_inverted = inverted; }
    int get_routing() const { return m_routing; }
    void set_routing(int routing) { m_routing = routing; }
    enum class CONSTANT : std::uint8_t
    {
        NONE,
        GND,
        VCC
    };
    CONSTANT get_constant() const { return m_constant; }
    void set_constant(CONSTANT constant) { m_constant = constant; }

private:
    CONSTANT m_constant = CONSTANT::NONE;
    CDB_ATOM_OTERM* m_oterm = nullptr;
    CDB_ATOM_ITERM* m_iterm = nullptr;
    bool m_inverted = false;
    int m_routing = 0;
};

// Delay budgets per sink, one per arc from the driver to the sink (the optimiser's budget table).
using VCM_BUDGET_TABLE = KTL::DENSE_HASH<const CDB_ATOM_ITERM*, std::vector<TARVON::DELAY_BUDGET>>;

// Delay budgets for the connections an implement reroutes, and the router's autonomous rip-up: with
// `auto_ripup` on the router may tear up other connections and hands them to `ripup_callback` to fill
// their budgets and criticalities.
struct VCM_IMPLEMENT_ARGS
{
    bool auto_ripup = false;
    TARVON::IR_PARAMS::RIPUP_CANDIDATES_CALLBACK ripup_callback;
    VCM_BUDGET_TABLE budgets;
};

// A free placement site found for an atom; smaller preference first.
struct VCM_FOUND_GID
{
    int gid = -1;
    int preference = 0;
    int unused = 0;
};
static_assert(sizeof(VCM_FOUND_GID) == 12);

struct VCM_RESULT
{
    std::uint8_t status = VCM_STATUS_SUCCESS;
    std::uint8_t second_status = 0;
    std::optional<TARVON::IR_RESULT> ir_result;
    std::vector<std::uint32_t> deleted_atom_ids;
    std::vector<std::uint32_t> created_atom_ids;

    bool success() const { return status == VCM_STATUS_SUCCESS; }
};

struct VCM_RESTORE_RESULT
{
    bool success = true;
    // The atoms created since the checkpoint, which the restore took out of the netlist (their timing cells
    // first), so that callers drop what they hold of them.
    std::vector<std::uint32_t> removed_atom_ids;
};

// LAB kelo site (ALM index, half, kelo type) -> z of the site in its tile.
using VCM_LAB_KELO_Z_MAP = KTL::DENSE_HASH<std::tuple<int, LAB::ALE_HALF, LAB::LAB_LOCATION_TYPE>, int>;

// Sink terminal -> one delay range per hop of its connection, from the driver to the sink.
using VCM_DELAY_TABLE = KTL::DENSE_HASH<const CDB_ATOM_ITERM*, std::vector<TARVON::DELAY_BUDGET>>;

class VCM
{
public:
    using ROUTER_OPTIONS = std::vector<std::pair<std::string, std::string>>;

    VCM(VCM_STATE state, bool post_route, FITCC_ENV* env, std::string client, ROUTER_OPTIONS router_options);
    VCM(const VCM&) = delete;
    VCM& operator=(const VCM&) = delete;

    void set_implement_sta_option(VCM_IMPLEMENT_STA_MODE mode) { m_sta_mode = mode; }
    VCM_IMPLEMENT_STA_MODE get_implement_sta_option() const { return m_sta_mode; }
    const std::string& get_client() const { return m_client; }
    const ROUTER_OPTIONS& get_router_options() const { return m_router_options; }

    const std::map<int, LAB::LAB_SUBLOCATION_INFO>& get_lab_sublocation_info() const { return m_lab_sublocations; }
    const VCM_CLOCK_SKEW_LEGALITY& get_clock_skew_legality() const { return m_clock_skew_legality; }
    VCM_KELO_LEGALITY& get_kelo_legality() { return m_kelo_legality; }
    // Every LAB kelo site of a LAB tile; a missing key is an error ("Key not found" from at()).
    const VCM_LAB_KELO_Z_MAP& get_lab_subloc_to_lab_kelo_z() const { return m_lab_kelo_z; }
    // Rerouting with budgets (post-route solutions switch it on around their reroute trials).
    bool get_reroute_mode() const { return m_reroute_mode; }
    void set_reroute_mode(bool on) { m_reroute_mode = on; }
    // The router of the last implement, or one built on the current routing; null without routing.
    TARVON::INCREMENTAL_ROUTER* get_incr_router();

    // ---- edits (logged; take effect for timing at implement) ----
    // A new unplaced atom with an output of `out_port_type`; null when the name is taken. The template
    // lends its estimated placement.
    CDB_ATOM_NODE* create_atom(CDB_ATOM_BASIC_TYPE kind, int out_port_type, const CDB_ATOM_NODE* template_atom,
                               const std::string& name, int phys_impl);
    // An unplaced copy fed like the atom (its outputs drive nothing), named `name` or after the atom; null
    // when the name is taken.
    CDB_ATOM_NODE* duplicate_atom(const CDB_ATOM_NODE* atom, const char* name, int phys_impl);
    // The routing of driver `old_src` becomes `new_src`'s. The stand-in's port map follows placement, so
    // only the routing records move.
    void move_port_map_and_routing(CDB_ATOM_OTERM* old_src, CDB_ATOM_OTERM* new_src);
    // Marks the connection into `iterm` for rerouting at the next implement.
    void reroute(CDB_ATOM_ITERM* iterm, bool, bool);
    // Puts a clock input, with the inputs sharing its row clock, on another row clock; answers the moved
    // inputs, the given one first.
    std::vector<CDB_ATOM_ITERM*> move_iterm_to_rowclock(CDB_ATOM_ITERM* iterm, int rowclock_gid);
    void assign_rowclock_to_delay(int rowclock_gid, int delay_index);
    VCM_CONNECTION disconnect(CDB_ATOM_ITERM* iterm, bool routing_move);
    void connect(const VCM_CONNECTION& connection);
    // Ties the input named by `port` to VCC (high) or GND, driver removed; false (nothing changed) when
    // the port names no input terminal.
    bool connect_to_constant(const CDB_ATOM_LOGICAL_PORT& port, bool high);
    // False (nothing changed) for a gid that names no placement location; -1 unplaces the atom (an atom
    // still unplaced at implement is incomplete placement).
    bool set_location(CDB_ATOM_NODE* atom, int gid);
    void set_lutmask(CDB_ATOM_NODE* atom, std::uint64_t mask);
    void set_atom_parameter(CDB_ATOM_NODE* atom, int param, long long value);
    void set_powers_up(CDB_ATOM_NODE* atom, bool high);
    // The atom becomes a disconnected tombstone; it leaves the netlist when the log is cleared.
    void delete_atom(CDB_ATOM_NODE* atom);
    bool is_tombstone(const CDB_ATOM_NODE* atom) const { return m_tombstones.contains(atom); }
    // Records a kelo register the optimiser is placing at `gid` with the kelo manager before the implement; the
    // implement counts the record as that register's (not as a second register at the site) and records it once.
    void place_kelo_register(int gid, const CDB_ATOM_OTERM* clock, bool inverted);

    // ---- queries ----
    // The timing analysis cannot follow a change of the atom incrementally (its placement and routing
    // must stay); the timing netlist is not read by the stand-in.
    static bool has_timing_dont_touch(const CDB_ATOM_NODE* atom, const TDB_NETLIST* timing);
    // A free site of tile (x, y) that can hold the atom, -1 when none.
    int find_location_at_xy(const CDB_ATOM_NODE* atom, std::pair<int, int> xy) const;
    // Whether the atom's ALM and LAB stay legal with the atom on its site as it is now (the implement's checks
    // of a moved atom: the ALM's halves, the LAB output it leaves by, the LAB's control signals).
    bool site_is_legal(const CDB_ATOM_NODE& atom) const;
    // Every free site of tile (x, y) that can hold the atom, in z order (the preference).
    std::vector<VCM_FOUND_GID> find_all_locations_at_xy(const CDB_ATOM_NODE* atom, std::pair<int, int> xy) const;
    // The {fastest, slowest} routed delay (ps) of each hop of the connection into `iterm` (a hop ends at each
    // pipeline register on the way), stored under `iterm`; nothing when a hop is unrouted.
    void get_current_delays_for_connection(const CDB_ATOM_ITERM* iterm, VCM_DELAY_TABLE& table,
                                           const void* unused) const;

    // ---- checkpoints ----
    std::uint64_t get_checkpoint_id() const { return m_log.size(); }
    // Undoes the edits above `id`, newest first; an id above the current one fails and changes nothing.
    VCM_RESTORE_RESULT restore_checkpoint(std::uint64_t id);
    // Forgets the log and removes the tombstones from the netlist.
    void clear_checkpoint_data();

    // Checks and applies the pending edits; on failure nothing is committed and the edits stay pending.
    VCM_RESULT implement(const VCM_IMPLEMENT_ARGS* args);
    bool has_pending_edits() const { return !m_affected_iterms.empty() || !m_moved_atoms.empty(); }
    // The status the next implement answers, whatever its checks find.
    void inject_next_status(std::uint8_t status) { m_injected_status = status; }
    int implement_count() const { return m_implement_count; }

private:
    void log(std::function<void()> undo);
    static const DYGR_PLACE_INFO* place_info();
    // Whether a placement site can hold the atom: registers take register sites (LAB kelo sites when
    // implemented as a kelo register), LUTs take LUT cells.
    static bool site_fits(const DYGR_PLACE_BLOCK& block, const CDB_ATOM_NODE& atom);
    // The first failed check of the pending edits (VCM_STATUS order), success when none fails.
    std::uint8_t check_pending_edits() const;
    std::uint8_t check_moved_atom(const CDB_ATOM_NODE& atom, const std::map<int, int>& atoms_at) const;
    // The ALM and LAB rules of the atom's site among `atoms` (the live atoms by gid).
    std::uint8_t check_site_rules(const CDB_ATOM_NODE& atom, const std::map<int, CDB_ATOM_NODE*>& atoms) const;
    // Places the moved kelo registers in the kelo manager at their new sites (logged).
    void place_moved_kelo_registers();
    // Reroutes the affected connections (a connection through kelo registers in the routing runs from the output in
    // front of them, and the router chooses their sites); false (routing records unchanged) when one finds no route.
    bool reroute_affected(const VCM_IMPLEMENT_ARGS* args, VCM_RESULT& result);
    // Gives the kelo registers of the routed connections the sites the router chose (logged); false when one got
    // none.
    bool take_kelo_sites(const TARVON::IR_RESULT& routed, const std::vector<REROUTE_CONNECTION>& connections);
    void move_kelo_register_to(CDB_ATOM_NODE* reg, int gid);
    // Gives the connection's load exactly the described driver (or none), inversion and routing kind.
    void apply(const VCM_CONNECTION& connection);
    // Brings the placement database in step with the atoms' locations (it indexes atom pointers, so it
    // must forget atoms a restore or a clean-up removed).
    static void refresh_place_db();
    // A location change reaches the placement database at once, as later edits of the same change look
    // atoms up by location before the implement.
    static void move_in_place_db(CDB_ATOM_NODE* atom, int gid);
    // A new atom is taken out of the netlist again by a restore.
    void log_creation(CDB_ATOM_NODE* atom);
    void remove_created_atom(CDB_ATOM_NODE* atom);
    // Logs the routing records as they are, to be put back by a restore.
    void log_routing();
    // Brings the timing graph in step with the pending edits: cells for the atoms created since the last
    // implement, the interconnect into every edited load.
    void retime_edits();

    CDB_ATOM_NETLIST* m_netlist;
    // Creates and copies atoms the way the optimiser's direct edits do.
    AMM_ATOM_MOD_UTILITY m_editor;
    CDB_RE_ROUTING* m_routing;
    const DYGR_ROUTE_GRAPH* m_route_graph;
    std::string m_client;
    ROUTER_OPTIONS m_router_options;
    VCM_IMPLEMENT_STA_MODE m_sta_mode = VCM_IMPLEMENT_STA_NONE;
    std::vector<std::function<void()>> m_log;
    // Walked in id order, so that what implement and clearing do with them is the same in every run.
    std::set<const CDB_ATOM_NODE*, CDB_ID_LESS> m_tombstones;
    std::set<CDB_ATOM_ITERM*, CDB_ID_LESS> m_affected_iterms;
    // Moved atoms with their location at the last implement.
    std::map<CDB_ATOM_NODE*, int, CDB_ID_LESS> m_moved_atoms;
    std::map<int, LAB::LAB_SUBLOCATION_INFO> m_lab_sublocations;
    VCM_LAB_KELO_Z_MAP m_lab_kelo_z;
    std::unique_ptr<TARVON::INCREMENTAL_ROUTER> m_router;
    bool m_reroute_mode = false;
    VCM_CLOCK_SKEW_LEGALITY m_clock_skew_legality;
    VCM_KELO_LEGALITY m_kelo_legality;
    std::optional<std::uint8_t> m_injected_status;
    // Kelo manager records (gid, clock, inversion) of placements pending until the next implement.
    std::set<std::tuple<int, const CDB_ATOM_OTERM*, bool>> m_pending_kelo_records;
    // The created atoms the running restore has removed.
    std::vector<std::uint32_t> m_removed_by_restore;
    // Atoms created since the last implement: the timing graph has no cell for them yet.
    std::vector<const CDB_ATOM_NODE*> m_untimed_atoms;
    // Set while a restore runs the undo log: undone connections reach the timing graph at once.
    bool m_restoring = false;
    int m_implement_count = 0;
};
