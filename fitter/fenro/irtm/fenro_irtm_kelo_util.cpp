/*
 * Gives the retimer its delay figures, its tests for kelo locations and its rules on which cells a
 * register may cross. load_corners fills the corner list that the delay measurements loop over, so
 * it has to run before init_netlist, which walks the netlist once to fill the table of
 * clock-to-output delays and the LUT delay. The location and cell queries work from the design's
 * place and route data and from the netlist. One instance is shared through irtm_util.
 */
#include "fitter/fenro/h/fenro_irtm_kelo_util.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_dont_touch_query.h"
#include "fitter/fenro/h/fenro_gid_location.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_irtm_legality.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"

#include "host/device/h/dev_constants.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_place.h"
#include "host/dygr/h/dygr_route.h"
#include "host/fitcc/h/fitcc_atom_mod_drc.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_hierarchy.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/lab_sublocation_info.h"
#include "host/timing/h/tdb_constants.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"

#include <algorithm>
#include <climits>
#include <functional>

namespace
{
// Borrowed, not owned: set_irtm_util only stores the pointer. Callers such as delete_kelo_register
// use it without a null test, so it has to be set before any move is carried out.
IRTM_KELO_UTIL* g_util = nullptr;

constexpr FENRO_SWITCH_KEY SKIP_LOAD_ALL_CORNERS{"fenro_kelo_skip_load_all_corners", false};
constexpr FENRO_SWITCH_KEY SKIP_HOLD_ANALYSIS{"fenro_kelo_skip_hold_analysis", false};

// Output usages that bar retiming across a cell (the host's codes).
constexpr int USAGE_CARRY_OUT = 0;
constexpr int USAGE_SUM = 8;
// This usage bars arithmetic cells only and plain LUTs may have it. The sum usage is the reverse,
// and the share usage bars both.
constexpr int USAGE_COMB_OUT = 9;
constexpr int USAGE_SHARE = 256;

// The LUT the clock-to-LUT delay is measured on: a combinational cell with six fanins whose comb output has
// fanout and whose timing node has six fanin edges.
bool is_lut_delay_sample(const CDB_ATOM_NODE& atom, const FENRO_TDB_API& tdb)
{
    if (!atom.is_lcell_comb() || atom.iterms().size() != 6)
        return false;
    const CDB_ATOM_OTERM* out = atom.get_output_term_by_type(DB_OPORT_COMB_OUT);
    if (out == nullptr || !out->has_fanout())
        return false;
    // Without a timing netlist no cell qualifies, and init_netlist stays with the default delay.
    const TDB_NETLIST* netlist = tdb.get_timing_netlist();
    const TDB_NODE* node = netlist != nullptr ? netlist->get_tdb_node_from_oterm(out) : nullptr;
    return node != nullptr && node->fanin_edges_size() == 6;
}

// Every atom of the netlist and of the child netlists below its blackboxes.
void visit_atoms(const CDB_ATOM_NETLIST& netlist, const std::function<void(const CDB_ATOM_NODE&)>& visit)
{
    for (const CDB_ATOM_NODE* atom : netlist.nodes())
    {
        visit(*atom);
        if (const CDB_ATOM_NETLIST* child = atom->get_child_netlist())
            visit_atoms(*child, visit);
    }
}

// The input must be driven, as the source is used without a null test; both callers check
// irtm_is_driven first.
bool source_in_other_netlist(const CDB_ATOM_NODE& atom, const CDB_ATOM_ITERM* iterm)
{
    return iterm->get_source(CDB_TRAVERSE::FLATTEN)->get_my_node()->get_parent_netlist() != atom.get_parent_netlist();
}
} // namespace

IRTM_KELO_UTIL* irtm_util()
{
    return g_util;
}

void set_irtm_util(IRTM_KELO_UTIL* util)
{
    g_util = util;
}

