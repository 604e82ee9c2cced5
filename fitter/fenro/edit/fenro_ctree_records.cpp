/*
 * Stores, for the various netlist, placement and timing edits, what is needed to reverse and
 * repeat them. FENRO_CTREE calls undo() newest first and redo() in the original order, and most
 * records pass the work to FENRO_AMU workers that make no record of their own. Destroying a record
 * makes its change final: that is when deleted atoms, deleted terminals and unused duplicates are
 * really freed, and until then undo can bring them back. Some constructors read the state before
 * the edit and must therefore run ahead of it.
 */
#include "fitter/fenro/h/fenro_ctree_records.h"

#include "fitter/fenro/h/fenro_anno.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_flop_clock_skew.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_racad_mgr.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_notifier.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/timing/h/pti_dem_misc.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_node.h"

#include <cinttypes>
#include <string>

namespace
{
FENRO_AMU& amu()
{
    return *FENRO_AMU::Get();
}

FMAIN_LAB_MANAGER* lab_manager()
{
    // Null without a design or without a LAB manager, so callers test the result before use.
    return FENRO_DESIGN::Get() != nullptr ? FENRO_DESIGN::Get()->get_lab_mgr() : nullptr;
}

int atom_id(const CDB_ATOM_NODE* atom)
{
    return atom != nullptr ? static_cast<int>(atom->get_id()) : -1;
}

std::string port_name(const CDB_ATOM_ITERM* iterm)
{
    return iterm != nullptr ? iterm->get_wysiwyg_port_name() : std::string();
}

std::string port_name(const CDB_ATOM_OTERM* oterm)
{
    return oterm != nullptr ? oterm->get_wysiwyg_port_name() : std::string();
}

// A six-input mask as its 16 hexadecimal digits.
std::string lutmask_text(std::uint64_t mask)
{
    // Zero-padded, so the mask 0x8 prints as 0000000000000008.
    return FENRO::safe_sprintf("%016" PRIX64, mask);
}
} // namespace

// ---- ADD_TO_LAB ----

FENRO_CTREE_ADD_TO_LAB_RECORD::FENRO_CTREE_ADD_TO_LAB_RECORD(CDB_ATOM_NODE* atom, int lab, int ale, int frag)
    : m_atom(atom), m_lab(lab), m_ale(ale), m_frag(frag)
{
    // The old slot is read here, so the record must be built before the atom goes into the new
    // LAB.
    if (const FMAIN_LAB_MANAGER* labs = lab_manager())
        m_old_lab = labs->get_lab_of_atom(atom, &m_old_ale, &m_old_frag);
}

void FENRO_CTREE_ADD_TO_LAB_RECORD::undo()
{
    amu().add_atom_to_lab_internal(m_atom, m_old_lab, m_old_ale, m_old_frag);
}

void FENRO_CTREE_ADD_TO_LAB_RECORD::redo()
{
    amu().add_atom_to_lab_internal(m_atom, m_lab, m_ale, m_frag);
}

void FENRO_CTREE_ADD_TO_LAB_RECORD::show() const
{
    fenro_debug_printf("Add atom %d to lab %d (ale: %d frag: %d)", atom_id(m_atom), m_lab, m_ale, m_frag);
}

// ---- ANNO ----

FENRO_CTREE_ANNO_RECORD::FENRO_CTREE_ANNO_RECORD(CDB_ATOM_NODE* atom, CDB_ATOM_OTERM* oterm, bool in, bool out,
                                                 bool undo, bool restore_skew)
    : m_atom(atom), m_oterm(oterm), m_in(in), m_out(out), m_undo(undo), m_restore_skew(restore_skew),
      m_saved_skew(restore_skew && FENRO_RACAD_MGR::is_racad_active() ? amu().get_tdb_api()->get_clock_edge_delay(atom)
                                                                      : 0)
{
}

void FENRO_CTREE_ANNO_RECORD::annotate() const
{
    const FENRO_ANNO* anno = amu().get_tdb_api()->get_anno();
    if (anno == nullptr)
        return;
    if (m_in)
        anno->annotate_input_edges(m_atom, nullptr);
    if (m_out)
        anno->annotate_output_edges(m_atom, m_oterm, nullptr);
}

