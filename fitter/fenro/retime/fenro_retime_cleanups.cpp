/*
 * Tidies the buffer and inverter LUTs that go with retiming, in three passes that do not call each
 * other. One puts a shared inverter in front of a set of inputs, one removes buffers by handing
 * their loads to the buffer's driver, and one folds inverters into the masks of the LUTs they
 * feed. Netlist edits go through the common FENRO_AMU object, and loads are moved to their new
 * driver before an atom is deleted. The strategy held in m_stgy decides how a new inverter is
 * placed and which inversions may be absorbed. The two removal passes report driver changes to
 * m_hints while the old wiring is still in place.
 */
#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_anno.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_rtm_debug.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/fitcc/h/rtm_fv_hint_manager.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"

#include <map>

namespace
{

// One switch turns the four placement and flag checks on or off together, while strict timing
// stays on. GobbleBuffers asks with the checks, RemoveRedundantInverters without them.
FENRO_DONT_TOUCH_QUERY cleanup_query(bool checks)
{
    return FENRO_DONT_TOUCH_QUERY{.op = 42,
                                  .check_placer_fixed = checks,
                                  .check_a2c = checks,
                                  .check_kelo = checks,
                                  .check_flag5 = checks,
                                  .strict_timing = true};
}

// The single data input of a LUT (one connected input, a data input), else null.
CDB_ATOM_ITERM* single_input(const CDB_ATOM_NODE* atom)
{
    int port_type = 0;
    return get_single_lut_data_input(atom, &port_type) ? atom->get_input_term_by_type(port_type) : nullptr;
}

// An input of the load that a constant LUT or a hierarchy atom drives on one of the twin ports.
bool twin_fed_by_constant_or_hierarchy(const CDB_ATOM_NODE* load)
{
    for (const int port : {DB_IPORT_DATAC, DB_IPORT_DATAD, DB_IPORT_DATAF, DB_IPORT_DATAG})
    {
        // A port that is missing or has no source is passed over, so a plain constant tie does not
        // count as a constant LUT here.
        const CDB_ATOM_ITERM* iterm = load->get_input_term_by_type(port);
        const CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
        if (!source)
            continue;
        const CDB_ATOM_NODE* driver = source->get_my_node();
        if (is_constant_lut(driver, nullptr) || driver->is_blackbox() || driver->is_logic_module())
            return true;
    }
    return false;
}

} // namespace

