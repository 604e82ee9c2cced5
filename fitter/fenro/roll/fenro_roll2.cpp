/*
 * Reassigns the input pins of one LUT so that the inputs with the least timing slack, measured
 * without their pin's own delay, get first pick, starting from the highest pin. Inputs are
 * collected with their margins, sorted, and then given pins one by one under a mask of allowed
 * pins and the number of ALE input lines still free. The pins already taken and the free line
 * count carry over from one input to the next, so the sort order decides the outcome. The result
 * is stored as a saved pin rotation per input, followed by a new delay annotation.
 */
#include "fitter/fenro/h/fenro_roll2.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_anno.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_ctree_records.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/timing/h/pti_dem_misc.h"
#include "host/timing/h/tdb_constants.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_node.h"
#include "host/timing/h/tdc_accessories.h"

#include <algorithm>
#include <climits>
#include <string>

namespace
{

// Marks a delay that is not known. It must be tested for before any arithmetic, since it is a
// large negative number and not a neutral value.
constexpr int UNDEFINED_DELAY = INT_MIN + 1;
constexpr int ALM_LUT_INPUTS = 6;
constexpr int LUT_INPUTS = 8;

const char* pin_name(int port_type)
{
    static const char* const names[] = {"DATAA", "DATAB", "DATAC", "DATAD", "DATAE",
                                        "DATAF", "DATAG", "DATAH", "UNKNOW"};
    // Anything outside the eight data ports maps to entry 8, so the table is not read past its
    // end.
    const int index = port_type - DB_IPORT_DATAA;
    return names[index >= 0 && index < 8 ? index : 8];
}

// Both sentinels, the undefined delay and INT_MAX for a missing margin, print as "inf".
std::string value_text(int value)
{
    return value == UNDEFINED_DELAY || value == INT_MAX ? "inf" : std::to_string(value);
}

} // namespace

// Copies the architecture's limits once. m_pin_bit is the mask bit of DATAA, and the masks below
// reach the other pins by shifting it left by the port number.
FENRO_ROLL2::FENRO_ROLL2(int verbose)
    : m_lab_mgr(FENRO_DESIGN::Get()->get_lab_mgr()), m_tdb_api(FENRO_DESIGN::Get()->get_tdb()),
      m_pin_bit(m_lab_mgr->pin_bit(FENRO_DESIGN::Get()->max_lut_inputs())),
      m_frag_per_half(m_lab_mgr->num_frags_per_ale() / 2), m_frag_per_ale(m_lab_mgr->num_frags_per_ale()),
      m_max_lut_inputs(FENRO_DESIGN::Get()->max_lut_inputs()),
      m_ale_lut_inputs(fenro_is_alm_family(FENRO_DESIGN::Get()->get_internal_family_enum()) ? ALM_LUT_INPUTS
                                                                                            : LUT_INPUTS),
      m_ale_input_capacity(m_lab_mgr->ale_input_capacity()), m_verbose(verbose)
{
}

// Returns true when at least one pin changed. A null LUT, or a connected input without usable
// timing, ends the call before any pin is touched.
bool FENRO_ROLL2::roll(CDB_ATOM_NODE* lut, const FENRO_WNS_MAP& map)
{
    if (lut == nullptr)
        return false;
    if (m_verbose != 0)
        fenro_debug_printf("ROLL LUT: %d", static_cast<int>(lut->get_id()));
    std::vector<ROLL_INPUT> inputs;
    if (!collect_inputs(lut, inputs, map, false))
        return false;
    order_inputs(inputs);
    const bool result = apply_roll(lut, inputs);
    // The second pass only prints, showing the values after the roll. Its print_only flag keeps it
    // from appending to the inputs again.
    if (result && m_verbose != 0)
        collect_inputs(lut, inputs, map, true);
    return result;
}

void FENRO_ROLL2::order_inputs(std::vector<ROLL_INPUT>& inputs)
{
    // The smallest adjusted margin comes first. Ties fall back to the port number, which makes the
    // result repeatable although std::sort is not stable.
    std::sort(inputs.begin(), inputs.end(), [](const ROLL_INPUT& a, const ROLL_INPUT& b) {
        return a.adjusted_margin != b.adjusted_margin ? a.adjusted_margin < b.adjusted_margin
                                                      : a.logical_port < b.logical_port;
    });
}

