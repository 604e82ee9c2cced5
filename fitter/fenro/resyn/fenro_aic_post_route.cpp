// Post-route AIC selection: once per design, per ALM the LUTs the AIC logic module would realise are marked,
// bounded per LAB (more next to a free RAM or DSP column), and the edges into them take the module's delay.
// Nothing in the netlist changes.

#include "fitter/fenro/h/fenro_aic.h"
#include "fitter/fenro/h/fenro_aic_infer.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_gid_location.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "fitter/fenro/resyn/fenro_aic_error.h"
#include "host/device/h/dev_constants.h"
#include "host/dygr/h/dygr_place.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/lab_sublocation_info.h"
#include "host/place/h/place_db.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_netlist_cell.h"
#include "host/timing/h/tdb_node.h"

#include <algorithm>
#include <set>

namespace
{

// The register's data input is driven by this LUT.
bool is_fed_by(const CDB_ATOM_NODE* reg, const CDB_ATOM_NODE* lut)
{
    // Either pointer may be null because ALM slots can be empty; the answer is then no.
    if (reg == nullptr || lut == nullptr)
        return false;
    const CDB_ATOM_ITERM* data = reg->get_input_term_by_type(DB_IPORT_DATA_IN);
    const CDB_ATOM_OTERM* source = data != nullptr ? data->get_source() : nullptr;
    return source != nullptr && source->get_my_node() == lut;
}

} // namespace

// Returns false for an unplaced atom, missing placement data or a site outside the listed kinds,
// and leaves info untouched.
bool FENRO_AIC::sublocation_of(const CDB_ATOM_NODE* atom, LAB::LAB_SUBLOCATION_INFO& info) const
{
    const DYGR_PLACE_INFO* place = FENRO_DESIGN::Get()->get_place_info();
    const int gid = atom->get_location_index();
    const DYGR_PLACE_BLOCK* block = gid >= 0 && place != nullptr ? place->get_place_block(gid) : nullptr;
    // The table is keyed by the z of a LAB tile's cell, register and AIC logic-module sites only.
    const int element = block != nullptr ? block->get_element_enum() : -1;
    if (element != DEV_ELEMENT_FF_SITE && element != DEV_ELEMENT_LABCELL && element != DEV_ELEMENT_MLABCELL &&
        element != DEV_ELEMENT_AIC_SITE)
        return false;
    // Built on first use and then kept for later calls. A block was found above, so place cannot
    // be null here.
    if (m_sublocations.empty())
        m_sublocations = LAB::lab_sublocations(*place, true);
    const auto found = m_sublocations.find(block->get_z());
    if (found == m_sublocations.end())
        return false;
    info = found->second;
    return true;
}

// Tells whether a small function in this half counts as an AIC4. It does with no registers, or
// with one register that the half's own LUT does not feed; two registers rule it out.
bool FENRO_AIC::alm_half_needs_aic4(const ALM_SLOTS& slots, int half)
{
    AIC_ASSERT(half == 0 || half == 1, "k == 0 || k == 1");
    const int registers = slots.num_registers(half);
    if (registers == 0)
        return true;
    return registers != 2 && !is_fed_by(slots.first_register(half), slots.lut(half));
}

// A stored mark takes precedence over the placement and may be 1, 2, 4 or 8. Without one, a LUT
// placed on a logic-module site counts as 8 or 4 by its inputs. Zero means the LUT is not an AIC,
// and a mark of zero is treated like no mark.
int FENRO_AIC::get_aic_size(const CDB_ATOM_NODE* atom) const
{
    int marked = 0;
    if (m_is_aic->get(atom, marked) && marked != 0)
        return marked;
    if (!atom->is_lcell_comb() || !has_aic_site_assignment(atom, AIC_SITE_LOGIC_MODULE))
        return 0;
    return is_lut_with_bit_44(atom) || FENRO_DESIGN::Get()->num_connected_lut_inputs(atom) > 4 ? 8 : 4;
}