void FENRO_CTREE_ANNO_RECORD::undo()
{
    // A record works in one direction: with m_undo set it acts on undo and is idle on redo,
    // without it the reverse. Pushed ahead of an edit, an m_undo record runs after that edit has
    // been undone, because undo goes newest first, and so annotates the restored state.
    if (!m_undo)
        return;
    annotate();
    if (m_restore_skew)
        set_flop_clock_skew(m_atom, m_saved_skew);
}

void FENRO_CTREE_ANNO_RECORD::redo()
{
    if (!m_undo)
        annotate();
}

void FENRO_CTREE_ANNO_RECORD::show() const
{
    fenro_debug_printf("Annotate atom %d (in=%d out=%d undo=%d)", atom_id(m_atom), m_in, m_out, m_undo);
}

// ---- ATOM ----

FENRO_CTREE_ATOM_RECORD::~FENRO_CTREE_ATOM_RECORD()
{
    // The atom is freed only here: either its deletion can no longer be undone, or its creation
    // was undone and the record is being dropped.
    if (m_state == DELETED)
        amu().delete_atom_now(m_atom);
}

void FENRO_CTREE_ATOM_RECORD::undo()
{
    m_state = m_undo_state;
    amu().set_deleted_node(m_atom, m_state == DELETED);
}

void FENRO_CTREE_ATOM_RECORD::redo()
{
    // One record type serves deletion and creation. A deletion undoes to a state other than
    // DELETED and redoes to DELETED; a creation undoes to DELETED and redoes to 0. In both cases
    // the atom is just marked, not freed.
    m_state = m_undo_state == DELETED ? 0 : DELETED;
    amu().set_deleted_node(m_atom, m_state == DELETED);
}

void FENRO_CTREE_ATOM_RECORD::show() const
{
    fenro_debug_printf("Atom %d has been %s\n", atom_id(m_atom), m_state == DELETED ? "deleted" : "created");
}

// ---- BLE_LOCATION ----

FENRO_CTREE_BLE_LOCATION_RECORD::FENRO_CTREE_BLE_LOCATION_RECORD(CDB_ATOM_NODE* atom, int new_x_, int new_y_,
                                                                 int old_x_, int old_y_)
    : m_atom(atom), new_x(new_x_), new_y(new_y_), old_x(old_x_), old_y(old_y_)
{
    if (!(old_x != -1 && old_y != -1 && new_x != -1 && new_y != -1))
        FENRO_INTERNAL_ERROR("old_x != -1 && old_y != -1 && new_x != -1 && new_y != -1");
}

// One step works in both directions: it writes the old location and swaps the pairs, so the next
// call goes the other way. With old [3, 4] and new [7, 2], the first call places the atom at [3,
// 4] and the next at [7, 2]. After the swap new_x and new_y name the location just applied, which
// show() prints.
void FENRO_CTREE_BLE_LOCATION_RECORD::apply_and_swap()
{
    // Under FENRO_STRATEGY_PRE_APL_BLE the atom's location is left alone, yet the pairs still
    // swap, so the record keeps in step with the tree.
    if (FENRO_DESIGN::Get()->get_strategy() != FENRO_STRATEGY_PRE_APL_BLE)
    {
        int x = -1;
        int y = -1;
        if (!m_atom->get_eplace_location(x, y) || x != old_x || y != old_y)
            m_atom->set_eplace_location(static_cast<float>(old_x), static_cast<float>(old_y));
    }
    std::swap(new_x, old_x);
    std::swap(new_y, old_y);
}

void FENRO_CTREE_BLE_LOCATION_RECORD::show() const
{
    fenro_debug_printf("Atom %d has location set to [%d, %d].\n", atom_id(m_atom), new_x, new_y);
}

// ---- CHANGE_ITERMS_SRC ----

FENRO_CTREE_CHANGE_ITERMS_SRC_RECORD::FENRO_CTREE_CHANGE_ITERMS_SRC_RECORD(const std::vector<CDB_ATOM_ITERM*>& iterms,
                                                                           CDB_ATOM_OTERM* new_driver)
    : m_iterms(iterms), m_new_driver(new_driver), m_current_driver(new_driver)
{
    // Timing sources and old driver must be captured before the terminals move. The sources stay
    // in the order of m_iterms, as change_iterms_src pairs them by index.
    m_old_sources.reserve(m_iterms.size());
    for (const CDB_ATOM_ITERM* iterm : m_iterms)
        m_old_sources.push_back(amu().get_timing_source(iterm));
    if (!m_iterms.empty())
        m_old_driver = m_iterms.front()->get_source(CDB_TRAVERSE::LOCAL);
    // Moving the last loads away from a secondary output is refused: two terminals from such an
    // output with fanout 2 raise the error, from one with fanout 5 they do not.
    if (m_old_driver != nullptr && FENRO_AMU::is_lonely_oterm(m_old_driver, static_cast<int>(m_iterms.size())))
        FENRO_INTERNAL_ERROR("!FENRO_AMU::is_lonely_oterm(driver, iterms.size())");
}