// Gathers source, terminal and adjusted margin per data input. An unconnected input is simply left
// out, but a connected one without a timing node, fan-in edge or cell edge fails the whole
// collection.
bool FENRO_ROLL2::collect_inputs(const CDB_ATOM_NODE* lut, std::vector<ROLL_INPUT>& inputs, const FENRO_WNS_MAP& map,
                                 bool print_only) const
{
    const TDC_ACCESSORIES* accessories = tdc_get_accessories();
    for (int port = 0; port < m_max_lut_inputs; ++port)
    {
        CDB_ATOM_ITERM* input = lut->get_input_term_by_type(DB_IPORT_DATAA + port);
        CDB_ATOM_OTERM* source = input != nullptr ? input->get_source() : nullptr;
        int delay = UNDEFINED_DELAY;
        int margin = INT_MAX;
        int adjusted = INT_MAX;
        if (source != nullptr)
        {
            // The source node's id is printed below, so a source without a node must end the
            // collection here.
            if (source->get_my_node() == nullptr)
                return false;
            const TDB_NODE* node = m_tdb_api->get_tdb_node_from_iterm(input);
            if (node == nullptr || (accessories != nullptr && accessories->is_node_excluded(node)) ||
                m_tdb_api->get_data_fanin_edge(node) == nullptr)
                return false;
            const TDB_EDGE* cell_edge = get_cell_edge(node);
            if (cell_edge == nullptr)
                return false;
            margin = m_tdb_api->get_node_min_margin(node, map, true);
            const std::array<int, 4> delays = cell_edge->get_4_delays();
            // The larger of entries 0 and 2 serves as the delay of the pin in use.
            delay = std::max(delays[0], delays[2]);
            // Adding the delay back removes the effect of the present pin, so inputs on fast and
            // slow pins compare fairly. A margin of -50 with delay 200 gives 150, and -20 with
            // delay 120 gives 100, so the second input goes first. The sentinels are caught
            // beforehand to avoid overflow.
            adjusted = margin == INT_MAX || delay == UNDEFINED_DELAY ? INT_MAX : margin + delay;
        }
        // An input without a usable margin is not stored, so apply_roll does not visit it.
        if (!print_only && adjusted != INT_MAX)
            inputs.push_back(ROLL_INPUT{source, input, adjusted, port});
        if (m_verbose != 0)
            fenro_debug_printf("  iterm: %s  delay: %-6s src: %-6d adj-margin: %-6s margin: %-6s",
                               input != nullptr ? input->get_wysiwyg_port_name() : std::string("  -  "),
                               value_text(delay),
                               source != nullptr ? static_cast<int>(source->get_my_node()->get_id()) : -1,
                               value_text(adjusted), value_text(margin));
    }
    return true;
}

// Hands out pins in the order of the list and stores each change. Later choices depend on earlier
// ones through used and free_lines.
bool FENRO_ROLL2::apply_roll(const CDB_ATOM_NODE* lut, const std::vector<ROLL_INPUT>& inputs) const
{
    bool shares_ale = false;
    const int site = m_lab_mgr->lut_site(lut, shares_ale);
    FENRO_AMU& amu = *FENRO_AMU::Get();
    // Without a LUT site or the PTI data nothing has been written yet, so leaving here changes
    // nothing.
    if (site == -1 || amu.get_pti_dem() == nullptr)
        return false;
    bool shared_a = false;
    bool shared_b = false;
    // The shares_ale value set by lut_site decides whether the LUT data inputs of the ALE count
    // against the limit as well.
    int free_lines = count_free_ale_inputs(lut, shared_a, shared_b, shares_ale);
    const unsigned allowed = allowed_pins(lut);
    std::set<int> used;
    bool result = false;
    const FENRO_ANNO* anno = m_tdb_api->get_anno();
    for (const ROLL_INPUT& entry : inputs)
    {
        const int port = entry.logical_port;
        const int saved = PTI_DEM_MISC::get_saved_pin_rotation(entry.input);
        // An input without a saved rotation sits on the pin of its own logical port.
        const int current = saved == DB_IPORT_NONE ? DB_IPORT_DATAA + port : saved;
        const int chosen = choose_pin(used, current, entry.input, allowed, site, port, free_lines, shared_a, shared_b);
        if (chosen != DB_IPORT_NONE)
        {
            FENRO_CTREE& tree = *amu.ctree();
            // An undo record is needed only while the change tree has markers and the AMU is not
            // in VCM mode. It stores the saved value, which may be DB_IPORT_NONE, so the state of
            // an input not rotated before can be described too.
            if (!amu.in_vcm_mode() && tree.has_markers())
            {
                auto record = std::make_unique<FENRO_CTREE_SET_IPORT_RECORD>();
                record->m_iterm = entry.input;
                record->m_old_port = saved;
                record->m_new_port = chosen;
                tree.push_change(std::move(record));
            }
            PTI_DEM_MISC::save_pin_rotation(entry.input, chosen);
            if (anno != nullptr)
                anno->annotate_input_edges(lut, entry.input);
            result = true;
        }
        if (m_verbose != 0)
            fenro_debug_printf("input:%s rolled to input:%s", pin_name(DB_IPORT_DATAA + port),
                               pin_name(chosen != DB_IPORT_NONE ? chosen : current));
    }
    // Annotates once more without naming a single input, after all pins of the LUT have their
    // final assignment.
    if (result && anno != nullptr)
        anno->annotate_input_edges(lut, nullptr);
    return result;
}

