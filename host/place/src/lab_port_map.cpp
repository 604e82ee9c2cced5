/*
 * Translates between terminals of placed atoms, gids of routing elements and cell-port names, for
 * LABs, IO pads and RAM or DSP blocks. The atom's location gives a site, and the site's z together
 * with the port type gives an index, which route_element_gid turns into a gid. LAB inputs are
 * numbered eight per ALM; the ALM outputs start at num_alm_input_res, four per ALM, and the
 * further outputs have a range of their own. A terminal without a mapping gives -1, an empty list
 * or the null symbol.
 */
#include "host/place/h/lab_port_map.h"

#include "host/device/h/dev_block_ports.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_place.h"
#include "host/dygr/h/dygr_route.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"

#include <array>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace
{
// An ALM spans six z values: 0 and 3 are the LUTs of its two halves, 1, 2, 4 and 5 their
// registers. So z = 16 is ALM 2, sub-location 4, the first register of the second half.
constexpr int SUBLOCATIONS_PER_ALM = 6;

// Cell-port names of the LEIM positions 0..7 (E, D0, C0, A, B, C1, D1, F).
constexpr std::array<const char*, 8> LEIM_PORT_NAMES{"leime", "leimd0", "leimc0", "leima",
                                                     "leimb", "leimc1", "leimd1", "leimf"};

// Cell-port names of an ALM's outputs 2 half + j.
constexpr std::array<const char*, 4> LABOUT_PORT_NAMES{"b0leout[0]", "b0leout[1]", "b1leout[0]", "b1leout[1]"};

// Cell-port name of an ALM output's LAB index; empty for an index of no ALM output.
std::string_view alm_output_name(DEV_FAMILY_ENUM base_family, const DEV_LAB_GEOMETRY& geometry, int index)
{
    // ALM 2's output 3 lies 4 * 2 + 3 = 11 past the inputs, and 11 % 4 = 3 gives b1leout[1].
    const int output = index - geometry.num_alm_input_res;
    if (output >= 0 && output < 4 * geometry.alms_per_lab)
        return LABOUT_PORT_NAMES[static_cast<std::size_t>(output % 4)];
    // The further outputs carry a LUT's own output: on base 29 five fractured-LUT outputs then five six-input
    // ones per half LAB, on base 44 one six-input output per ALM.
    const int further = index - geometry.first_further_output();
    if (further < 0 || further >= geometry.further_outputs)
        return {};
    // For DEV_FAMILY_JW the pattern repeats every ten: further output 12 is a lut5out, 17 a
    // lut6out.
    return base_family != DEV_FAMILY_JW || further % 10 >= 5 ? "lut6out" : "lut5out";
}

int route_element_gid(const DEV_DEVICE& device, DEV_ELEMENT_ENUM element, int x, int y, int index)
{
    return device.get_dygr_die_info()->get_route_info()->get_route_element_gid(element, x, y, 0, index);
}

bool is_block(const CDB_ATOM_NODE* node)
{
    return node->is_ram_block() || node->is_mac();
}

// A block's clocks, clock enables and clears come from the clock network and the block's own control lines, as a
// LAB's do: only its data inputs are routed.
bool is_routed_block_input(const CDB_ATOM_ITERM* iterm)
{
    switch (iterm->get_port_type())
    {
    case DB_IPORT_ACLR:
    case DB_IPORT_CLK:
    case DB_IPORT_ENA:
    case DB_IPORT_BLOCK_CLK0:
    case DB_IPORT_BLOCK_CLK1:
    case DB_IPORT_MLAB_ENA0:
    case DB_IPORT_MLAB_ENA1: return false;
    default: return !iterm->is_global();
    }
}

// Position of `term` among its block's routed terminals of its kind ordered by port type and index: the
// ordering does not depend on the order the terminals were made in.
template <class TERM>
int block_ordinal(const TERM* term, const std::vector<TERM*>& terms)
{
    const auto key = [](const TERM* t) { return std::pair(t->get_port_type(), t->get_port_index()); };
    int ordinal = 0;
    for (const TERM* other : terms)
    {
        // Skipping the unrouted inputs keeps the numbering of the routed ones free of gaps. Output
        // terminals all count.
        if constexpr (std::is_same_v<TERM, CDB_ATOM_ITERM>)
            if (!is_routed_block_input(other))
                continue;
        // The ordinal is the number of smaller keys, so the list need not be sorted: among (4, 1),
        // (4, 0) and (7, 0) the last gets 2. Equal keys would share an ordinal, so a port type and
        // index must be unique within a block.
        if (key(other) < key(term))
            ++ordinal;
    }
    return ordinal;
}
// The output (2 half + 1: the half's LUT output) an AIC logic module's function leaves its ALM by; -1 for none.
int aic_output(int port_type)
{
    switch (port_type)
    {
    case DB_OPORT_AIC8:
    case DB_OPORT_AIC4_A: return 1;
    case DB_OPORT_AIC4_B: return 3;
    default: return -1;
    }
}
} // namespace

