// The rewrites of AIC inference: a LUT into an AIC logic module, two small LUTs into one two-output module,
// a LUT with the single-fanout LUT feeding it into one eight-input module; in map-to-LUT mode the LUT stays
// and is only marked (and with strict mapping rewired) for the module's site. Every edit goes through the
// edit layer.

#include "fitter/fenro/h/fenro_aic.h"
#include "fitter/fenro/h/fenro_aic_infer.h"
#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "fitter/fenro/resyn/fenro_aic_error.h"
#include "host/misc/h/hdb_derived_option.h"
#include "host/netlist/h/amm_atom_mod_utility.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_types.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "host/netlist/h/hdb_assignment.h"
#include "host/netlist/h/hdb_cap_assignment_maker.h"
#include "host/netlist/h/hdb_instance_name.h"

#include <cmath>

// The text is passed separately from the condition, so the message can be worded differently from
// the expression tested. The do-while makes the macro one statement that takes a semicolon, also
// in an unbraced if.
#define AIC_AMU_ASSERT(condition, text)                                                                    \
    do                                                                                                     \
    {                                                                                                      \
        if (!(condition)) [[unlikely]]                                                                     \
            ::TARVON::report_module_internal_error((text), "FENRO", "fitter/fenro/h/fenro_amu", __LINE__); \
    } while (false)

namespace
{

constexpr std::uint64_t LOW_WORD = 0xFFFFFFFFULL;

FENRO_AMU* amu()
{
    return FENRO_AMU::Get();
}

// The LUT's data inputs numbered by their drivers, shared between the LUTs of one map: entry i of `vars` is
// the number of the signal on LUT input i (-1: none). Inputs without a driving output take no number.
void collect_input_vars(const CDB_ATOM_NODE* atom, std::map<CDB_ATOM_OTERM*, int>& numbers, std::vector<int>& vars)
{
    AIC_AMU_ASSERT(atom->is_lcell_comb(), "atom->is_lcell_comb()");
    vars.assign(8, -1);
    for (CDB_ATOM_ITERM* iterm : atom->iterms())
    {
        // The index has a meaning for data inputs alone, so it is not used until the port type has
        // passed the check below.
        const int index = iterm->get_port_type() - DB_IPORT_DATAA;
        CDB_ATOM_OTERM* driver = iterm->get_source();
        if (!db_is_lut_data_input(iterm->get_port_type()) || driver == nullptr)
            continue;
        AIC_AMU_ASSERT(FENRO_AMU::get_lut_iterm_by_index(atom, index) == iterm,
                       "FENRO_AMU::Get()->get_lut_iterm_by_index(atom, i) == iterm");
        // The size is read before the insertion, so a new driver takes the next free number and a
        // known one keeps its own. With signals a, b on the first LUT and b, c on the second, the
        // numbers are a=0, b=1, c=2, and the second LUT's entries are 1 and 2.
        const auto [it, added] = numbers.emplace(driver, static_cast<int>(numbers.size()));
        vars[static_cast<std::size_t>(index)] = it->second;
    }
}

// Every input the six-input function reads has a numbered signal: the covers need the whole support.
bool support_is_numbered(std::uint64_t mask, const std::vector<int>& vars)
{
    // Entries 6 and 7 are not tested, as the mask is a table of six inputs. An input the function
    // ignores may be without a signal.
    const CDB_LUTMASK f(6, mask);
    for (int i = 0; i < 6; ++i)
        if (!f.is_independent_of(i) && vars[static_cast<std::size_t>(i)] < 0)
            return false;
    return true;
}

CDB_ATOM_OTERM* lut_output(const CDB_ATOM_NODE* lut)
{
    return lut->get_output_term_by_type(DB_OPORT_COMB_OUT);
}

// The name of a module made from a LUT: the LUT's path with the module kind, unique since a LUT is rewritten
// once.
std::string module_name(const CDB_ATOM_NODE* lut, const char* kind)
{
    return lut->get_string_hpath() + "~" + kind;
}

} // namespace

int aic_input_port_type(int index)
{
    // The check comes before the cast below, which would turn a negative index into a huge one.
    if (index < 0 || index >= static_cast<int>(AIC_INPUT_PORT_TYPES.size()))
        ::TARVON::report_module_internal_error("0", "FENRO", "fitter/fenro/h/fenro_aic", __LINE__);
    return AIC_INPUT_PORT_TYPES[static_cast<std::size_t>(index)];
}