// Hold analysis is on only while both switches are off: setting either one disables it.
IRTM_KELO_UTIL::IRTM_KELO_UTIL(const FENRO_DESIGN& design)
    : KELO::UTIL(DMGR_UTILITY::get_current_device()), m_design(design),
      m_hold_analysis(!SKIP_LOAD_ALL_CORNERS.read() && !SKIP_HOLD_ANALYSIS.read())
{
}

IRTM_KELO_UTIL::~IRTM_KELO_UTIL()
{
    if (!fenro_msg_debug_enabled(FENRO_DEBUG_LEVEL))
        return;
    fenro_debug_printf("Lut MIN delay: %d", m_lut_delay);
    fenro_debug_printf("Num TCO delay: %zu", m_kelo_tco.size());
}

void IRTM_KELO_UTIL::load_corners()
{
    // A filled list is kept, so repeated calls cost nothing. Without a timing netlist the list
    // stays empty and a later call tries again.
    if (!m_corner_vec.empty())
        return;
    const TDB_NETLIST* netlist = m_design.get_tdb()->get_timing_netlist();
    if (netlist == nullptr)
        return;
    const TDB_CORNER_MANAGER& corners = netlist->get_corner_manager();
    const int current = corners.get_current_internal_corner();
    m_corner_vec.reserve(static_cast<std::size_t>(corners.get_num_corners()));
    for (int corner = 0; corner < corners.get_num_corners(); ++corner)
    {
        // Stores the position in m_corner_vec, not the corner number. With current corner 2, two
        // entries are already in the list when the loop reaches it, so the position is 2.
        if (corner == current)
            m_current_corner = static_cast<int>(m_corner_vec.size());
        m_corner_vec.push_back(corner);
    }
}

// A single walk over the netlist and its children does two jobs: it offers every atom to the delay
// table and picks the first suitable LUT as the sample. The LUT delay keeps its default if no
// sample turns up.
void IRTM_KELO_UTIL::init_netlist(const CDB_ATOM_NETLIST& netlist)
{
    const FENRO_TDB_API& tdb = *m_design.get_tdb();
    const CDB_ATOM_NODE* sample = nullptr;
    visit_atoms(netlist, [&](const CDB_ATOM_NODE& atom) {
        record_kelo_tco(&atom);
        if (sample == nullptr && is_lut_delay_sample(atom, tdb))
            sample = &atom;
    });
    m_lut_delay = DEFAULT_LUT_DELAY;
    if (sample == nullptr)
        return;
    m_lut_delay = INT_MAX;
    for (const CDB_ATOM_ITERM* iterm : sample->iterms())
    {
        const TDB_NODE* node = tdb.get_tdb_node_from_iterm(iterm);
        if (node == nullptr || node->get_fanout_edges().empty())
            continue;
        if (m_corner_vec.empty())
            FENRO_INTERNAL_ERROR("mc < m_corner_vec.size()");
        const TDB_EDGE& edge = *node->get_fanout_edges().front();
        int delay = INT_MIN;
        // Takes the slowest corner for each input, then the fastest input overall. If one input
        // has 90 and 110 in two corners and another has 80 and 100, the maxima are 110 and 100 and
        // the LUT delay becomes 100.
        for (const int corner : m_corner_vec)
            delay = std::max(delay, edge.get_delay(TDB_MAX, TDB_RISE_AND_FALL, corner));
        m_lut_delay = std::min(m_lut_delay, delay);
    }
}

void IRTM_KELO_UTIL::record_kelo_tco(const CDB_ATOM_NODE* atom)
{
    if (atom == nullptr || !atom->is_ff() || !is_kelo_gid(atom->get_location_index()))
        return;
    // One measurement serves all registers of a location kind. The entry is inserted first and
    // measured in place; if the measurement fails it is erased, so that the next register of that
    // kind gets its turn.
    const auto [entry, inserted] = m_kelo_tco.try_emplace(get_kelo_location_kind(atom->get_location_index()), 0);
    if (!inserted)
        return;
    if (!measure_tco(*atom, entry->second))
        m_kelo_tco.erase(entry);
}

