/*
 * Owns the state of a retiming session: wrappers for registers and pins, the cached LAB screening
 * and the global settings that retiming needs. The constructor switches those settings and
 * installs the kelo utility if none exists; prepare() then opens the netlist for editing, and
 * finish() drops the live wrappers and pins and closes it. Register wrappers are keyed by atom id
 * and move between a live and a deleted map, so an id that returns gets its old wrapper back. The
 * changed-atom records are reset separately from both steps.
 */
#include "fitter/fenro/h/fenro_irtm_manager.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_irtm_keys.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_post_route_edit.h"
#include "fitter/fenro/h/fenro_tdb_api.h"

#include "host/core/h/fio.h"
#include "host/fitcc/h/fitcc_atom_mod_drc.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cut_atom_dumper.h"
#include "host/place/h/place_db.h"
#include "host/timing/h/sta.h"

namespace
{
// Every rule-checker flag except the special one is tolerated when screening a LAB.
constexpr std::uint64_t SCREEN_TOLERATED_FLAGS = ~(std::uint64_t{1} << AMM_FLAG_BIT_SPECIAL);

// The netlist dumps of every manager of the process, numbered on.
int g_netlist_dumps = 0;

// Packs x into the upper half and y into the lower, so (3, 5) becomes 3 * 2^32 + 5 = 12884901893.
// Going through the 32-bit unsigned type stops a negative y from sign-extending over x.
std::uint64_t lab_key(int x, int y)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) | static_cast<std::uint32_t>(y);
}
} // namespace

// The power-up callbacks ask irtm_util() at each call instead of capturing the pointer, because
// the utility may be installed only later in this constructor.
IRTM_MANAGER::IRTM_MANAGER(const FENRO_DESIGN& design)
    : m_design(design), m_dump(FENRO_KEYS::KELO_DUMP.read()), m_hold_costing(FENRO_KEYS::KELO_HOLD_COSTING.read()),
      m_dump_verilog(FENRO_KEYS::IRTM_DUMP_VERILOG.read()), m_debug_atom_id(FENRO_KEYS::KELO_DEBUG_ATOM_ID.read()),
      m_queue([this](CDB_ATOM_NODE* atom) { return get_or_create_ff(atom); }),
      m_power_up({[](const CDB_ATOM_NODE* atom) { return irtm_util()->is_retimeable_lut(atom); },
                  [](const CDB_ATOM_NODE* atom) { return irtm_util()->is_retimeable_arith(atom); },
                  [](int gid) { return irtm_util()->is_kelo_gid(gid); }})
{
    // Anything other than BACKWARD is treated as a forward move.
    m_register_move = [this](IRTM_FF& ff, IRTM_MOVE_KIND direction, IRTM_MOVE& move) {
        return direction == IRTM_MOVE_KIND::BACKWARD ? retime_backward(ff, move) : retime_forward(ff, move);
    };
    // Retiming moves keep the routing of what they disconnect only as far as the router decides.
    if (FENRO_AMU* amu = FENRO_AMU::Get())
    {
        // Saved so that the destructor can restore it, as the option belongs to the shared AMU and
        // outlives this manager.
        m_saved_disconnect_option = amu->vcm_disconnect_option();
        amu->set_vcm_disconnect_option(false);
    }
    if (FITCC_ENV* env = FITCC_ENV::get_env())
        env->set_tdc_tainting_enabled(false);
    // A utility installed earlier is used as it is. m_util stays null in that case, which tells
    // the destructor not to remove it.
    if (irtm_util() == nullptr)
    {
        m_util = std::make_unique<IRTM_KELO_UTIL>(design);
        set_irtm_util(m_util.get());
    }
    dump_netlist(false);
}

IRTM_MANAGER::~IRTM_MANAGER()
{
    // The utility prints its statistics as it goes.
    if (m_util != nullptr)
    {
        // The shared pointer is cleared before the utility is destroyed, so that it does not
        // dangle.
        set_irtm_util(nullptr);
        m_util.reset();
    }
    if (FENRO_AMU* amu = FENRO_AMU::Get())
        amu->set_vcm_disconnect_option(m_saved_disconnect_option);
}