void FENRO_CTREE_CHANGE_ITERMS_SRC_RECORD::undo()
{
    m_current_driver = m_old_driver;
    amu().change_iterms_src(m_iterms, m_old_driver, &m_old_sources);
}

void FENRO_CTREE_CHANGE_ITERMS_SRC_RECORD::redo()
{
    m_current_driver = m_new_driver;
    // No sources are passed: the new driver decides the timing edges, while undo hands back the
    // saved nodes.
    amu().change_iterms_src(m_iterms, m_new_driver, nullptr);
}

void FENRO_CTREE_CHANGE_ITERMS_SRC_RECORD::show() const
{
    // After undoing a move of terminals that had no driver the current driver is null: "(none)".
    fenro_debug_printf("Current driver set to %s for the following iterms:",
                       m_current_driver != nullptr ? port_name(m_current_driver).c_str() : "(none)");
    for (const CDB_ATOM_ITERM* iterm : m_iterms)
        fenro_debug_printf("%s", port_name(iterm).c_str());
}

// ---- CONNECT ----

FENRO_CTREE_CONNECT_RECORD::FENRO_CTREE_CONNECT_RECORD(const FENRO_AMU_CONNECTION& bcnct, bool annotate,
                                                       bool is_connect)
    : m_annotate(annotate), m_is_connect(is_connect), m_state(is_connect ? 0 : 1), m_undo_state(is_connect ? 1 : 0),
      m_connection(bcnct)
{
    // The destructor needs the driver, which may be removed before the record goes. The
    // subscription clears m_watched_driver at that moment, so the destructor does not touch a
    // freed output.
    if (FENRO_DESIGN::Get() != nullptr && FENRO_DESIGN::Get()->is_place_fixup())
    {
        m_watched_driver = m_connection.oterm;
        m_notifier_connection =
            amm_subscribe(CDB_ATOM_NODE::get_notifier().oterm_removed, [this](CDB_ATOM_NODE*, CDB_ATOM_OTERM* oterm) {
                if (oterm == m_watched_driver)
                    m_watched_driver = nullptr;
            });
    }
    // Undo and redo work on this very terminal, so it must already exist.
    if (bcnct.iterm == nullptr)
        FENRO_INTERNAL_ERROR("bcnct.iterm != nullptr");
}

FENRO_CTREE_CONNECT_RECORD::~FENRO_CTREE_CONNECT_RECORD()
{
    // Only a connect record whose connection is still in force vetoes here; an undone one or a
    // disconnect record does not.
    if (m_watched_driver != nullptr && m_is_connect && m_state == 0)
        FENRO_DESIGN::Get()->veto_routing_preservation(m_watched_driver->get_my_node());
}

void FENRO_CTREE_CONNECT_RECORD::apply()
{
    // State 0 is connected and 1 disconnected. A connect record starts at 0 and undoes to 1, a
    // disconnect record starts at 1 and undoes to 0; redo takes the opposite of the undo state.
    if (m_state == 0)
    {
        // Copied because connect_iterm_internal takes a non-const reference, and the saved
        // connection has to serve later undo and redo calls.
        FENRO_AMU_CONNECTION connection = m_connection;
        amu().connect_iterm_internal(connection, m_annotate, nullptr);
    }
    else if (m_state == 1)
        amu().disconnect_iterm_internal(m_connection.iterm, nullptr, true);
}

void FENRO_CTREE_CONNECT_RECORD::undo()
{
    m_state = m_undo_state;
    apply();
}

void FENRO_CTREE_CONNECT_RECORD::redo()
{
    m_state = m_undo_state == 0 ? 1 : 0;
    apply();
}