// Builds a mask of forbidden pins and returns its complement, so bits beyond the LUT's inputs are
// set as well. choose_pin combines it with the reachable pins.
unsigned FENRO_ROLL2::allowed_pins(const CDB_ATOM_NODE* lut) const
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    unsigned forbidden = 0;
    const CDB_ATOM_ITERM* port3 = lut->get_input_term_by_type(DB_IPORT_DATAD);
    const CDB_ATOM_OTERM* port3_source = port3 != nullptr ? port3->get_source() : nullptr;
    // DATAD is ruled out when the LUT has at most five connected inputs and its DATAD driver sits
    // in the same half of the same ALE. Every lookup result is tested against -1 first, since two
    // unplaced atoms would otherwise compare as equal.
    if (design.num_connected_lut_inputs(lut) <= 5 && port3_source != nullptr && port3_source->get_my_node() != nullptr)
    {
        int ale = -1, position = -1, source_ale = -1, source_position = -1;
        const int lab = m_lab_mgr->get_lab_of_atom(lut, &ale, &position);
        const int source_lab = m_lab_mgr->get_lab_of_atom(port3_source->get_my_node(), &source_ale, &source_position);
        if (lab != -1 && lab == source_lab && ale != -1 && ale == source_ale && position != -1 &&
            source_position != -1 && (position < m_frag_per_half) == (source_position < m_frag_per_half))
            forbidden |= m_pin_bit << 3;
    }
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    // The pin matching the logical port of each input with an A2C mapping is withheld from all
    // inputs of this LUT.
    if (a2c != nullptr && a2c->atom_has_a2c_constraints(lut))
        for (int port = 0; port < m_max_lut_inputs; ++port)
        {
            const CDB_ATOM_ITERM* input = lut->get_input_term_by_type(DB_IPORT_DATAA + port);
            if (input != nullptr && !a2c->get_atom_mapping(input).empty())
                forbidden |= m_pin_bit << port;
        }
    return ~forbidden;
}

// Returns the new pin, or DB_IPORT_NONE when the input stays on its current one. Either way the
// pin is entered in used, and free_lines may be spent.
int FENRO_ROLL2::choose_pin(std::set<int>& used, int current, const CDB_ATOM_ITERM* input, unsigned allowed, int site,
                            int logical_port, int& free_lines, bool shared_a, bool shared_b) const
{
    if (input == nullptr)
        FENRO_INTERNAL_ERROR("iterm");
    unsigned reach = m_lab_mgr->input_pin_mask(logical_port, site, input);
    const unsigned low_pins = m_pin_bit | (m_pin_bit << 1);
    // Matters when the two LUTs share a driver on DATAA or DATAB and at most one line is free. The
    // first input uses up a single free line and keeps its full reach. From then on, inputs on
    // DATAA or DATAB may only trade between those two, and the others are kept off them.
    if (free_lines <= 1 && (shared_a || shared_b))
    {
        if (free_lines == 1)
            free_lines = 0;
        else if (current == DB_IPORT_DATAA || current == DB_IPORT_DATAB)
            reach = low_pins;
        else
            reach &= ~low_pins;
    }
    const unsigned usable = allowed & reach;
    if (usable != 0)
        for (int type = DB_IPORT_DATAA + m_max_lut_inputs - 1; type >= DB_IPORT_DATAA; --type)
        {
            if (type == input->get_port_type() || (usable & (m_pin_bit << (type - DB_IPORT_DATAA))) == 0)
                continue;
            // Scanning downwards, reaching the current pin or a lower one means no higher pin was
            // available, so the input stays if its pin is still free. With DATAF and DATAE taken,
            // an input on DATAD stays there. If an earlier input took DATAD, the scan goes on to
            // lower pins.
            if (type <= current && !used.contains(current))
                break;
            if (!used.contains(type))
            {
                used.insert(type);
                return type;
            }
        }
    // Reserves the pin being kept, so no later input is moved onto it.
    used.insert(current);
    return DB_IPORT_NONE;
}