// Reads the first timing edge into the Q node and takes its largest delay over the loaded corners.
// The maximum starts at 0, so the result is never negative. It returns false, with delay
// untouched, when the register has no timing node or that node has no fanin edge.
bool IRTM_KELO_UTIL::measure_tco(const CDB_ATOM_NODE& atom, int& delay) const
{
    const TDB_NETLIST* netlist = m_design.get_tdb()->get_timing_netlist();
    const CDB_ATOM_OTERM* q = atom.get_output_term_by_type(DB_OPORT_Q);
    const TDB_NODE* node = netlist != nullptr && q != nullptr ? netlist->get_tdb_node_from_oterm(q) : nullptr;
    if (node == nullptr || node->get_fanin_edges().empty())
        return false;
    const TDB_EDGE& edge = *node->get_fanin_edges().front();
    delay = 0;
    for (const int corner : m_corner_vec)
        delay = std::max(delay, edge.get_delay(TDB_MAX, TDB_RISE_AND_FALL, corner));
    return true;
}

// Measures this very register on each call, where get_kelo_tco answers from the table by location
// kind. A register that cannot be measured is an internal error here.
int IRTM_KELO_UTIL::get_ff_tco(const CDB_ATOM_NODE* atom) const
{
    if (atom == nullptr || !atom->is_ff())
        FENRO_INTERNAL_ERROR("atom->is_ff()");
    int delay = 0;
    if (!measure_tco(*atom, delay))
        FENRO_INTERNAL_ERROR("node");
    return delay;
}

// Answers for a location, occupied or not, from the delay recorded for its kind. A valid kind that
// was not measured gives MISSING_KELO_TCO and a debug line; a location without a proper element is
// an internal error.
int IRTM_KELO_UTIL::get_kelo_tco(int gid) const
{
    const IRTM_KELO_LOCATION_KIND kind = get_kelo_location_kind(gid);
    if (const auto found = m_kelo_tco.find(kind); found != m_kelo_tco.end())
        return found->second;
    if (kind.first == 0 || kind.first >= DEV_ELEMENT_GENERIC)
        FENRO_INTERNAL_ERROR(FENRO::safe_sprintf("Invalid element %d", static_cast<int>(kind.first)).c_str());
    fenro_debug_printf("Missing TCO delay %s (%s)", get_gid_name(gid),
                       std::string(dev_element_name(static_cast<DEV_ELEMENT_ENUM>(kind.first))));
    return MISSING_KELO_TCO;
}

// ---- kelo locations ----

IRTM_KELO_LOCATION_KIND IRTM_KELO_UTIL::get_kelo_location_kind(int gid) const
{
    int element = 0; // no location
    // The top bit tells the two id ranges apart: 0x80000005 is looked up in the routing data and
    // 0x00000005 in the placement data. The illegal id is ruled out first, and an id without a
    // place block keeps element 0.
    if (gid != DEV_ILLEGAL_GLOBAL_ID && (static_cast<std::uint32_t>(gid) & 0x80000000u) != 0)
        element = static_cast<int>(m_design.get_route_info()->get_element_enum(gid));
    else if (gid != DEV_ILLEGAL_GLOBAL_ID)
    {
        if (const DYGR_PLACE_BLOCK* block = m_design.get_place_info()->get_place_block(gid))
            element = static_cast<int>(block->get_element_enum());
    }
    const auto kind = static_cast<std::uint16_t>(element);
    // Only register sites are told apart by LAB kelo type; other elements share the value 3, so
    // each of them has a single entry in the delay table.
    return {kind, element == DEV_ELEMENT_FF_SITE ? get_lab_kelo_type(gid) : 3};
}

