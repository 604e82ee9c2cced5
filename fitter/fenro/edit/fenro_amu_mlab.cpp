// Memory-block (MLAB) creation of the atom-modification layer: a LUT RAM made from a template atom, with the
// settings of a shift register's storage and every input tied to 0 for its user to connect.

#include "fitter/fenro/h/fenro_amu.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/fitcc/h/fitcc_design.h"
#include "host/netlist/h/amm_atom_mod_utility.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "kcore/h/ktl_bool_vector.h"

namespace
{
// Parameters of the utility that a new MLAB receives.
constexpr int MLAB_PARAM_COUNT = 128;
constexpr int MLAB_PARAM_38 = 38;
constexpr int MLAB_PARAM_130 = 130;
constexpr int MLAB_PARAM_INDEX = 129;
constexpr int MLAB_PARAM_MIF_FILE = 1;
constexpr int MLAB_PARAM_LAST_BIT = 131;
constexpr int MLAB_PARAM_SIZE = 126;
constexpr int MLAB_PARAM_TEMPLATE_NAME = 5;
constexpr int MLAB_PARAM_VALUE = 127;
constexpr int MLAB_ENUM_PARAM_29 = 29;
constexpr int MLAB_BIT_VECTOR_PARAM = 0;
constexpr int MLAB_BIT_VECTOR_SIZE = 93;
constexpr int MLAB_CONTENT_PARAM = 0;
constexpr int MLAB_PARAM_132 = 132;
} // namespace

// Builds the atom first, then writes its parameters, ties its inputs to ground and finally gives
// it the template's placement. The template must not be null and must have an estimated location.
// count is the number of address bits as well as a parameter: with count 5, write and read address
// ports 0 to 4 are tied. size is stored twice, as itself and as the last bit, so 32 also gives 31.
CDB_ATOM_NODE* FENRO_AMU::create_mlab(int count, int size, int value, int index, const CDB_ATOM_NODE* template_atom,
                                      const std::string& name, const char* mif_file, const KTL_BOOL_VECTOR& content)
{
    CDB_ATOM_NODE* mlab = m_amm->create_atom(CDB_ATOM_LUTRAM, DB_OPORT_MLAB_OUT, template_atom, name);
    if (mlab == nullptr || mlab->get_output_term_by_type(DB_OPORT_MLAB_OUT) == nullptr)
        FENRO_INTERNAL_ERROR("reg_out != nullptr");

    m_amm->set_int_param(mlab, MLAB_PARAM_COUNT, count);
    m_amm->set_int_param(mlab, MLAB_PARAM_38, 1);
    m_amm->set_int_param(mlab, MLAB_PARAM_130, 0);
    m_amm->set_int_param(mlab, MLAB_PARAM_INDEX, index);
    // A null file name leaves the parameter unset, while an empty string is still written.
    if (mif_file != nullptr)
        m_amm->set_string_param(mlab, MLAB_PARAM_MIF_FILE, mif_file);
    m_amm->set_int_param(mlab, MLAB_PARAM_LAST_BIT, size - 1);
    m_amm->set_int_param(mlab, MLAB_PARAM_SIZE, size);
    m_amm->set_name_id_param(mlab, MLAB_PARAM_TEMPLATE_NAME, template_atom->get_instance_name());
    m_amm->set_int_param(mlab, MLAB_PARAM_VALUE, value);
    m_amm->set_enum_param(mlab, MLAB_ENUM_PARAM_29, 2);
    KTL_BOOL_VECTOR bits;
    // The vector must be sized before bits are set by index; bits other than 2 and 9 stay false.
    bits.resize(MLAB_BIT_VECTOR_SIZE, false);
    bits.set(2, true);
    bits.set(9, true);
    m_amm->set_bit_vector_param(mlab, MLAB_BIT_VECTOR_PARAM, bits);
    m_amm->set_content_param(mlab, MLAB_CONTENT_PARAM, content);
    m_amm->set_int_param(mlab, MLAB_PARAM_132, 1);

    // Every input starts tied to 0.
    const auto tie_to_gnd = [&](int port_type, int port_index) {
        FENRO_AMU_CONNECTION connection;
        connection.load_atom = mlab;
        connection.load_port_type = port_type;
        connection.load_port_index = static_cast<std::uint16_t>(port_index);
        connection.is_gnd = 1;
        // Stays null when connect hands back no terminal, which is why the clock loop tests the
        // result before using it.
        CDB_ATOM_ITERM* made = nullptr;
        m_amm->connect(connection, &made);
        return made;
    };
    for (const int clock_port : {DB_IPORT_BLOCK_CLK0, DB_IPORT_BLOCK_CLK1})
        if (CDB_ATOM_ITERM* clock = tie_to_gnd(clock_port, 0))
            clock->set_global(0);
    const CDB_ATOM_ITERM* enable = template_atom->get_input_term_by_type(DB_IPORT_ENA);
    // The enable ports are tied only if the template's own enable is driven. For a template
    // without a driven enable, this code adds no enable connection to the new atom.
    if (enable != nullptr && enable->get_source(CDB_TRAVERSE::LOCAL) != nullptr)
    {
        tie_to_gnd(DB_IPORT_MLAB_ENA0, 0);
        tie_to_gnd(DB_IPORT_MLAB_ENA1, 0);
    }
    tie_to_gnd(DB_IPORT_MLAB_DATA, 0);
    tie_to_gnd(DB_IPORT_WE, 0);
    for (int address = 0; address < count; ++address)
        tie_to_gnd(DB_IPORT_WADDR, address);
    for (int address = 0; address < count; ++address)
        tie_to_gnd(DB_IPORT_RADDR, address);

    FENRO_DESIGN* design = FENRO_DESIGN::Get();
    design->get_fitcc_design()->copy_atom_location_constraints(template_atom, mlab, false, false);
    int x = -1;
    int y = -1;
    // A coordinate of -1 counts as unset even when the query succeeds, and set_ble_location
    // refuses it too.
    if (!template_atom->get_eplace_location(x, y) || x == -1 || y == -1)
        FENRO_INTERNAL_ERROR("x != -1 && y != -1");
    set_ble_location(mlab, x, y);
    // The index is written directly on the atom rather than through set_gid, so no gid record is
    // pushed for it.
    mlab->set_location(template_atom->get_location_index());
    // Reported last, when the parameters, inputs and location of the new atom are all in place.
    if (m_tdb_api->use_tdc_taint())
        m_tdb_api->note_atom_changed(mlab);
    return mlab;
}