LAB_PORT_MAP::LAB_PORT_MAP(const DEV_DEVICE& device)
    : m_device(device), m_base_family(device.get_basic_info()->get_base_family_enum())
{
}

// Gives the LEIM position 0..7 within the ALM, or -1 when the port is no data input or the atom
// kind does not match the sub-location. C and D have a LEIM for each half, while A, B, E and F
// serve both: DATAC at sub-location 3 gives DEV_LEIM_C1, but DATAA gives DEV_LEIM_A at 0 and at 3.
int LAB_PORT_MAP::leim_position(bool is_lut, int sub_location, int port_type, int base_family)
{
    const int half = sub_location / 3;
    if (is_lut)
    {
        if (sub_location % 3 != 0 || !db_is_lut_data_input(port_type))
            return -1;
        switch (port_type)
        {
        case DB_IPORT_DATAA: return DEV_LEIM_A;
        case DB_IPORT_DATAB: return DEV_LEIM_B;
        case DB_IPORT_DATAC: return half == 0 ? DEV_LEIM_C0 : DEV_LEIM_C1;
        case DB_IPORT_DATAD: return half == 0 ? DEV_LEIM_D0 : DEV_LEIM_D1;
        case DB_IPORT_DATAE: return DEV_LEIM_E;
        case DB_IPORT_DATAF: return DEV_LEIM_F;
        default: return -1;
        }
    }
    if (sub_location % 3 == 0 || port_type != DB_IPORT_DATA_IN)
        return -1;
    // The fallback takes only the first wire-LUT LEIM of the half; get_register_wirelut_tlps lists
    // them all.
    const int direct = dev_register_direct_leim(base_family, sub_location);
    // A register wired to no LEIM (base 52's second registers) takes its half's wire-LUT.
    return direct >= 0 ? direct : dev_wirelut_leims(half).front();
}

// A negative location counts as unplaced. On false, site has not been written.
bool LAB_PORT_MAP::site_of(int location, SITE& site) const
{
    if (location < 0)
        return false;
    const DYGR_PLACE_BLOCK* block = m_device.get_dygr_die_info()->get_place_info()->get_place_block(location);
    if (block == nullptr)
        return false;
    site = {block->get_x(), block->get_y(), block->get_z(), block->get_element_enum()};
    return true;
}

// An AIC site's z holds no sub-location, so the ALM is the remainder by the ALMs per LAB: with ten
// of them, z = 123 is ALM 3. On the other sites z = 23 is ALM 3, as 23 / 6. The result is -1 when
// an AIC site's family has no LAB geometry.
int LAB_PORT_MAP::alm_of(const SITE& site) const
{
    if (site.element != DEV_ELEMENT_AIC_SITE)
        return site.z / SUBLOCATIONS_PER_ALM;
    const DEV_LAB_GEOMETRY* geometry = dev_lab_geometry(m_base_family);
    return geometry == nullptr ? -1 : site.z % geometry->alms_per_lab;
}

int LAB_PORT_MAP::lab_re_gid(const SITE& site, int lab_index) const
{
    return route_element_gid(m_device, DEV_ELEMENT_LAB_RE, site.x, site.y, lab_index);
}

// Global inputs and atoms without a site are turned away before the node kind is looked at. Pads
// then use the site's own z as index, logic modules, LUTs and registers use a LAB input index, and
// RAM or MAC blocks use the terminal's rank among the routed inputs.
int LAB_PORT_MAP::get_iterm_tlp(const CDB_ATOM_ITERM* iterm) const
{
    const CDB_ATOM_NODE* node = iterm->get_my_node();
    SITE site;
    if (iterm->is_global() || !site_of(node->get_location_index(), site))
        return -1;
    if (node->is_io_pad())
        return iterm->get_port_type() == DB_IPORT_DATA_IN
                   ? route_element_gid(m_device, DEV_ELEMENT_IO_DATAIN, site.x, site.y, site.z)
                   : -1;
    if (node->is_logic_module())
    {
        const int position = db_aic_data_input_index(iterm->get_port_type());
        // Position 5 of ALM 3 is LAB index 8 * 3 + 5 = 29.
        return position < 0 || alm_of(site) < 0 ? -1 : lab_re_gid(site, 8 * alm_of(site) + position);
    }
    // The terminal itself must be tested here, because block_ordinal filters only the terminals it
    // counts: a clock passed to it would still get a rank, which could be that of a routed input.
    if (is_block(node))
        return is_routed_block_input(iterm) ? block_port_gid(site, block_ordinal(iterm, node->iterms()), false) : -1;
    if (!node->is_lcell_comb() && !node->is_ff())
        return -1;
    const int position =
        leim_position(node->is_lcell_comb(), site.z % SUBLOCATIONS_PER_ALM, iterm->get_port_type(), m_base_family);
    return position < 0 ? -1 : lab_re_gid(site, 8 * (site.z / SUBLOCATIONS_PER_ALM) + position);
}