std::pair<int, int> aic_rounded_placer_xy(const CDB_ATOM_NODE* atom)
{
    // If the call leaves the start values alone, the result is (-1, -1). std::lround rounds halves
    // away from zero, so 2.5 becomes 3.
    float x = -1.0f;
    float y = -1.0f;
    atom->get_eplace_location(x, y);
    return {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
}

bool has_aic_site_assignment(const CDB_ATOM_NODE* atom, const char* site)
{
    // With a null site any assigned value counts; otherwise the value must equal the site.
    const auto option = HDB_DERIVED_OPTION::get_single_option(atom->get_instance_name(), AIC_SITE_VARIABLE, false);
    return option.has_value() && (site == nullptr || option->get_value() == site);
}

// A null atom gives false. map_lut_in_place sets this bit on the LUTs it rewires, and
// find_collapse_input passes over LUTs that carry it.
bool is_lut_with_bit_44(const CDB_ATOM_NODE* atom)
{
    return atom != nullptr && atom->is_lcell_comb() && atom->test_bit(CDB_ATOM_BITS_EXTENDED_LUT);
}

// Fixes input b to the value and repeats the remaining function over the whole 64-bit word, so the
// result no longer depends on b or on higher inputs. The table is read with the higher inputs at
// 0, so the mask must not depend on them, and b must be 0 to 5. For mask ABCD1234ABCD1234 and b =
// 4 the width is 16: false gives 1234123412341234 and true gives ABCDABCDABCDABCD.
std::uint64_t aic_cofactor_word(std::uint64_t mask, int b, bool value)
{
    const unsigned width = 1U << b;
    std::uint64_t word = value ? mask >> width : mask;
    word &= (std::uint64_t{1} << width) - 1;
    for (unsigned shift = width; shift < 64; shift *= 2)
        word |= word << shift;
    return word;
}

// A failed lookup is raised as an internal error here, since the callers go on to read the info
// without looking at the result.
bool FENRO_AIC::get_info_or_fail(const CDB_ATOM_NODE* lut, AIC_INFO& info)
{
    if (!m_manager->get_aic_info(lut->get_lutmask(), info))
        AIC_INTERNAL_ERROR("0");
    return true;
}

// Copies the connection of the LUT's input and points its load end at the module, so the driver
// end is carried over. The LUT input must still be connected at this point, which is why the
// callers disconnect their inputs after all module inputs are made.
void FENRO_AIC::connect_module_input(CDB_ATOM_NODE* module, int module_input, CDB_ATOM_ITERM* from_lut_input)
{
    FENRO_AMU_CONNECTION connection;
    amu()->get_amm()->get_connection(from_lut_input, connection);
    connection.tdb_source = amu()->get_timing_source(from_lut_input);
    connection.iterm = nullptr;
    connection.load_atom = module;
    connection.load_port_type = aic_input_port_type(module_input);
    connection.load_port_index = 0;
    amu()->connect_iterm(connection, true);
}

// Builds the connection from the driver alone, with no existing input to copy. The timing source
// is borrowed from the driver's first load and stays null if there is none. collapse_to_aic8 calls
// this while the old LUTs are still wired, so their loads can supply it.
void FENRO_AIC::connect_from_oterm(CDB_ATOM_NODE* atom, int port_type, CDB_ATOM_OTERM* driver)
{
    FENRO_AMU_CONNECTION connection;
    connection.oterm = driver;
    connection.driver_atom = driver->get_my_node();
    connection.driver_port_type = driver->get_port_type();
    connection.driver_port_index = static_cast<std::uint16_t>(driver->get_port_index());
    const CDB_ATOM_ITERM* first = driver->get_first_fanout();
    connection.tdb_source = first != nullptr ? amu()->get_timing_source(first) : nullptr;
    connection.load_atom = atom;
    connection.load_port_type = port_type;
    amu()->connect_iterm(connection, true);
}

void FENRO_AIC::move_loads(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to)
{
    // The edit layer records the move whenever a change tree holds a marker.
    amu()->move_all_loads(from, to);
}

void FENRO_AIC::place_like(CDB_ATOM_NODE* module, const CDB_ATOM_NODE* lut)
{
    const auto [x, y] = aic_rounded_placer_xy(lut);
    amu()->set_location(module, -1, static_cast<float>(x), static_cast<float>(y), false);
}

void FENRO_AIC::assign_aic_location(const CDB_ATOM_NODE* atom, const char* value)
{
    // The maker is built on first use, from the namespace of the atom at hand, and kept for later
    // assignments.
    if (m_assignment_maker == nullptr)
    {
        m_assignment_maker = std::make_unique<HDB_CAP_ASSIGNMENT_MAKER>(atom->get_instance_name()->get_namespace());
        m_assignment_maker->set_processing_flag(1, true);
    }
    // The target is the atom's path below the namespace's root, which is the design's root here.
    const HDB_RAW_ASSIGNMENT_DATA data{
        .variable = AIC_SITE_VARIABLE, .value = value, .target = atom->get_string_hpath()};
    HDB_ASSIGNMENT* assignment = m_assignment_maker->make(data);
    AIC_ASSERT(assignment != nullptr, "assignment");
    assignment->set_flag(5);
}

// Chooses the mask by which physical inputs are in use. With up to four inputs, or eight of which
// 5, 6 and 7 are free, the truth table word serves as it is. With input 6 or 7 in use the mask is
// one of two constants, and the function is then set by which signal goes to which input. Sizes
// other than 1, 2, 4 and 8 fail the assertion.
std::uint64_t FENRO_AIC::module_lutmask(const AIC_INFO& info) const
{
    const std::size_t n = info.m_inputs.size();
    // A single literal lies on one input of the smallest module, whose table word is the function as well.
    if (n == 1 || n == 2 || n == 4)
        return info.m_tt[0];
    AIC_ASSERT(n == 8, "ainfo->m_inputs.size() == 8");
    const auto used = [&](int k) { return info.m_inputs[static_cast<std::size_t>(k)] != -1; };
    if (used(6) || used(7))
        return used(7) ? AIC_MASK_FULL_AIC8 : AIC_MASK_AIC8_NO_INPUT7;
    if (!used(5))
        return info.m_tt[0];
    // Input 5 inverted and the output inverted.
    const std::uint64_t word = ~info.m_tt[0];
    // Input 5 selects the 32-bit half, so exchanging the halves inverts it. For input 0 AND input
    // 5 the table word is AAAAAAAA00000000, its complement 55555555FFFFFFFF, and the returned mask
    // FFFFFFFF55555555.
    return (word << 32) | (word >> 32);
}

// Tells whether the LUT driving this input and the LUT reading it fit into one eight-input module,
// without editing the netlist. The driver must have no other load, since its output is absorbed by
// the merge. `info` may be null and is filled on success alone.
bool FENRO_AIC::can_collapse_to_aic8(const CDB_ATOM_ITERM* load_input, AIC_COLLAPSE_INFO* info)
{
    CDB_ATOM_OTERM* driver_out = load_input->get_source();
    if (driver_out == nullptr || driver_out->get_number_of_fanout() != 1)
        return false;
    const CDB_ATOM_NODE* load = load_input->get_my_node();
    const CDB_ATOM_NODE* driver = driver_out->get_my_node();
    if (!driver->is_lcell_comb())
        return false;
    std::map<CDB_ATOM_OTERM*, int> numbers;
    std::vector<int> load_vars;
    std::vector<int> driver_vars;
    collect_input_vars(load, numbers, load_vars);
    collect_input_vars(driver, numbers, driver_vars);
    // The count includes the signal between the two LUTs, so six or seven outside signals are
    // accepted. A load reading a, b, c and the driver's output, with a driver reading c, d, e, f,
    // gives 4 + 3 = 7 numbers and passes.
    if (numbers.size() != 7 && numbers.size() != 8)
        return false;
    const std::uint64_t load_mask = load->get_lutmask();
    const std::uint64_t driver_mask = driver->get_lutmask();
    if (!support_is_numbered(load_mask, load_vars) || !support_is_numbered(driver_mask, driver_vars))
        return false;
    const int var = numbers.at(driver_out);
    AIC* tree = m_manager->collapse_pair(load_mask, load_vars, driver_mask, driver_vars, var);
    if (tree == nullptr)
        return false;
    if (info != nullptr)
    {
        info->signals = numbers;
        info->tree = tree;
    }
    if (fenro_msg_debug_enabled(2))
        fenro_msg_debug(2, "Can collapsed to AIC8 : %016llX -> %d -> %016llX ==> %s",
                        static_cast<unsigned long long>(driver_mask), var, static_cast<unsigned long long>(load_mask),
                        m_manager->to_string(tree).c_str());
    return true;
}

// Returns the first input, in terminal order, whose driver can be merged, and leaves `out`
// untouched when there is none. Chain members, LUTs with the extended bit and LUTs with fewer than
// two connected inputs are ruled out on both sides before the collapse test is run.
bool FENRO_AIC::find_collapse_input(CDB_ATOM_NODE* load, CDB_ATOM_ITERM*& out)
{
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    if (!load->is_lcell_comb() || is_lcell_part_of_a_chain(load) || is_lut_with_bit_44(load) ||
        design->num_connected_lut_inputs(load) < 2)
        return false;
    for (CDB_ATOM_ITERM* iterm : load->iterms())
    {
        const CDB_ATOM_OTERM* source = iterm->get_source();
        if (!db_is_lut_data_input(iterm->get_port_type()) || source == nullptr)
            continue;
        const CDB_ATOM_NODE* driver = source->get_my_node();
        if (driver->is_lcell_comb() && !is_lcell_part_of_a_chain(driver) && !is_lut_with_bit_44(driver) &&
            design->num_connected_lut_inputs(driver) > 1 && can_collapse_to_aic8(iterm, nullptr))
        {
            out = iterm;
            return true;
        }
    }
    return false;
}

// Replaces the load and, once nothing reads it, its driver by one module, so pointers to either
// LUT must not be used afterwards. `index` counts the load's data inputs from DATAA. The collapse
// test is run again here, this time to obtain the tree and the signal numbers.
CDB_ATOM_NODE* FENRO_AIC::collapse_to_aic8(CDB_ATOM_NODE* load, int index)
{
    AIC_ASSERT(load->is_lcell_comb(), "load->is_lcell_comb()");
    CDB_ATOM_ITERM* merge_iterm = load->get_input_term_by_type(DB_IPORT_DATAA + index);
    AIC_ASSERT(merge_iterm != nullptr, "merge_iterm");
    CDB_ATOM_OTERM* driver_out = merge_iterm->get_source();
    AIC_COLLAPSE_INFO info;
    AIC_ASSERT(can_collapse_to_aic8(merge_iterm, &info), "0");
    CDB_ATOM_NODE* driver = driver_out->get_my_node();
    CDB_ATOM_OTERM* load_out = lut_output(load);

    CDB_ATOM_NODE* module = amu()->create_logic_module(load, module_name(load, "aic8"), AIC_OPORT_AIC8, true);
    std::array<CDB_ATOM_OTERM*, 8> signals{};
    // Turns the map around, from signal number to driver, since the leaves of the tree are known
    // by number.
    for (const auto& [oterm, number] : info.signals)
    {
        AIC_ASSERT(number < 8, "it.second < 8");
        signals[static_cast<std::size_t>(number)] = oterm;
    }
    std::vector<const AIC*> inputs;
    m_manager->truth_table_of(info.tree, inputs);
    // The mask is a fixed pattern, so the function rests on which signal is connected to which
    // module input below.
    module->set_lutmask(AIC_MASK_FULL_AIC8);
    for (std::size_t k = 0; k < inputs.size() && k < 8; ++k)
    {
        const AIC* leaf = inputs[k];
        if (leaf == nullptr || !leaf->is_var())
            continue;
        const int var = m_manager->var_index(leaf);
        if (var >= 0 && var < 8 && signals[static_cast<std::size_t>(var)] != nullptr)
            connect_from_oterm(module, aic_input_port_type(static_cast<int>(k)),
                               signals[static_cast<std::size_t>(var)]);
    }
    CDB_ATOM_OTERM* module_out = module->get_output_term_by_type(AIC_OPORT_AIC8);
    move_loads(load_out, module_out);
    place_like(module, load);
    // The collapsing input goes first: deleting the load outside a trial frees its terminals.
    amu()->disconnect_iterm(merge_iterm, nullptr, false);
    amu()->delete_atom(load);
    // The driver had one load, the input just cut, so it has normally become idle; the test keeps
    // it if anything still reads it.
    if (!driver_out->has_fanout())
        amu()->delete_atom(driver);
    amu()->get_tdb_api()->rebuild_atom(module_out);
    assign_aic_location(module, AIC_SITE_LOGIC_MODULE);
    return module;
}

// When physical input 6 or 7 is in use, module_lutmask returns a constant that says nothing about
// the particular function, so the mask alone cannot stand for it. In map-to-LUT mode the LUT stays
// and keeps a real mask.
bool FENRO_AIC::module_mask_holds_function(const AIC_INFO& info) const
{
    const std::vector<int>& inputs = info.m_inputs;
    return m_settings.map_to_lut || inputs.size() < 8 || (inputs[6] == -1 && inputs[7] == -1);
}

// Replaces the LUT by a module of its own, or in map-to-LUT mode hands it to map_lut_in_place. The
// order matters: module inputs are copied from the LUT's live ones, then those are cut, the loads
// moved and the LUT deleted last. On this path the pointer passed in is dead afterwards.
CDB_ATOM_NODE* FENRO_AIC::convert_lut(CDB_ATOM_NODE* lut)
{
    if (m_settings.map_to_lut)
        return map_lut_in_place(lut);
    AIC_INFO info;
    get_info_or_fail(lut, info);
    const std::size_t n = info.m_inputs.size();
    // Forms with 1, 2 or 4 inputs go into a four-input module and those with 8 into an eight-input
    // one. A size such as 3 or 6 fails the assertion in module_lutmask.
    const bool eight = n > 4;
    if (!eight)
        AIC_ASSERT(info.m_depth <= 2, "ainfo.m_depth <= 2");
    const int out_type = eight ? AIC_OPORT_AIC8 : AIC_OPORT_AIC4_A;
    CDB_ATOM_NODE* module = amu()->create_logic_module(lut, module_name(lut, eight ? "aic8" : "aic4"), out_type, true);
    const std::uint64_t mask = module_lutmask(info);
    if (m_settings.verbose > 1)
        fenro_msg_debug(2, "AIC: Conv lut%d (aid=%d mask=%016llX) -> aic%zu (aid=%d mask=%016llX) -- %s",
                        info.m_num_supp, static_cast<int>(lut->get_id()),
                        static_cast<unsigned long long>(lut->get_lutmask()), n, static_cast<int>(module->get_id()),
                        static_cast<unsigned long long>(mask), module->get_string_hpath().c_str());
    module->set_lutmask(mask);
    std::vector<CDB_ATOM_ITERM*> used;
    for (std::size_t j = 0; j < n; ++j)
    {
        // Entry j names the LUT input that feeds physical input j, and -1 marks a free one. The
        // same LUT input may stand at several places, so it is not cut inside this loop.
        const int g = info.m_inputs[j];
        if (g == -1)
            continue;
        CDB_ATOM_ITERM* iterm = FENRO_AMU::get_lut_iterm_by_index(lut, g);
        AIC_ASSERT(iterm != nullptr, "iterm");
        connect_module_input(module, static_cast<int>(j), iterm);
        used.push_back(iterm);
    }
    // An input on several physical inputs is found free the second time.
    for (CDB_ATOM_ITERM* iterm : used)
        amu()->disconnect_iterm(iterm, nullptr, false);
    CDB_ATOM_OTERM* module_out = module->get_output_term_by_type(out_type);
    move_loads(lut_output(lut), module_out);
    place_like(module, lut);
    amu()->delete_atom(lut);
    amu()->get_tdb_api()->rebuild_atom(module_out);
    assign_aic_location(module, AIC_SITE_LOGIC_MODULE);
    return module;
}

// Puts two small LUTs into one module: the first function takes the low 32 bits of the mask and
// the first output, the second the high 32 bits and the second output. In map-to-LUT mode both
// stay separate atoms, and the first is returned to stand for the pair.
CDB_ATOM_NODE* FENRO_AIC::merge_luts(const AIC_PAIR& pair)
{
    if (m_settings.map_to_lut)
    {
        map_pair_member_in_place(pair.m_a);
        map_pair_member_in_place(pair.m_b);
        return pair.m_a;
    }
    const std::array<CDB_ATOM_NODE*, 2> luts{pair.m_a, pair.m_b};
    std::array<AIC_INFO, 2> info;
    std::array<std::uint64_t, 2> masks{};
    std::array<CDB_ATOM_OTERM*, 2> outputs{};
    for (std::size_t k = 0; k < 2; ++k)
    {
        outputs[k] = lut_output(luts[k]);
        get_info_or_fail(luts[k], info[k]);
        AIC_ASSERT(info[k].m_inputs.size() <= 4, "ainfo[i].m_inputs.size() <= 4");
        // Padding to four entries lets the wiring loop below treat one- and two-input functions
        // like four-input ones.
        info[k].m_inputs.resize(4, -1);
        masks[k] = info[k].m_tt[0];
    }
    AIC_ASSERT(info[1].m_inputs.size() <= 4, "ainfo[1].m_inputs.size() <= 4");
    CDB_ATOM_NODE* module = amu()->create_logic_module(luts[0], module_name(luts[0], "aic4"), AIC_OPORT_AIC4_A, true);
    CDB_ATOM_OTERM* second_out = amu()->get_amm()->get_netlist()->get_or_create_oterm(module, AIC_OPORT_AIC4_B, 0);
    // Each function comes on inputs 0 to 3. The first has its input 0 moved to mask input 4, the
    // second its input 1. This leaves mask input 0 of the first and mask input 1 of the second
    // free, which dedupe_merged_inputs relies on.
    CDB_LUTMASK low(6, masks[0]);
    low.switch_inputs(0, 4);
    CDB_LUTMASK high(6, masks[1]);
    high.switch_inputs(1, 4);
    // Neither function needs mask input 5, so 32 bits hold each of them whole.
    const std::uint64_t mask = (high.get_value() << 32) | (low.get_value() & LOW_WORD);
    module->set_lutmask(mask);
    if (m_settings.verbose > 1)
        fenro_msg_debug(2,
                        "AIC: Merge lut%d (aid=%d mask=%016llX) +  lut%d (aid=%d mask=%016llX)  -> aic8 (aid=%d "
                        "mask=%016llX) -- %s",
                        info[0].m_num_supp, static_cast<int>(luts[0]->get_id()),
                        static_cast<unsigned long long>(luts[0]->get_lutmask()), info[1].m_num_supp,
                        static_cast<int>(luts[1]->get_id()), static_cast<unsigned long long>(luts[1]->get_lutmask()),
                        static_cast<int>(module->get_id()), static_cast<unsigned long long>(mask),
                        module->get_string_hpath().c_str());
    // Place 4 * k + p holds the module input for input p of LUT k. The table must agree with the
    // exchanges made above: the first LUT's input 0, now mask input 4, goes to module input 6, and
    // the second LUT's input 1, at place 5, goes to module input 7.
    constexpr std::array<int, 8> ORDER{6, 1, 2, 3, 0, 7, 4, 5};
    std::vector<CDB_ATOM_ITERM*> used;
    for (std::size_t k = 0; k < 2; ++k)
        for (std::size_t p = 0; p < 4; ++p)
        {
            const int g = info[k].m_inputs[p];
            if (g == -1)
                continue;
            AIC_AMU_ASSERT(luts[k]->is_lcell_comb(), "atom->is_lcell_comb()");
            CDB_ATOM_ITERM* iterm = FENRO_AMU::get_lut_iterm_by_index(luts[k], g);
            AIC_ASSERT(iterm != nullptr, "iterm");
            connect_module_input(module, ORDER[4 * k + p], iterm);
            used.push_back(iterm);
        }
    for (CDB_ATOM_ITERM* iterm : used)
        amu()->disconnect_iterm(iterm, nullptr, false);
    place_like(module, luts[0]);
    const std::array<CDB_ATOM_OTERM*, 2> module_outs{module->get_output_term_by_type(AIC_OPORT_AIC4_A), second_out};
    for (std::size_t k = 0; k < 2; ++k)
    {
        move_loads(outputs[k], module_outs[k]);
        amu()->delete_atom(luts[k]);
    }
    // The rebuild waits until both LUTs are gone and both outputs have their final loads.
    for (const CDB_ATOM_OTERM* out : module_outs)
        amu()->get_tdb_api()->rebuild_atom(out);
    assign_aic_location(module, AIC_SITE_LOGIC_MODULE);
    // This has to follow the wiring and the mask, as it reads the drivers of the module's inputs
    // and rewrites the mask set above.
    dedupe_merged_inputs(module);
    return module;
}

namespace
{

CDB_ATOM_ITERM* module_input(const CDB_ATOM_NODE* module, int index)
{
    return module->get_input_term_by_type(aic_input_port_type(index));
}

CDB_ATOM_OTERM* module_input_driver(const CDB_ATOM_NODE* module, int index)
{
    const CDB_ATOM_ITERM* iterm = module_input(module, index);
    return iterm != nullptr ? iterm->get_source() : nullptr;
}

// A signal on several module inputs of one half is read through the first of them.
bool dedupe_half_inputs(const CDB_ATOM_NODE* module, CDB_LUTMASK& half, const std::array<int, 4>& module_inputs,
                        const std::array<int, 4>& mask_inputs)
{
    bool changed = false;
    std::map<const CDB_ATOM_OTERM*, int> seen;
    for (std::size_t i = 0; i < module_inputs.size(); ++i)
    {
        CDB_ATOM_ITERM* iterm = module_input(module, module_inputs[i]);
        const CDB_ATOM_OTERM* driver = iterm != nullptr ? iterm->get_source() : nullptr;
        if (driver == nullptr)
            continue;
        // The list order decides which input survives. With one signal on module inputs 6 and 2 of
        // the first half, 6 is seen first, so input 2 is cut and mask input 2 is folded into mask
        // input 4.
        const auto [it, first] = seen.emplace(driver, mask_inputs[i]);
        if (first)
            continue;
        amu()->disconnect_iterm(iterm, nullptr, false);
        half.merge_input_to(mask_inputs[i], it->second);
        changed = true;
    }
    return changed;
}

// The first of the listed module inputs that carries the signal of `index` is read through `index` instead.
bool share_input(const CDB_ATOM_NODE* module, CDB_LUTMASK& half, int index, int mask_input,
                 const std::array<int, 3>& module_inputs, const std::array<int, 3>& mask_inputs)
{
    const CDB_ATOM_OTERM* driver = module_input_driver(module, index);
    if (driver == nullptr)
        return false;
    // One match is enough, because dedupe_half_inputs has already left each signal on a single
    // input of the half.
    for (std::size_t i = 0; i < module_inputs.size(); ++i)
    {
        CDB_ATOM_ITERM* iterm = module_input(module, module_inputs[i]);
        if (iterm == nullptr || iterm->get_source() != driver)
            continue;
        amu()->disconnect_iterm(iterm, nullptr, false);
        half.merge_input_to(mask_inputs[i], mask_input);
        return true;
    }
    return false;
}

} // namespace

void FENRO_AIC::dedupe_merged_inputs(CDB_ATOM_NODE* module)
{
    const std::uint64_t mask = module->get_lutmask();
    const std::uint64_t low = mask & LOW_WORD;
    const std::uint64_t high = mask >> 32;
    // Each 32-bit half is repeated to fill a six-input table, so mask input 5 has no effect while
    // inputs are folded. It also lets the upper word of half1 be taken directly when the mask is
    // put together again.
    CDB_LUTMASK half0(6, low | (low << 32));
    CDB_LUTMASK half1(6, high | (high << 32));
    bool changed = dedupe_half_inputs(module, half0, {6, 3, 2, 1}, {4, 3, 2, 1});
    // The call stands before the `||` so that it runs even when something has changed already;
    // with the operands exchanged its edits would be skipped. The same holds for the two calls
    // below.
    changed = dedupe_half_inputs(module, half1, {7, 5, 4, 0}, {4, 3, 2, 0}) || changed;
    // Module inputs 0 and 1 reach both functions (mask input 0 of the first, mask input 1 of the second, which
    // their own LUTs leave unused): a signal of the other LUT on them is read there instead of on an input of its
    // own. The second function reads module inputs 4, 5, 7 as mask inputs 2, 3, 4, the first 2, 3, 6.
    changed = share_input(module, half1, 1, 1, {4, 5, 7}, {2, 3, 4}) || changed;
    changed = share_input(module, half0, 0, 0, {2, 3, 6}, {2, 3, 4}) || changed;
    if (changed)
        module->set_lutmask((half1.get_value() & ~LOW_WORD) | (half0.get_value() & LOW_WORD));
}

// Keeps the LUT and, with strict mapping, rewires it to a split form. One input picks between two
// halves of the table and moves to DATAH, while the upper half reads its inputs 2 and 3 through
// DATAF and DATAG.
CDB_ATOM_NODE* FENRO_AIC::map_lut_in_place(CDB_ATOM_NODE* lut)
{
    if (!m_settings.strict_lut)
    {
        assign_aic_location(lut, AIC_SITE_LOGIC_MODULE);
        return lut;
    }
    const std::uint64_t mask = lut->get_lutmask();
    const CDB_LUTMASK f(6, mask);
    // Input 5 splits the table if the function reads it, otherwise input 4 is tried. A function
    // that reads neither fails the `rewirable` test below.
    const int b = f.is_independent_of(5) ? 4 : 5;
    const std::uint64_t lo = aic_cofactor_word(mask, b, false);
    const std::uint64_t hi = aic_cofactor_word(mask, b, true);
    const CDB_LUTMASK lo_f(6, lo);
    const CDB_LUTMASK hi_f(6, hi);
    CDB_ATOM_ITERM* split = FENRO_AMU::get_lut_iterm_by_index(lut, b);
    CDB_ATOM_ITERM* c_input = FENRO_AMU::get_lut_iterm_by_index(lut, 2);
    CDB_ATOM_ITERM* d_input = FENRO_AMU::get_lut_iterm_by_index(lut, 3);
    // The drivers are fetched before any input is cut, as the twins are connected after c_input
    // and d_input may have been disconnected.
    CDB_ATOM_OTERM* c_driver = c_input != nullptr ? c_input->get_source() : nullptr;
    CDB_ATOM_OTERM* d_driver = d_input != nullptr ? d_input->get_source() : nullptr;
    // The split layout needs a function of input 5 or 4, and a driver for each twin input the upper half
    // reads; any other LUT keeps its wiring and only takes the site.
    const bool rewirable = !f.is_independent_of(b) && split != nullptr &&
                           (hi_f.is_independent_of(2) || c_driver != nullptr) &&
                           (hi_f.is_independent_of(3) || d_driver != nullptr);
    if (rewirable)
    {
        FENRO_AMU_CONNECTION connection;
        amu()->disconnect_iterm(split, &connection, false);
        connection.iterm = nullptr;
        connection.load_atom = lut;
        connection.load_port_type = DB_IPORT_DATAH;
        connection.load_port_index = 0;
        amu()->connect_iterm(connection, true);
        // A split on input 5 already has the two cofactors in the two halves of the mask. For a
        // split on input 4 the mask is rebuilt in that layout: ABCD1234ABCD1234 becomes
        // ABCDABCD12341234.
        if (b == 4)
            amu()->set_lutmask(lut, (hi << 32) | (lo & LOW_WORD));
        AIC_AMU_ASSERT(lut->is_lcell_comb(), "atom->is_lcell_comb()");
        // Inputs 2 and 3 now serve the lower half, the upper one having its twins, so each is cut
        // if the lower half ignores it.
        if (c_input != nullptr && lo_f.is_independent_of(2))
            amu()->disconnect_iterm(c_input, nullptr, false);
        if (d_input != nullptr && lo_f.is_independent_of(3))
            amu()->disconnect_iterm(d_input, nullptr, false);
        if (!hi_f.is_independent_of(2))
            connect_from_oterm(lut, DB_IPORT_DATAF, c_driver);
        if (!hi_f.is_independent_of(3))
            connect_from_oterm(lut, DB_IPORT_DATAG, d_driver);
        lut->set_bit(CDB_ATOM_BITS_EXTENDED_LUT);
    }
    assign_aic_location(lut, AIC_SITE_LOGIC_MODULE);
    return lut;
}

// With strict mapping, sees to it that the highest of inputs 0 to 3 that the function reads sits
// on input 3. For input 0 AND input 1, mask 8888888888888888, n is 1: the signal of input 1 moves
// to input 3 and the mask becomes AA00AA00AA00AA00. When n is 3 nothing has to move.
CDB_ATOM_NODE* FENRO_AIC::map_pair_member_in_place(CDB_ATOM_NODE* lut)
{
    if (m_settings.strict_lut)
    {
        CDB_LUTMASK f(6, lut->get_lutmask());
        int n = 3;
        while (n >= 0 && f.is_independent_of(n))
            --n;
        // A function of none of inputs 0 to 3 keeps its wiring and only takes the site.
        if (n >= 0 && n < 3)
        {
            CDB_ATOM_ITERM* iterm = FENRO_AMU::get_lut_iterm_by_index(lut, n);
            AIC_ASSERT(iterm != nullptr, "iterm");
            // Input 3 is one the function ignores: whatever it carried is dropped first.
            if (CDB_ATOM_ITERM* d_input = FENRO_AMU::get_lut_iterm_by_index(lut, 3))
                amu()->disconnect_iterm(d_input, nullptr, false);
            FENRO_AMU_CONNECTION connection;
            // Cutting the input also fills `connection` with its old wiring, of which the load end
            // is then redirected to input 3.
            amu()->disconnect_iterm(iterm, &connection, false);
            connection.iterm = nullptr;
            connection.load_atom = lut;
            connection.load_port_type = DB_IPORT_DATAA + 3;
            connection.load_port_index = 0;
            amu()->connect_iterm(connection, true);
            // The mask follows the wire: exchanging the two inputs in the table keeps the LUT's
            // function of its signals the same.
            f.switch_inputs(3, n);
            amu()->set_lutmask(lut, f.get_value());
        }
    }
    assign_aic_location(lut, AIC_SITE_LOGIC_MODULE);
    return lut;
}