// Returns the special per-LAB limit when a usable RAM or DSP site lies within three columns to the
// right in the same row, and 0 when the ordinary limit applies. is_ram is set when the limit comes
// from a RAM.
int FENRO_AIC::get_ram_dsp_aic_limit(int x, int y, bool& is_ram) const
{
    is_ram = false;
    if (m_settings.max_ram_per_lab == 0 && m_settings.max_dsp_per_lab == 0)
        return 0;
    const DYGR_PLACE_INFO* place = FENRO_DESIGN::Get()->get_place_info();
    for (int column = x + 1; column <= x + 3; ++column)
    {
        const auto site = m_sites.find({column, y});
        if (site != m_sites.end())
        {
            if (site->second == DEV_ELEMENT_DSP_SITE && m_settings.max_dsp_per_lab != 0)
                return m_settings.max_dsp_per_lab;
            if (site->second == DEV_ELEMENT_RAM_SITE && m_settings.max_ram_per_lab != 0)
            {
                is_ram = true;
                return m_settings.max_ram_per_lab;
            }
            // The site does not qualify, for instance because the limit for its kind is 0, so the
            // next column is tried.
            continue;
        }
        // Another LAB in between ends the search. For x = 10, a LAB at column 11 hides a DSP at
        // column 12.
        if (place->get_place_block_gid(DEV_ELEMENT_LAB, column, y, 0) >= 0)
            break;
    }
    return 0;
}

// Sorts the atoms that share an ALM with this one into two halves of LUT and register slots. A
// false result leaves slots empty, so no partly filled ALM reaches a caller.
bool FENRO_AIC::get_alm_slots(ALM_SLOTS& slots, const CDB_ATOM_NODE* atom) const
{
    slots = ALM_SLOTS{};
    const PLACE_DB* place_db = PLACE_DB::get();
    if (place_db == nullptr)
        return false;
    bool first = true;
    for (CDB_ATOM_NODE* member : place_db->get_ale_atoms_of(atom))
    {
        LAB::LAB_SUBLOCATION_INFO info;
        if (!sublocation_of(member, info))
            AIC_INTERNAL_ERROR("0");
        if (first)
            slots.alm_index = info.group;
        first = false;
        // An ALM holding any other kind of location is rejected as a whole, since the counting
        // rules know LUT and register slots only.
        if ((info.type != LAB::LAB_LOCATION_FF && info.type != LAB::LAB_LOCATION_LUT) || info.is_kelo ||
            (info.half != 0 && info.half != 1))
        {
            slots = ALM_SLOTS{};
            return false;
        }
        // The remainder picks the slot within the half, so sublocation 4 lands in slot 1 of the
        // half named by info.half.
        slots.halves[static_cast<std::size_t>(info.half)][static_cast<std::size_t>(info.ale_subloc % 3)] = member;
    }
    return true;
}

// Marks the LUTs of one ALM that qualify and appends them to out. The marks are provisional:
// run_post_route_aic clears them again for ALMs beyond the LAB's limit.
bool FENRO_AIC::collect_alm_aic_luts(const ALM_SLOTS& slots, std::vector<CDB_ATOM_NODE*>& out, const FENRO_WNS_MAP& map)
{
    const bool both = slots.lut(0) != nullptr && slots.lut(1) != nullptr;
    const FENRO_TDB_API* tdb = FENRO_DESIGN::Get()->get_tdb();
    bool kept = false;
    for (int half = 0; half < 2; ++half)
    {
        CDB_ATOM_NODE* lut = slots.lut(half);
        if (lut == nullptr)
            continue;
        int ram_dsp = 0;
        // A half with registers is passed over unless packing is ignored by setting or the LUT
        // already carries the RAM/DSP flag.
        if (slots.num_registers(half) > 0 && !m_settings.ignore_ff_pack &&
            !(m_ram_dsp_aic->get(lut, ram_dsp) && ram_dsp != 0))
            continue;
        if (!is_aic_candidate(lut, false) || tdb->get_atom_min_margin(lut, map) < m_settings.min_margin)
            continue;
        AIC_INFO info;
        // A candidate is expected to have a network that fits, so failure here is an internal
        // error and not a reason to skip.
        if (!m_manager->get_aic_info(lut->get_lutmask(), info))
            AIC_INTERNAL_ERROR("0");
        // With a LUT in both halves each may take at most four inputs, because one eight-input
        // function uses the whole module. The other LUT counts even if it is not a candidate
        // itself.
        if (both && info.m_depth > 2)
            continue;
        out.push_back(lut);
        // The mark is the number of physical inputs, so depths 0, 1, 2 and 3 give 1, 2, 4 and 8.
        // It must be set before count_alm_aic runs, which reads it.
        m_is_aic->set(lut, 1 << info.m_depth);
        kept = true;
    }
    return kept;
}