// Inputs are grouped by their driver so that each driver gets one inverter, however many of its
// inputs are listed. Five inputs fed by two drivers lead to two inverters.
void FENRO_RETIME::InsertInverters(const std::vector<CDB_ATOM_ITERM*>& iterms)
{
    if (iterms.empty())
        return;
    std::map<CDB_ATOM_OTERM*, std::vector<CDB_ATOM_ITERM*>, FENRO_OTERM_LT> groups;
    for (CDB_ATOM_ITERM* iterm : iterms)
        groups[iterm->get_source()].push_back(iterm);
    CDB_LUTMASK mask;
    // The mask reads input F only, which is why the driver is wired to DATAF further down. The two
    // must change together.
    mask.set_equation("!F", true);
    FENRO_AMU* amu = FENRO_AMU::Get();
    FENRO_DESIGN* design = FENRO_DESIGN::Get();
    const TDB_NETLIST* netlist = m_tdb->get_timing_netlist();
    for (auto& [driver, group] : groups)
    {
        // Inputs without a source gather under the null key. There is nothing to invert for them,
        // so they stay as they are.
        if (!driver)
            continue;
        // The first input stands for the whole group: its timing edge gives the source node and,
        // outside the pre-APL strategy, its atom gives the place of the inverter.
        CDB_ATOM_ITERM* reference = group.front();
        FENRO_AMU_CONNECTION connection;
        connection.oterm = driver;
        connection.driver_atom = driver->get_my_node();
        connection.driver_port_type = driver->get_port_type();
        connection.driver_port_index = static_cast<std::uint16_t>(driver->get_port_index());
        if (const TDB_NODE* node = netlist ? netlist->get_tdb_node_from_iterm(reference) : nullptr)
            if (const TDB_EDGE* edge = m_tdb->get_ic_fanin_edge(node))
                connection.tdb_source = edge->get_src_node();
        CDB_ATOM_NODE* inverter =
            amu->create_lut(driver->get_my_node(), fenro_rtm_new_atom_name(driver->get_my_node(), "RTINV"), mask, true);
        if (m_stgy->stgy() == FENRO_STRATEGY_PRE_APL_BLE)
        {
            float x = -1.0f;
            float y = -1.0f;
            const bool placed = inverter->get_eplace_location(x, y);
            // A location of -1, -1 means unplaced. If retiming runs with the pre-APL strategy but
            // the design does not, a location the inverter already has is cleared, and the test
            // below then skips the annotation too.
            if (design->get_strategy() != FENRO_STRATEGY_PRE_APL_BLE && placed && (x != -1.0f || y != -1.0f))
            {
                inverter->set_eplace_location(-1.0f, -1.0f);
                x = -1.0f;
                y = -1.0f;
            }
            if ((x != -1.0f || y != -1.0f) && m_tdb->get_anno())
            {
                m_tdb->get_anno()->annotate_input_edges(inverter, nullptr);
                m_tdb->get_anno()->annotate_output_edges(inverter, nullptr, nullptr);
            }
        }
        else
        {
            int x = -1;
            int y = -1;
            // Outside the pre-APL strategy every load is expected to be placed, because the
            // inverter takes over its position.
            if (!reference->get_my_node()->get_eplace_location(x, y))
                FENRO_INTERNAL_ERROR("found");
            // Without a VPR facade or a LAB manager there is no LAB to join, and the inverter only
            // receives the coordinates.
            const int lab = (design->get_vpr_facade() && design->get_lab_mgr())
                                ? design->get_lab_mgr()->get_lab_of_atom(reference->get_my_node(), nullptr, nullptr)
                                : -1;
            if (lab != -1)
            {
                amu->set_location(inverter, -1, static_cast<float>(x), static_cast<float>(y), true);
                amu->add_atom_to_lab(inverter, lab, -1, -1);
            }
            else
                design->set_atom_xy(inverter, x, y, false);
        }
        connection.iterm = inverter->get_input_term_by_type(DB_IPORT_DATAF);
        connection.load_atom = inverter;
        connection.load_port_type = DB_IPORT_DATAF;
        // The inverter gets its driver before the loads are moved onto its output, so they do not
        // hang on an undriven net in between. Its own input is not in the group and therefore
        // stays on the old driver.
        amu->connect_iterm(connection, true);
        amu->change_iterms_driver(group, inverter->get_output_term_by_type(DB_OPORT_COMB_OUT));
    }
}

// Takes each LUT with the port type its input sits on, and returns true if at least one buffer
// went. Buffers in series work in either order, since the driver is read anew for each LUT. With d
// feeding b1, b1 feeding b2 and b2 feeding x, removing b1 first puts b2 on d, and removing b2 then
// puts x on d.
bool FENRO_RETIME::GobbleBuffers(const std::map<CDB_ATOM_NODE*, int, FENRO_ATOM_ID_LESS>& luts)
{
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    const CDB_CHIP_DB_ENTRY* entry = design->get_chip_db_entry();
    const CDB_RE_ROUTING* routing = entry ? entry->get_routing() : nullptr;
    FENRO_AMU* amu = FENRO_AMU::Get();
    int removed = 0;
    for (const auto& [lut, port_type] : luts)
    {
        if (!fenro_rtm_is_buffer_lut(lut) || is_lcell_part_of_a_chain(lut) ||
            (lut->is_lcell_comb() && lut->test_bit(CDB_ATOM_BITS_EXTENDED_LUT)))
            continue;
        CDB_ATOM_ITERM* input = lut->get_input_term_by_type(port_type);
        CDB_ATOM_OTERM* output = lut->get_output_term_by_type(DB_OPORT_COMB_OUT);
        CDB_ATOM_OTERM* driver = input ? input->get_source() : nullptr;
        if (!driver || !output)
            continue;
        // A buffer that already has routing on its input or output is kept, because that routing
        // belongs to nets that would vanish with it.
        if (routing && (routing->get_sink_re(input) >= 0 || routing->get_source_re(output) >= 0))
            continue;
        if (design->is_dont_touch(lut, cleanup_query(true), nullptr, nullptr))
            continue;
        if (fenro_rtm_hints_active(m_hints))
            m_hints->update_demux_ff_driver(output, driver);
        // The fanout is copied first, since moving a load to another driver changes the very list
        // being walked.
        const std::vector<CDB_ATOM_ITERM*> loads(output->fanout().begin(), output->fanout().end());
        amu->change_iterms_driver(loads, driver);
        amu->delete_atom(lut);
        ++removed;
    }
    if (removed == 0)
        return false;
    fenro_rtm_debug(1, "GobbleBuffers: Cleaned %d buffers.", removed);
    return true;
}