// Returns how many more input lines the LUT's ALE can take, and whether its two LUTs share the
// drivers of DATAA and DATAB. An unplaced LUT gives -1 with both flags false.
int FENRO_ROLL2::count_free_ale_inputs(const CDB_ATOM_NODE* lut, bool& shared_a, bool& shared_b,
                                       bool count_lut_drivers) const
{
    shared_a = false;
    shared_b = false;
    int ale = -1;
    int position = -1;
    const int lab = m_lab_mgr->get_lab_of_atom(lut, &ale, &position);
    if (lab == -1 || ale == -1)
        return -1;
    const std::vector<CDB_ATOM_NODE*>& slots = m_lab_mgr->get_lab_atoms(lab);
    const int base = ale * m_frag_per_ale;
    const bool first_half = position < m_frag_per_half;
    // True for an atom in the same LAB, ALE and half as the LUT being rolled. A null or unplaced
    // atom gives false.
    const auto in_own_half = [&](const CDB_ATOM_NODE* atom) {
        int source_ale = -1;
        int source_position = -1;
        return atom != nullptr && m_lab_mgr->get_lab_of_atom(atom, &source_ale, &source_position) == lab &&
               source_ale == ale && source_position != -1 && (source_position < m_frag_per_half) == first_half;
    };
    // Sets of drivers, so a signal feeding several atoms of the ALE takes one line only.
    std::set<const CDB_ATOM_OTERM*> ale_drivers;
    std::set<const CDB_ATOM_OTERM*> lut_drivers;
    for (int frag = 0; frag < m_frag_per_ale; ++frag)
    {
        const CDB_ATOM_NODE* atom = slots[static_cast<std::size_t>(base + frag)];
        if (atom == nullptr)
            continue;
        for (const CDB_ATOM_ITERM* input : atom->iterms())
        {
            const CDB_ATOM_OTERM* source = input->get_source();
            if (source == nullptr)
                continue;
            // A driver in the rolled LUT's own half is not counted against the ALE's input
            // capacity.
            if (!in_own_half(source->get_my_node()))
                ale_drivers.insert(source);
            if (count_lut_drivers && atom->is_lcell_comb() && db_is_lut_data_input(input->get_port_type()))
                lut_drivers.insert(source);
        }
    }
    // The first slot of each half is compared, and sharing is possible only when both hold a LUT.
    const CDB_ATOM_NODE* first = slots[static_cast<std::size_t>(base)];
    const CDB_ATOM_NODE* second = slots[static_cast<std::size_t>(base + m_frag_per_half)];
    if (first != nullptr && second != nullptr && first->is_lcell_comb() && second->is_lcell_comb())
    {
        const auto shares = [&](int port_type) {
            const CDB_ATOM_ITERM* a = first->get_input_term_by_type(port_type);
            const CDB_ATOM_ITERM* b = second->get_input_term_by_type(port_type);
            const CDB_ATOM_OTERM* source = b != nullptr ? b->get_source() : nullptr;
            if (a == nullptr || source == nullptr || a->get_source() != source)
                return false;
            int source_ale = -1;
            int source_position = -1;
            // A common driver does not count as shared when it sits in the second half of this
            // same ALE.
            return !(m_lab_mgr->get_lab_of_atom(source->get_my_node(), &source_ale, &source_position) == lab &&
                     source_ale == ale && source_position >= m_frag_per_half);
        };
        shared_a = shares(DB_IPORT_DATAA);
        shared_b = shares(DB_IPORT_DATAB);
    }
    // The tighter limit wins. With a LUT limit of 6 and 4 drivers, and a capacity of 8 with 7
    // drivers, the result is min(2, 1) = 1. When LUT drivers are not counted, the first term is
    // the full limit. The result can be negative, which choose_pin treats like 0.
    return std::min(m_ale_lut_inputs - static_cast<int>(lut_drivers.size()),
                    m_ale_input_capacity - static_cast<int>(ale_drivers.size()));
}

// Takes the first non-null fanout edge as the cell edge, and returns null when there is none,
// which makes collect_inputs give up on the LUT.
TDB_EDGE* FENRO_ROLL2::get_cell_edge(const TDB_NODE* node)
{
    for (TDB_EDGE* edge : node->get_fanout_edges())
        if (edge != nullptr)
            return edge;
    return nullptr;
}