void FENRO_CTREE_CONNECT_RECORD::show() const
{
    const CDB_ATOM_OTERM* driver = m_connection.oterm;
    const std::string driver_name = driver != nullptr          ? port_name(driver)
                                    : m_connection.is_vcc != 0 ? "VCC"
                                    : m_connection.is_gnd != 0 ? "GND"
                                                               : "Unknown";
    fenro_debug_printf("Driver pin %s (ATOM %d) is %s load pin %s (ATOM %d)\n", driver_name,
                       driver != nullptr ? atom_id(driver->get_my_node()) : -1,
                       m_state != 0 ? "disconnected from" : "connected to", port_name(m_connection.iterm),
                       atom_id(m_connection.iterm->get_my_node()));
}

// ---- DELETE_ITERM ----

FENRO_CTREE_DELETE_ITERM_RECORD::FENRO_CTREE_DELETE_ITERM_RECORD(CDB_ATOM_ITERM* iterm)
    : m_iterm(iterm), m_atom(iterm->get_my_node())
{
    // If the atom is removed first, the terminal goes with it; clearing both pointers keeps the
    // destructor from deleting it a second time. This may happen only while the terminal is
    // disconnected.
    m_notifier_connection = amm_subscribe(CDB_ATOM_NODE::get_notifier().atom_removed, [this](CDB_ATOM_NODE* atom) {
        if (atom != m_atom)
            return;
        if (m_state != DISCONNECT)
            FENRO_INTERNAL_ERROR("m_state == DISCONNECT");
        // The atom's own deletion takes the terminal with it.
        m_iterm = nullptr;
        m_atom = nullptr;
    });
}

FENRO_CTREE_DELETE_ITERM_RECORD::~FENRO_CTREE_DELETE_ITERM_RECORD()
{
    // The callback captures this, so it is cut off before the record goes away.
    m_notifier_connection.disconnect();
    if (m_atom != nullptr && m_state == DISCONNECT)
        amu().delete_iterm_now(m_iterm);
}

void FENRO_CTREE_DELETE_ITERM_RECORD::show() const
{
    if (m_atom == nullptr)
        return;
    fenro_debug_printf("Iterm %s has been %s ATOM %d\n", db_input_port_type_name(m_iterm->get_port_type()),
                       m_state == DISCONNECT ? "disconnected from" : "connected to", atom_id(m_atom));
}

// ---- DELETE_SLM_DATA ----

void FENRO_CTREE_DELETE_SLM_DATA_RECORD::undo()
{
    if (FMAIN_LAB_MANAGER* labs = lab_manager())
        labs->restore_slm_data(m_atom, m_slm_data);
}

void FENRO_CTREE_DELETE_SLM_DATA_RECORD::redo()
{
    if (FMAIN_LAB_MANAGER* labs = lab_manager())
        labs->take_slm_data(m_atom);
}

void FENRO_CTREE_DELETE_SLM_DATA_RECORD::show() const
{
    fenro_debug_printf("Delete SLM data from atom %d", atom_id(m_atom));
}

// ---- GID ----

void FENRO_CTREE_GID_RECORD::undo()
{
    amu().set_gid_internal(m_atom, m_old_gid, m_is_kelo);
}

void FENRO_CTREE_GID_RECORD::redo()
{
    amu().set_gid_internal(m_atom, m_new_gid, m_is_kelo);
}

void FENRO_CTREE_GID_RECORD::show() const
{
    fenro_debug_printf("Atom %d has GID set to %u%s.\n", atom_id(m_atom), m_new_gid, m_is_kelo ? "(KeLo Flop)" : "");
}

// ---- INVERT_ITERM ----

void FENRO_CTREE_INVERT_ITERM_RECORD::undo()
{
    // invert() toggles the terminal, so no old value is needed; its result tells show() whether
    // the bit is now set.
    m_inverted = m_iterm->invert();
}

void FENRO_CTREE_INVERT_ITERM_RECORD::show() const
{
    fenro_debug_printf("Inversion bit on iterm %s of ATOM %d has been %s\n",
                       db_input_port_type_name(m_iterm->get_port_type()), atom_id(m_iterm->get_my_node()),
                       m_inverted ? "set" : "cleared");
}

// ---- LUTMASK ----

void FENRO_CTREE_LUTMASK_RECORD::undo()
{
    // Keeps show() in step, so it prints the mask in force after undo or redo.
    m_current_mask = m_old_mask;
    amu().set_lutmask_internal(m_atom, m_old_mask);
}

void FENRO_CTREE_LUTMASK_RECORD::redo()
{
    m_current_mask = m_new_mask;
    amu().set_lutmask_internal(m_atom, m_new_mask);
}