bool IRTM_KELO_UTIL::is_kelo_gid(int gid) const
{
    if (m_design.get_route_info() == nullptr)
        FENRO_INTERNAL_ERROR("route_info");
    if (m_design.get_place_info() == nullptr)
        FENRO_INTERNAL_ERROR("place_info");
    return is_kelo(gid, m_design.get_route_info(), m_design.get_place_info());
}

bool IRTM_KELO_UTIL::is_lab_kelo_gid(int gid) const
{
    if (m_design.get_place_info() == nullptr)
        FENRO_INTERNAL_ERROR("place_info");
    return is_lab_kelo(gid, m_design.get_place_info());
}

// Finds the kelo site that serves a control input, in the same LAB, group and half as the atom.
// Inputs other than the four handled here, and atoms without sublocation data, give the illegal
// id.
int IRTM_KELO_UTIL::get_lab_kelo_gid(const CDB_ATOM_ITERM* iterm) const
{
    const CDB_ATOM_NODE* atom = iterm->get_my_node();
    const int port = iterm->get_port_type();
    int kelo_type = -1;
    if (atom->is_ff() && (port == DB_IPORT_SCLR || port == DB_IPORT_ENA))
        kelo_type = port == DB_IPORT_SCLR ? LAB::LAB_LOCATION_KELO_SCLR : LAB::LAB_LOCATION_KELO_ENABLE;
    else if (atom->is_lutram() && (port == DB_IPORT_ACLR || port == DB_IPORT_MLAB_ENA1))
        kelo_type = port == DB_IPORT_ACLR ? LAB::LAB_LOCATION_KELO_SCLR : LAB::LAB_LOCATION_KELO_ENABLE;
    if (kelo_type == -1)
        return DEV_ILLEGAL_GLOBAL_ID;
    const FENRO_AMU& amu = *FENRO_AMU::Get();
    const FENRO_GID_LOCATION lab = fenro_gid_location(*m_design.get_die_info(), atom->get_location_index());
    LAB::LAB_SUBLOCATION_INFO info;
    if (!amu.get_gid_sublocation_info(atom->get_location_index(), info))
        return DEV_ILLEGAL_GLOBAL_ID;
    // Group, half and type together must name exactly one sublocation; that is why taking the
    // front of the range is enough.
    const auto range = amu.get_sublocation_range(info.group, info.half, kelo_type);
    if (range.size() != 1)
        FENRO_INTERNAL_ERROR("boost::size(range) == 1");
    return amu.find_sublocation_gid(lab.x, lab.y, range.front());
}

// ---- cells retiming may cross ----

bool IRTM_KELO_UTIL::is_touchable_comb(const CDB_ATOM_NODE* atom) const
{
    if (atom == nullptr || !atom->is_lcell_comb())
        return false;
    FENRO_DONT_TOUCH_QUERY query;
    query.op = AMM_OP_POST_ROUTE_RETIME;
    return !m_design.is_dont_touch(atom, query, nullptr, nullptr);
}

// True when at least one load lies in a different netlist from the driver. The fanout is walked on
// the first call and the answer is kept under the atom's id.
bool IRTM_KELO_UTIL::fans_out_across_hierarchy(const CDB_ATOM_OTERM* oterm)
{
    const CDB_ATOM_NODE* atom = oterm->get_my_node();
    const auto [entry, inserted] = m_fans_out_across_hierarchy.try_emplace(atom->get_id(), false);
    if (inserted)
        entry->second = std::ranges::any_of(oterm->fanout(CDB_TRAVERSE::FLATTEN), [atom](const CDB_ATOM_ITERM* load) {
            return load->get_my_node()->get_parent_netlist() != atom->get_parent_netlist();
        });
    return entry->second;
}