// Each LAB is scanned once and the answer is kept, so atoms placed there after the first query do
// not change it.
bool IRTM_MANAGER::lab_has_timing_dont_touch(int x, int y)
{
    // The entry starts as false and is only raised when a protected atom is found, which also
    // gives an empty LAB its answer.
    const auto [entry, inserted] = m_lab_timing_dont_touch.try_emplace(lab_key(x, y), false);
    if (!inserted)
        return entry->second;
    FENRO_DONT_TOUCH_QUERY query;
    query.op = AMM_OP_POST_ROUTE_RETIME;
    query.strict_timing = true;
    query.ignored_amm_flags = &SCREEN_TOLERATED_FLAGS;
    for (const CDB_ATOM_NODE* atom : PLACE_DB::get()->get_atoms_at(x, y, PLACE_DB_ALL_ATOMS))
    {
        if (!m_design.is_dont_touch(atom, query, nullptr, nullptr))
            continue;
        entry->second = true;
        fenro_debug_printf("    LAB(%d, %d): contains TIMING_DONT_TOUCH atom %s -- %s", x, y,
                           m_design.get_location_name(atom->get_location_index()), get_atom_hpath(atom));
        // One protected atom settles the LAB, so the remaining atoms are not queried.
        break;
    }
    return entry->second;
}

// Must run before moves are tried; finish() is its counterpart and ends the edit mode opened here.
void IRTM_MANAGER::prepare()
{
    fenro_set_post_route_edit(true);
    FENRO_TDB_API& tdb = *m_design.get_tdb();
    // Tracking that is already on is left alone, rather than being switched on again.
    if (!tdb.track_changed_flops())
        tdb.set_changed_flop_tracking(true, true);
    irtm_util()->load_corners();
    clear_routed_trees();
    irtm_util()->init_netlist(*m_design.get_atom_netlist());
}

// Only live wrappers are released; deleted ones stay in their map. Pins go before the dump, and
// edit mode is closed last.
void IRTM_MANAGER::finish(bool /*changed*/)
{
    // Erasing a register moves its wrapper out of the live map, so a deleted one found here means
    // the two maps are out of step.
    for (const auto& [id, ff] : m_live_ffs)
        if (ff->is_deleted())
            FENRO_INTERNAL_ERROR("!ff->is_deleted()");
    m_live_ffs.clear();
    delete_pins();
    dump_netlist(false);
    fenro_set_post_route_edit(false);
}

void IRTM_MANAGER::dump_netlist(bool force) const
{
    if (!m_dump && !force)
        return;
    // The number advances only when a dump is written: if the counter stands at 7, the file is
    // fenro_kelo_rtm_007.atom and the next is 008.
    const std::string name = FENRO::safe_sprintf("fenro_kelo_rtm_%03d.atom", g_netlist_dumps++);
    fenro_debug_printf("Dumping atom netlist to %s", name);
    CUT_ATOM_DUMPER(m_design.get_chip_db_entry())
        .dump_atom_netlist(FIO_PATH(name), m_design.get_atom_netlist(), true, true);
}

// Prints success counts before releasing the pins: five WIRELUT requests of which two failed
// appear as wl = 3/5.
void IRTM_MANAGER::delete_pins()
{
    if (m_pins.empty())
        return;
    int wirelut = 0;
    int wirelut_failed = 0;
    int reroute = 0;
    int reroute_failed = 0;
    for (const auto& [port, pin] : m_pins)
    {
        const IRTM_MOVE_KIND kind = pin->requested_kind();
        // Each remaining pin must have asked for one of these two kinds, since the tallies below
        // treat whatever is not WIRELUT as REROUTE.
        if (kind != IRTM_MOVE_KIND::WIRELUT && kind != IRTM_MOVE_KIND::REROUTE)
            FENRO_INTERNAL_ERROR("0");
        const bool failed = (pin->failed_kinds() & irtm_kind_bit(kind)) != 0;
        (kind == IRTM_MOVE_KIND::WIRELUT ? wirelut : reroute) += 1;
        (kind == IRTM_MOVE_KIND::WIRELUT ? wirelut_failed : reroute_failed) += failed ? 1 : 0;
    }
    fenro_debug_printf("Deleted Ipins %zu , wl = %d/%d rr = %d/%d", m_pins.size(), wirelut - wirelut_failed, wirelut,
                       reroute - reroute_failed, reroute);
    m_pins.clear();
}