void FENRO_CTREE_LUTMASK_RECORD::show() const
{
    fenro_debug_printf("Atom %d has its mask set to %s\n", atom_id(m_atom), lutmask_text(m_current_mask));
}

// ---- MOVE_ALL_LOADS ----

void FENRO_CTREE_MOVE_ALL_LOADS_RECORD::undo()
{
    // Takes back whatever loads m_to has at this time, not a saved list. m_to must therefore have
    // had none of its own before the move, as those would end up on m_from as well.
    amu().move_all_loads_internal(m_to, m_from);
}

void FENRO_CTREE_MOVE_ALL_LOADS_RECORD::redo()
{
    amu().move_all_loads_internal(m_from, m_to);
}

void FENRO_CTREE_MOVE_ALL_LOADS_RECORD::show() const
{
    fenro_debug_printf("Move loads from atom %d to atom %d", atom_id(m_from->get_my_node()),
                       atom_id(m_to->get_my_node()));
}

// ---- MOVE_TO_LAB ----

void FENRO_CTREE_MOVE_TO_LAB_RECORD::undo()
{
    amu().move_to_lab_internal(m_atom, m_old_x, m_old_y, m_old_lab, m_old_ale, m_old_frag);
}

void FENRO_CTREE_MOVE_TO_LAB_RECORD::redo()
{
    amu().move_to_lab_internal(m_atom, m_x, m_y, m_lab, m_ale, m_frag);
}

void FENRO_CTREE_MOVE_TO_LAB_RECORD::show() const
{
    fenro_debug_printf("Atom %d move to lab %d (ale: %d  frag: %d)", atom_id(m_atom), m_lab, m_ale, m_frag);
}

// ---- SETLOC ----

void FENRO_CTREE_SETLOC_RECORD::undo()
{
    amu().set_location_internal(m_atom, m_old_lab, m_old_ale, m_old_frag, m_old_has_location, m_old_x, m_old_y, m_anno);
}

void FENRO_CTREE_SETLOC_RECORD::redo()
{
    // The redo names the target LAB but no ALE or fragment in it, so -1 goes in for both, while
    // undo passes the full old slot.
    amu().set_location_internal(m_atom, m_lab, -1, -1, true, m_x, m_y, m_anno);
}

void FENRO_CTREE_SETLOC_RECORD::show() const
{
    fenro_debug_printf("Setloc atom %d to [%.1f,%.1f] lab %d %s", atom_id(m_atom), m_x, m_y, m_lab,
                       m_anno ? "(anno)" : "");
}

// ---- SET_BOOL_DATA ----

void FENRO_CTREE_SET_BOOL_DATA_RECORD::undo()
{
    amu().set_bool_data_raw(m_atom, m_param, m_old_value);
}

void FENRO_CTREE_SET_BOOL_DATA_RECORD::redo()
{
    // A boolean has one other value, so the old one is enough for redo: false before the change
    // means true after it.
    amu().set_bool_data_raw(m_atom, m_param, !m_old_value);
}

void FENRO_CTREE_SET_BOOL_DATA_RECORD::show() const
{
    // The host names boolean parameters by number.
    fenro_debug_printf("Parameter %s for atom %d changed from %d to %d.\n", std::to_string(m_param), atom_id(m_atom),
                       m_old_value ? 1 : 0, m_old_value ? 0 : 1);
}

// ---- SET_ENUM_DATA ----

void FENRO_CTREE_SET_ENUM_DATA_RECORD::undo()
{
    amu().set_enum_data_internal(m_atom, m_param, m_old_value);
}

void FENRO_CTREE_SET_ENUM_DATA_RECORD::redo()
{
    amu().set_enum_data_internal(m_atom, m_param, m_new_value);
}

void FENRO_CTREE_SET_ENUM_DATA_RECORD::show() const
{
    fenro_debug_printf("Defparam %d.%d changed from %d to %d.\n", atom_id(m_atom), m_param, m_old_value, m_new_value);
}

// ---- SET_ANNO_DELTA ----

void FENRO_CTREE_SET_ANNO_DELTA_RECORD::undo()
{
    amu().set_anno_delta_internal(m_tdb_node, m_old_delta1, m_old_delta2);
}