// Accepts a register's data input on an ordinary register sub-location, not on an AIC site. The
// site may already be filled in when a later condition makes the result false, so use it only on
// true.
bool LAB_PORT_MAP::register_data_site(const CDB_ATOM_ITERM* iterm, SITE& site) const
{
    const CDB_ATOM_NODE* node = iterm->get_my_node();
    return node->is_ff() && iterm->get_port_type() == DB_IPORT_DATA_IN && site_of(node->get_location_index(), site) &&
           site.element != DEV_ELEMENT_AIC_SITE && site.z % SUBLOCATIONS_PER_ALM % 3 != 0;
}

// Unlike get_iterm_tlp, this answers -1 for a register with no direct LEIM instead of falling back
// to the wire-LUT.
int LAB_PORT_MAP::get_register_direct_tlp(const CDB_ATOM_ITERM* iterm) const
{
    SITE site;
    if (!register_data_site(iterm, site))
        return -1;
    const int position = dev_register_direct_leim(m_base_family, site.z % SUBLOCATIONS_PER_ALM);
    return position < 0 ? -1 : lab_re_gid(site, 8 * (site.z / SUBLOCATIONS_PER_ALM) + position);
}

// Registers 1 and 2 of an ALM get the LEIMs of the first half, 4 and 5 those of the second. The
// list is empty for a terminal that register_data_site rejects.
std::vector<int> LAB_PORT_MAP::get_register_wirelut_tlps(const CDB_ATOM_ITERM* iterm) const
{
    SITE site;
    if (!register_data_site(iterm, site))
        return {};
    std::vector<int> tlps;
    for (const int position : dev_wirelut_leims(site.z % SUBLOCATIONS_PER_ALM / 3))
        tlps.push_back(lab_re_gid(site, 8 * (site.z / SUBLOCATIONS_PER_ALM) + position));
    return tlps;
}

int LAB_PORT_MAP::get_oterm_tlp(const CDB_ATOM_OTERM* oterm) const
{
    const CDB_ATOM_NODE* node = oterm->get_my_node();
    SITE site;
    if (!site_of(node->get_location_index(), site))
        return -1;
    if (node->is_io_pad())
        return oterm->get_port_type() == DB_OPORT_COMB_OUT
                   ? route_element_gid(m_device, DEV_ELEMENT_VIO_TO_CORE, site.x, site.y, site.z)
                   : -1;
    if (is_block(node))
        return block_port_gid(site, block_ordinal(oterm, node->oterms()), true);
    // Pads and blocks are settled before this point because they need no LAB geometry.
    const DEV_LAB_GEOMETRY* geometry = dev_lab_geometry(m_base_family);
    if (geometry == nullptr)
        return -1;
    const int alm = alm_of(site);
    if (node->is_logic_module())
    {
        const int output = aic_output(oterm->get_port_type());
        return output < 0 || alm < 0 ? -1 : lab_re_gid(site, geometry->num_alm_input_res + 4 * alm + output);
    }
    const int sub_location = site.z % SUBLOCATIONS_PER_ALM;
    const int half = sub_location / 3;
    // Within the ALM the outputs are 2 half + j. A half's first register has j = 0, and its second
    // register and its LUT share j = 1: sub-location 4 gives 2, sub-locations 3 and 5 both give 3.
    int output = -1;
    // A LUT's sum output leaves the ALM through the output its combinational output would use.
    if (node->is_lcell_comb() && sub_location % 3 == 0 &&
        (oterm->get_port_type() == DB_OPORT_COMB_OUT || oterm->get_port_type() == DB_SUM_OUT))
        output = 2 * half + 1;
    else if (node->is_ff() && sub_location % 3 != 0 && oterm->get_port_type() == DB_OPORT_Q)
        output = 2 * half + sub_location % 3 - 1;
    return output < 0 ? -1 : lab_re_gid(site, geometry->num_alm_input_res + 4 * alm + output);
}