// Returns the pair (AIC8, AIC4) for one ALM. Marks decide a LUT's size first, and placement on a
// logic-module site is the fallback, so the same count serves planned and placed AICs.
std::pair<int, int> FENRO_AIC::count_alm_aic(const ALM_SLOTS& slots) const
{
    int a8 = 0;
    int a4 = 0;
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    for (int half = 0; half < 2; ++half)
    {
        const CDB_ATOM_NODE* lut = slots.lut(half);
        if (lut == nullptr || !lut->is_lcell_comb())
            continue;
        int size = 0;
        if (!(m_is_aic->get(lut, size) && size != 0))
        {
            if (!has_aic_site_assignment(lut, AIC_SITE_LOGIC_MODULE))
                continue;
            size = is_lut_with_bit_44(lut) || design->num_connected_lut_inputs(lut) >= 5 ? 8 : 4;
        }
        if (size != 8)
        {
            a4 += alm_half_needs_aic4(slots, half) ? 1 : 0;
            continue;
        }
        const int regs_a = slots.num_registers(0);
        const int regs_b = slots.num_registers(1);
        // A wide function counts as an AIC8 only when the ALM has no registers. With registers in
        // one half it may count as an AIC4 instead, depending on which LUT feeds them; with
        // registers in both halves it adds nothing.
        if (regs_a == 0 && regs_b == 0)
            ++a8;
        else if ((regs_a == 0 && regs_b > 0) || (regs_a == 1 && regs_b == 0))
        {
            if (slots.lut(0) != nullptr && is_fed_by(slots.first_register(0), slots.lut(0)))
                continue;
            if (regs_b != 2 &&
                (slots.lut(1) == nullptr || regs_b == 0 || !is_fed_by(slots.first_register(1), slots.lut(1))))
                ++a4;
        }
    }
    // Two eight-input functions cannot share one ALM's module: such an ALM (two wide LUTs both given the
    // module's site) counts as one module, as an ALM with both kinds does.
    if (a4 > 2 || a8 > 1)
        fenro_debug_printf("AIC: ALM %d counts %d AIC8 and %d AIC4; counted as one module", slots.alm_index, a8, a4);
    a4 = std::min(a4, 2);
    a8 = std::min(a8, 1);
    // A mixed ALM is reported as one AIC4, so (1, 1) becomes (0, 1).
    if (a8 != 0 && a4 != 0)
        return {0, 1};
    return {a8, a4};
}

// Puts one fixed delay on the timing edges that end at the LUT's outputs. Sizes 1, 2 and 4 share
// the small module's delay; a size that is not a power of two is an internal error.
void FENRO_AIC::annotate_aic_delay(const CDB_ATOM_NODE* lut, int size) const
{
    // A single literal (size 1) sits on the smallest module like a two-input function.
    AIC_ASSERT(size >= 1 && size <= 8, "num_aic_inputs >= 2 && num_aic_inputs <= 8");
    int delay = 0;
    if (size == 1 || size == 2 || size == 4)
        delay = m_settings.aic4_delay;
    else if (size == 8)
        delay = m_settings.aic8_delay;
    else
        AIC_INTERNAL_ERROR("0");
    const TDB_NETLIST* timing = FENRO_DESIGN::Get()->get_tdb()->get_timing_netlist();
    const TDB_NETLIST_CELL* cell = timing != nullptr ? timing->get_cell_from_atom_id(lut->get_id()) : nullptr;
    if (cell == nullptr)
        return;
    for (const int output : cell->output_range())
        for (TDB_EDGE* edge : timing->get_node(output)->get_fanin_edges())
        {
            edge->set_4_delays(delay, delay, delay, delay);
            // The endpoint is invalidated so that timing derived from the old delay is not kept.
            sta_invalidate_node(edge->get_dst_node());
        }
}