void FENRO_CTREE_SET_ANNO_DELTA_RECORD::redo()
{
    amu().set_anno_delta_internal(m_tdb_node, m_new_delta1, m_new_delta2);
}

void FENRO_CTREE_SET_ANNO_DELTA_RECORD::show() const
{
    fenro_debug_printf("Set anno delta [%d,%d] -> [%d,%d] %s", m_old_delta1, m_old_delta2, m_new_delta1, m_new_delta2,
                       m_tdb_node->get_string_name());
}

// ---- SET_IPORT ----

void FENRO_CTREE_SET_IPORT_RECORD::apply(int port) const
{
    // The pin rotation is saved first, so that the annotation of the input edges runs with the
    // port already changed.
    PTI_DEM_MISC::save_pin_rotation(m_iterm, port);
    if (FENRO_ANNO* anno = amu().get_tdb_api()->get_anno())
        anno->annotate_input_edges(m_iterm->get_my_node(), m_iterm);
}

void FENRO_CTREE_SET_IPORT_RECORD::show() const
{
    static constexpr const char* LUT_PINS[] = {"DATAA", "DATAB", "DATAC", "DATAD", "DATAE", "DATAF", "DATAG", "DATAH"};
    const auto pin_name = [](int port) {
        // The lookup relies on the eight LUT port types being consecutive: DB_IPORT_DATAA + 2
        // gives index 2, DATAC. A port outside the range is not used as an index.
        return port >= DB_IPORT_DATAA && port <= DB_IPORT_DATAH ? LUT_PINS[port - DB_IPORT_DATAA] : "UNKNOW";
    };
    fenro_debug_printf("iterm: %s,  org_pt: %s,  new_pt: %s", port_name(m_iterm), pin_name(m_old_port),
                       pin_name(m_new_port));
}

// ---- SET_POWER_UP ----

void FENRO_CTREE_SET_POWER_UP_RECORD::undo()
{
    amu().set_power_up_internal(m_atom, m_old_value);
}

void FENRO_CTREE_SET_POWER_UP_RECORD::redo()
{
    amu().set_power_up_internal(m_atom, m_new_value);
}

void FENRO_CTREE_SET_POWER_UP_RECORD::show() const
{
    fenro_debug_printf("Atom %d powerup changed from %d to %d.\n", atom_id(m_atom), m_old_value ? 1 : 0,
                       m_new_value ? 1 : 0);
}

// ---- DUP_OTERM ----

FENRO_CTREE_DUP_OTERM_RECORD::~FENRO_CTREE_DUP_OTERM_RECORD()
{
    // If the duplicate is in use when the record goes, the copy stays and routing preservation is
    // vetoed for its fanin. If the move was undone, the loads are back on the source and the copy
    // is deleted.
    CDB_ATOM_NODE* copy = m_duplicate->get_my_node();
    if (m_active)
    {
        FENRO_DESIGN::Get()->veto_fanin_routing_preservation(copy);
        return;
    }
    amu().delete_duplicate_now(copy);
}

void FENRO_CTREE_DUP_OTERM_RECORD::undo()
{
    // Moves a fixed list, unlike the record that moves all loads, so loads that stayed on m_source
    // are not touched in either direction. m_active then tells the destructor whether the copy is
    // still wanted.
    amu().move_iterms_to_oterm(m_source, m_iterms, true);
    m_active = false;
}

void FENRO_CTREE_DUP_OTERM_RECORD::redo()
{
    amu().move_iterms_to_oterm(m_duplicate, m_iterms, true);
    m_active = true;
}

void FENRO_CTREE_DUP_OTERM_RECORD::show() const
{
    fenro_debug_printf("Dup atom %d -> %d and move %d loads", atom_id(m_source->get_my_node()),
                       atom_id(m_duplicate->get_my_node()), static_cast<int>(m_iterms.size()));
}

// ---- ITERMS_A2C_SWAP ----

void FENRO_CTREE_ITERMS_A2C_SWAP::undo()
{
    amu().swap_a2c_iterms_internal(m_iterm_b, m_iterm_a);
}

void FENRO_CTREE_ITERMS_A2C_SWAP::redo()
{
    amu().swap_a2c_iterms_internal(m_iterm_a, m_iterm_b);
}

void FENRO_CTREE_ITERMS_A2C_SWAP::show() const
{
    fenro_debug_printf("A2C metadata swapped between %s and %s\n", port_name(m_iterm_a), port_name(m_iterm_b));
}