// A block's inputs come first and its outputs follow, so output ordinal 2 has index
// DEV_BLOCK_INPUT_PORTS + 2. The limit check keeps a surplus input from running into the range of
// the outputs.
int LAB_PORT_MAP::block_port_gid(const SITE& site, int ordinal, bool output) const
{
    if (site.element != DEV_ELEMENT_RAM_SITE && site.element != DEV_ELEMENT_DSP_SITE)
        return -1;
    if (ordinal >= (output ? DEV_BLOCK_OUTPUT_PORTS : DEV_BLOCK_INPUT_PORTS))
        return -1;
    const DEV_ELEMENT_ENUM element =
        site.element == DEV_ELEMENT_RAM_SITE ? DEV_ELEMENT_MEDIUM_EAB_RE : DEV_ELEMENT_MAC_RE;
    return route_element_gid(m_device, element, site.x, site.y, output ? DEV_BLOCK_INPUT_PORTS + ordinal : ordinal);
}

// The position must be 0..7, as it indexes the table directly. For DEV_FAMILY_SOLWENN, leima
// becomes m_lab_to_rt_leima.
KSYM LAB_PORT_MAP::leim_cell_port(int position) const
{
    const std::string prefix = m_base_family == DEV_FAMILY_SOLWENN ? "m_lab_to_rt_" : "";
    return KSYM::use(KSYM_NAMESPACE::CELL_PORT, prefix + LEIM_PORT_NAMES[static_cast<std::size_t>(position)]);
}

// Only a LAB_RE element has a name here; another kind of element or an unknown gid gives the null
// symbol.
KSYM LAB_PORT_MAP::get_lab_re_cell_port(int gid) const
{
    const DYGR_ROUTE_ELEMENT* element = m_device.get_dygr_die_info()->get_route_info()->get_route_element(gid);
    if (element == nullptr || element->get_element_enum() != DEV_ELEMENT_LAB_RE)
        return KSYM::NULL_VALUE;
    return lab_index_cell_port(element->get_index());
}

KSYM LAB_PORT_MAP::lab_index_cell_port(int index) const
{
    const DEV_LAB_GEOMETRY* geometry = dev_lab_geometry(m_base_family);
    if (geometry == nullptr || index < 0)
        return KSYM::NULL_VALUE;
    // The remainder drops the ALM, so a name does not tell which ALM it belongs to: index 29 gives
    // position 5, the leimc1 port, just as index 5 does.
    if (index < geometry->num_alm_inputs)
        return leim_cell_port(index % 8);
    const std::string_view name = alm_output_name(m_base_family, *geometry, index);
    return name.empty() ? KSYM::NULL_VALUE : KSYM::use(KSYM_NAMESPACE::CELL_PORT, name);
}

// Chooses the position as get_iterm_tlp does but returns its name. Pads and RAM or MAC blocks have
// no name here and give the null symbol.
KSYM LAB_PORT_MAP::get_iterm_cell_port(const CDB_ATOM_ITERM* iterm) const
{
    const CDB_ATOM_NODE* node = iterm->get_my_node();
    SITE site;
    if (iterm->is_global() || !site_of(node->get_location_index(), site))
        return KSYM::NULL_VALUE;
    if (node->is_logic_module())
    {
        const int position = db_aic_data_input_index(iterm->get_port_type());
        return position < 0 ? KSYM::NULL_VALUE : leim_cell_port(position);
    }
    if (!(node->is_lcell_comb() || node->is_ff()))
        return KSYM::NULL_VALUE;
    const int position =
        leim_position(node->is_lcell_comb(), site.z % SUBLOCATIONS_PER_ALM, iterm->get_port_type(), m_base_family);
    return position < 0 ? KSYM::NULL_VALUE : leim_cell_port(position);
}

// Goes from a name back to a gid. Names repeat in each ALM, so the node's own placement supplies
// the ALM, and an unplaced node gives -1.
int LAB_PORT_MAP::get_cell_port_tlp(const CDB_ATOM_NODE* node, KSYM cell_port) const
{
    SITE site;
    const DEV_LAB_GEOMETRY* geometry = dev_lab_geometry(m_base_family);
    if (cell_port.is_null() || geometry == nullptr ||
        !(node->is_lcell_comb() || node->is_ff() || node->is_logic_module()) ||
        !site_of(node->get_location_index(), site) || alm_of(site) < 0)
        return -1;
    const int alm = alm_of(site);
    const std::string_view name = cell_port.cname();
    // Names are compared in the form leim_cell_port builds, so the family's prefix has to be
    // present in the given name.
    for (int position = 0; position < static_cast<int>(LEIM_PORT_NAMES.size()); ++position)
        if (name == leim_cell_port(position).cname())
            return lab_re_gid(site, 8 * alm + position);
    // The output names are searched over the whole LAB, keeping to indices of the node's ALM. If a
    // name occurs more than once there, the lowest index wins.
    for (int index = geometry->num_alm_inputs; index < geometry->num_lab_res(); ++index)
        if (dev_alm_of_lab_index(m_base_family, index) == alm &&
            name == alm_output_name(m_base_family, *geometry, index))
            return lab_re_gid(site, index);
    return -1;
}