// Selects in one pass over the LABs and annotates delays afterwards, so one choice does not alter
// the margins used for the next.
bool FENRO_AIC::run_post_route_aic()
{
    CDB_ATOM_NETLIST* netlist = FENRO_DESIGN::Get()->get_atom_netlist();
    // The ALM membership read by get_alm_slots comes from this database, so it is refreshed first.
    if (PLACE_DB* place_db = PLACE_DB::get())
        place_db->update(true);
    // One LUT or logic module that already has an AIC site is enough to skip selection: the design
    // is then reported as it stands.
    for (const CDB_ATOM_NODE* atom : netlist->nodes())
        if ((atom->is_lcell_comb() || atom->is_logic_module()) && has_aic_site_assignment(atom))
        {
            report_statistics();
            return true;
        }
    prepare_labs();
    FENRO_TDB_API* tdb = FENRO_DESIGN::Get()->get_tdb();
    // Taken once, so LUTs in different LABs are judged against the same slack figures.
    const FENRO_WNS_MAP map = tdb->get_wns_map();
    const bool ignore_dont_touch = FENRO_KEYS::PR_AIC_IGNORE_DT.read();
    std::vector<CDB_ATOM_NODE*> aic_luts;
    int ram_luts = 0;
    int dsp_luts = 0;
    for (const auto& [key, lab] : m_labs)
    {
        bool is_ram = false;
        int limit = get_ram_dsp_aic_limit(lab.x, lab.y, is_ram);
        const bool ram_dsp_limit = limit != 0;
        if (!ram_dsp_limit)
            limit = m_settings.max_per_lab;
        std::vector<ALM_AIC_GROUP> groups;
        // An ALM enters the set only after one of its atoms has passed the candidate checks, so an
        // unsuitable atom does not block its neighbours. Later atoms of the same ALM are skipped,
        // because the first already collected both halves.
        std::set<int> seen;
        for (const int id : lab.atom_ids)
        {
            const CDB_ATOM_NODE* atom = netlist->get_atom_by_id(static_cast<std::uint32_t>(id));
            LAB::LAB_SUBLOCATION_INFO info;
            if (atom == nullptr || !is_aic_candidate(atom, ignore_dont_touch) || !sublocation_of(atom, info) ||
                !seen.insert(info.group).second)
                continue;
            ALM_SLOTS slots;
            ALM_AIC_GROUP group;
            group.alm_index = info.group;
            if (!get_alm_slots(slots, atom) || !collect_alm_aic_luts(slots, group.luts, map))
                continue;
            const auto [a8, a4] = count_alm_aic(slots);
            // One AIC8 and two AIC4 both score 2, while a single AIC4 scores 1.
            group.area_score = a4 + 2 * a8;
            groups.push_back(std::move(group));
        }
        // The best score comes first, then fewer LUTs, so one AIC8 goes ahead of two AIC4. The ALM
        // index makes the order repeatable. Without this setting the groups keep the order of the
        // LAB's atom list.
        if (m_settings.best_lab_area)
            std::stable_sort(groups.begin(), groups.end(), [](const ALM_AIC_GROUP& a, const ALM_AIC_GROUP& b) {
                if (a.area_score != b.area_score)
                    return a.area_score > b.area_score;
                if (a.luts.size() != b.luts.size())
                    return a.luts.size() < b.luts.size();
                return a.alm_index < b.alm_index;
            });
        for (std::size_t g = 0; g < groups.size(); ++g)
            for (CDB_ATOM_NODE* lut : groups[g].luts)
            {
                // The limit counts ALMs, not LUTs, so a limit of 2 can keep four LUTs. Rejected
                // LUTs lose their mark, or the report would count them and the check after it
                // would fail.
                if (static_cast<int>(g) >= limit)
                {
                    m_is_aic->set(lut, 0);
                    continue;
                }
                aic_luts.push_back(lut);
                if (ram_dsp_limit)
                {
                    m_ram_dsp_aic->set(lut, 1);
                    ++(is_ram ? ram_luts : dsp_luts);
                }
            }
    }
    fenro_debug_printf("AIC: Num RAM AIC LUT %d", ram_luts);
    fenro_debug_printf("AIC: Num DSP AIC LUT %d", dsp_luts);
    const int num_aic = report_statistics();
    // No LUT has an AIC site at this point, so the report can find AICs through marks alone and
    // must agree with the selection.
    AIC_ASSERT(static_cast<std::size_t>(num_aic) == aic_luts.size(), "(size_t)num_aic == aic_lut_vec.size()");
    fenro_debug_printf("AIC: Annotating %zu lut for aic delay", aic_luts.size());
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    for (const CDB_ATOM_NODE* lut : aic_luts)
    {
        int size = 0;
        if (!(m_is_aic->get(lut, size) && size != 0))
            size = get_aic_size(lut);
        if (m_settings.verbose > 1)
        {
            const FENRO_GID_LOCATION location = fenro_gid_location(*design->get_die_info(), lut->get_location_index());
            fenro_debug_printf("AIC: loc ( %-3d %-3d %-3d ) LUT%d -> AIC%d -- %d %s", location.x, location.y,
                               location.z, design->num_connected_lut_inputs(lut), size, static_cast<int>(lut->get_id()),
                               lut->get_string_hpath());
        }
        annotate_aic_delay(lut, size);
    }
    return true;
}