// The manager's list, the timing analyser's and the timing database's are cleared together, so
// that all three count changes from the same point.
void IRTM_MANAGER::reset_changed_atoms()
{
    m_changed_atoms.clear();
    sta_incr_reset_changed_flops();
    m_design.get_tdb()->reset_changed_flop_window();
}

int IRTM_MANAGER::get_wns_cost()
{
    return FENRO_TDB_API::get_wns_cost(FENRO_DESIGN::Get()->get_tdb()->get_wns_map());
}

// ---- the object registry ----

IRTM_FF* IRTM_MANAGER::get_or_create_ff(CDB_ATOM_NODE* atom)
{
    // Unplaced registers get no wrapper, so callers must expect null.
    if (atom == nullptr || !atom->is_ff() || atom->get_location_index() == -1)
        return nullptr;
    if (const auto live = m_live_ffs.find(atom->get_id()); live != m_live_ffs.end())
    {
        // Ids identify wrappers, so the same id with a different atom pointer means the wrapper is
        // stale.
        if (live->second->get_atom() != atom)
            FENRO_INTERNAL_ERROR("0");
        return live->second.get();
    }
    std::unique_ptr<IRTM_FF> ff;
    if (const auto deleted = m_deleted_ffs.find(atom->get_id()); deleted != m_deleted_ffs.end())
    {
        if (!deleted->second->is_deleted())
            FENRO_INTERNAL_ERROR("irtm_ff->is_deleted()");
        // Ownership is taken before the map entry is erased; the reverse order would destroy the
        // wrapper.
        ff = std::move(deleted->second);
        m_deleted_ffs.erase(deleted);
        ff->revive(atom);
    }
    else
        ff = std::make_unique<IRTM_FF>(atom);
    // New and revived wrappers both need slacks here; a wrapper that was already live is returned
    // above without a refresh.
    ff->update_slacks(false);
    return m_live_ffs.try_emplace(atom->get_id(), std::move(ff)).first->second.get();
}

// Returns how many wrappers were erased, 0 or 1; an unknown id is not an error. The wrapper is
// kept for get_or_create_ff to revive, so pointers to it remain valid.
int IRTM_MANAGER::erase_ff(std::uint32_t atom_id)
{
    const auto live = m_live_ffs.find(atom_id);
    if (live == m_live_ffs.end())
        return 0;
    std::unique_ptr<IRTM_FF> ff = std::move(live->second);
    m_live_ffs.erase(live);
    ff->mark_deleted();
    if (!m_deleted_ffs.try_emplace(atom_id, std::move(ff)).second)
        FENRO_INTERNAL_ERROR("iter2.second");
    return 1;
}

// A pure lookup: it neither creates a wrapper nor revives a deleted one.
IRTM_FF* IRTM_MANAGER::find_ff(const CDB_ATOM_NODE* atom) const
{
    if (atom == nullptr)
        return nullptr;
    const auto live = m_live_ffs.find(atom->get_id());
    if (live == m_live_ffs.end())
        return nullptr;
    if (live->second->get_atom() != atom)
        FENRO_INTERNAL_ERROR("result->get_atom() == atom");
    return live->second.get();
}

IRTM_PIN* IRTM_MANAGER::get_or_create_pin(const CDB_ATOM_LOGICAL_PORT& port)
{
    // A port can outlive its atom, so the id is checked against the netlist before a pin is made
    // for it.
    if (port.is_null() ||
        m_design.get_atom_netlist()->get_atom_by_id(static_cast<std::uint32_t>(port.get_atom_id())) == nullptr)
        return nullptr;
    // Indexing inserts an empty slot for a new port, which is filled at once; a known port keeps
    // its pin.
    std::unique_ptr<IRTM_PIN>& pin = m_pins[port];
    if (pin == nullptr)
        pin = std::make_unique<IRTM_PIN>(port);
    return pin.get();
}