void FENRO_RETIME::RemoveRedundantInverters()
{
    if (!fenro_settings().fenro_rtm_cleaup_inverters)
        return;
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    // Inverters are collected before any is changed, because the second loop deletes atoms and
    // must not do so while the netlist's nodes are being walked.
    std::vector<CDB_ATOM_NODE*> detected;
    for (CDB_ATOM_NODE* atom : design->get_atom_netlist()->nodes())
    {
        if (!fenro_rtm_is_inverter_lut(atom) || design->is_dont_touch(atom, cleanup_query(false), nullptr, nullptr))
            continue;
        const CDB_ATOM_OTERM* output = atom->get_output_term_by_type(DB_OPORT_COMB_OUT);
        if (!output || !output->has_fanout())
            continue;
        detected.push_back(atom);
        if (fenro_rtm_hints_active(m_hints))
        {
            const CDB_ATOM_ITERM* input = single_input(atom);
            m_hints->inv_demux_ff_driver(output, input ? input->get_source() : nullptr);
        }
    }
    FENRO_AMU* amu = FENRO_AMU::Get();
    const bool post_quench = m_stgy->stgy() == FENRO_STRATEGY_POST_QUENCH;
    int removed = 0;
    int updated = 0;
    for (CDB_ATOM_NODE* inverter : detected)
    {
        CDB_ATOM_ITERM* input = single_input(inverter);
        if (!input)
            FENRO_INTERNAL_ERROR("0");
        // An inverter can itself be the load of one handled earlier. Once it has absorbed that
        // inversion its mask is no longer an inverter's, and treating it as one would invert its
        // loads wrongly.
        if (!fenro_rtm_is_inverter_lut(inverter))
            continue;
        CDB_ATOM_OTERM* output = inverter->get_output_term_by_type(DB_OPORT_COMB_OUT);
        std::vector<CDB_ATOM_ITERM*> loads;
        for (CDB_ATOM_ITERM* load : output->fanout())
        {
            const CDB_ATOM_NODE* load_atom = load->get_my_node();
            if (!load_atom->is_lcell_comb())
                continue;
            bool swap = false;
            // Only a trial at this point: the mask is a local copy and the load's own mask is
            // written in the second loop, once all loads to move are known.
            std::uint64_t mask = load_atom->get_lutmask();
            if (!m_device->AbsorbInputInversion(load, swap, mask))
                continue;
            // Absorbing through a swap exchanges two inputs of the load, which is not allowed
            // after quench.
            if (swap && post_quench)
                continue;
            if (design->is_dont_touch(load_atom, cleanup_query(false), nullptr, nullptr))
                continue;
            if (swap && twin_fed_by_constant_or_hierarchy(load_atom))
                continue;
            loads.push_back(load);
        }
        if (loads.empty())
            continue;
        amu->change_iterms_driver(loads, input->get_source());
        for (CDB_ATOM_ITERM* load : loads)
        {
            // The absorption is worked out again from the current mask because one LUT may read
            // the inverter on two inputs. For A&B with both on the inverter, the first round gives
            // !A&B and the second !A&!B. Masks saved from the trial would each carry only one of
            // the two inversions.
            CDB_ATOM_NODE* load_atom = load->get_my_node();
            bool swap = false;
            std::uint64_t mask = load_atom->get_lutmask();
            if (!m_device->AbsorbInputInversion(load, swap, mask))
                FENRO_INTERNAL_ERROR("0");
            amu->set_lutmask(load_atom, mask);
            if (swap)
            {
                if (post_quench)
                    FENRO_INTERNAL_ERROR("m_stgy->stgy() != FENRO_POST_QUENCH");
                m_device->SwapTwinInputs(load_atom, nullptr);
            }
            ++updated;
        }
        // Loads that could not absorb the inversion still need the inverter, so it goes only when
        // none is left.
        if (!output->has_fanout())
        {
            amu->delete_atom(inverter);
            ++removed;
        }
    }
    if (updated > 0)
        fenro_msg_debug(2, "Redundant Inverter Removal: Detected: %zu Removed: %d Update-inputs: %d", detected.size(),
                        removed, updated);
}