// Accepts a cell used as a plain LUT. Any carry, sum or share connection in use, or any connection
// into another netlist, rules it out; outputs without loads and undriven inputs are ignored.
bool IRTM_KELO_UTIL::is_retimeable_lut(const CDB_ATOM_NODE* atom)
{
    if (!is_touchable_comb(atom))
        return false;
    for (const CDB_ATOM_OTERM* out : atom->oterms())
    {
        if (!out->has_fanout())
            continue;
        const int usage = out->get_any_usage_as();
        if (usage == USAGE_CARRY_OUT || usage == USAGE_SUM || usage == USAGE_SHARE || fans_out_across_hierarchy(out))
            return false;
    }
    for (const CDB_ATOM_ITERM* in : atom->iterms())
    {
        if (!irtm_is_driven(in))
            continue;
        if (in->get_port_type() == DB_IPORT_CARRY_IN || in->get_port_type() == DB_IPORT_SHARE_IN ||
            source_in_other_netlist(*atom, in))
            return false;
    }
    // A mask of all ones or all zeros makes the output independent of the inputs, so such a cell
    // is refused.
    const CDB_LUTMASK mask(CDB_LUTMASK::max_num_inputs(), atom->get_lutmask());
    return !mask.is_vcc() && !mask.is_gnd();
}

// Accepts a cell used in arithmetic mode: unlike is_retimeable_lut, it allows carry connections
// and the sum output but refuses a used combinational output.
bool IRTM_KELO_UTIL::is_retimeable_arith(const CDB_ATOM_NODE* atom)
{
    if (!is_touchable_comb(atom))
        return false;
    // Having nothing that bars the cell is not enough: a cell with no used output and no driven
    // input ends with false, while one whose sum drives a load in its own netlist can pass.
    bool usable = false;
    for (const CDB_ATOM_OTERM* out : atom->oterms())
    {
        if (!out->has_fanout())
            continue;
        const int usage = out->get_any_usage_as();
        if (usage == USAGE_SUM)
        {
            // Only the sum output is tested for loads in other netlists; a used carry output
            // counts without that test.
            if (fans_out_across_hierarchy(out))
                return false;
            usable = true;
        }
        else if (usage == USAGE_CARRY_OUT)
            usable = true;
        else if (usage == USAGE_COMB_OUT || usage == USAGE_SHARE)
            return false;
    }
    for (const CDB_ATOM_ITERM* in : atom->iterms())
    {
        if (!irtm_is_driven(in))
            continue;
        const int port = in->get_port_type();
        // Inputs E to H bar the cell while A to D make it usable. Both tests compare ranges, so
        // they rely on the port constants being numbered in letter order.
        if ((port >= DB_IPORT_DATAE && port <= DB_IPORT_DATAH) || port == DB_IPORT_SHARE_IN ||
            source_in_other_netlist(*atom, in))
            return false;
        if (port == DB_IPORT_CARRY_IN || (port >= DB_IPORT_DATAA && port <= DB_IPORT_DATAD))
            usable = true;
    }
    return usable;
}

// ---- names ----

std::string IRTM_KELO_UTIL::get_gid_name(int gid) const
{
    // The illegal id has no location to look up, so messages show a question mark for it.
    return gid == DEV_ILLEGAL_GLOBAL_ID ? "?" : m_design.get_location_name(gid);
}

namespace
{
// Shared by the input and output variants below. A path a|b and a port dataa give a|b|dataa, or
// just dataa without the path; a hierarchical atom gets no port name, and a null terminal gives an
// empty string.
template <class TERM>
std::string terminal_name(const TERM* term, bool with_path)
{
    if (term == nullptr)
        return {};
    const CDB_ATOM_NODE* atom = term->get_my_node();
    std::string name = with_path ? atom->get_string_hpath() + "|" : std::string();
    if (!cdb_is_hierarchical(atom))
        name += term->get_wysiwyg_port_name();
    return name;
}
} // namespace

std::string IRTM_KELO_UTIL::get_iterm_name(const CDB_ATOM_ITERM* iterm, bool with_path)
{
    return terminal_name(iterm, with_path);
}

std::string IRTM_KELO_UTIL::get_oterm_name(const CDB_ATOM_OTERM* oterm, bool with_path)
{
    return terminal_name(oterm, with_path);
}
