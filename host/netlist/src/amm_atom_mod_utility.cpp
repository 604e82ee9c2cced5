/*
 * Edits an atom netlist: it creates, copies and deletes atoms, rewires their inputs and sets their
 * parameters. Structural changes go through m_netlist, while AMM_CONNECTION carries the state of
 * one input, filled by get_connection and applied by connect. A deletion can be immediate or
 * flagged; a flagged atom is cut from its wiring at once but stays in the netlist until
 * clean_flag_deletions runs. Text parameters are held here, keyed by atom id, and not on the atom.
 */
#include "host/netlist/h/amm_atom_mod_utility.h"

#include "host/netlist/h/hdb_instance_name.h"
#include "kcore/h/ktl_bool_vector.h"

#include "host/netlist/h/cdb_atom_netlist.h"

#include <algorithm>

namespace
{
// Ties or frees the terminal's constant as the connection says.
void apply_constant(CDB_ATOM_ITERM* iterm, const AMM_CONNECTION& connection)
{
    // VCC wins if both flags are set; with neither set, an earlier tie is removed.
    if (connection.is_vcc != 0)
        iterm->tie_to_vcc();
    else if (connection.is_gnd != 0)
        iterm->tie_to_gnd();
    else
        iterm->untie();
}
} // namespace

CDB_ATOM_NODE* AMM_ATOM_MOD_UTILITY::create_atom(CDB_ATOM_BASIC_TYPE type, int out_port_type,
                                                 const CDB_ATOM_NODE* template_atom, const std::string& name)
{
    CDB_ATOM_NODE* atom = m_netlist->create_atom(type, name);
    // The netlist refuses a name that is already in use, so callers must expect nullptr.
    if (atom == nullptr)
        return nullptr;
    m_netlist->get_or_create_oterm(atom, out_port_type, 0);
    float x = 0.0f;
    float y = 0.0f;
    // The location is copied only if the template has one; otherwise the new atom keeps its
    // initial state.
    if (template_atom != nullptr && template_atom->get_eplace_location(x, y))
        atom->set_eplace_location(x, y);
    return atom;
}

bool AMM_ATOM_MOD_UTILITY::duplicate_atom(const CDB_ATOM_NODE* atom, CDB_ATOM_NODE*& copy, const char* name)
{
    // Without a given name the copy takes the original's path plus a running number: when the
    // counter goes from 2 to 3, "a" gives "a~dup3". The counter is shared by the copies of all
    // atoms and moves even if the creation fails.
    copy = m_netlist->create_atom(atom->get_basic_type(),
                                  name != nullptr ? std::string(name)
                                                  : atom->get_string_hpath() + "~dup" + std::to_string(++m_copy_count));
    if (copy == nullptr)
        return false;
    for (const auto& [id, value] : atom->get_parameters())
        copy->set_parameter(id, value);
    copy->set_lutmask(atom->get_lutmask());
    copy->set_power_up(atom->get_power_up());
    copy->set_physical_implementation(atom->get_physical_implementation());
    for (int bit = 0; bit < CDB_ATOM_BITS_COUNT; ++bit)
        copy->set_bit(bit, atom->test_bit(bit));
    float x = 0.0f;
    float y = 0.0f;
    if (atom->get_eplace_location(x, y))
        copy->set_eplace_location(x, y);
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    {
        // The copy's inputs hang on the same drivers as the original's, so each such driver gains
        // a load.
        CDB_ATOM_ITERM* made = m_netlist->get_or_create_iterm(copy, iterm->get_port_type(), iterm->get_port_index());
        if (iterm->get_source() != nullptr)
            m_netlist->connect(iterm->get_source(), made);
        if (iterm->is_vcc())
            made->tie_to_vcc();
        else if (iterm->is_gnd())
            made->tie_to_gnd();
        // invert() flips the state and doesn't set it, so it is called only for an inverted
        // original.
        if (iterm->is_inverted())
            made->invert();
        made->set_global(iterm->get_global());
    }
    // The outputs are made without loads; the original keeps its fanout until the caller moves it.
    for (const CDB_ATOM_OTERM* oterm : atom->oterms())
        m_netlist->get_or_create_oterm(copy, oterm->get_port_type(), oterm->get_port_index());
    return true;
}

void AMM_ATOM_MOD_UTILITY::delete_atom(CDB_ATOM_NODE* atom, bool use_flag, bool /*keep_names*/)
{
    // Without the flag the atom is destroyed here, and the caller's pointer to it is dead
    // afterwards.
    if (!use_flag)
    {
        m_netlist->remove_atom(atom);
        return;
    }
    for (CDB_ATOM_ITERM* iterm : atom->iterms())
        m_netlist->disconnect(iterm);
    // Each disconnect erases the load from this very fanout list, so the loop takes the last entry
    // until none is left and holds no iterator over the list.
    for (CDB_ATOM_OTERM* oterm : atom->oterms())
        while (oterm->has_fanout())
            m_netlist->disconnect(oterm->fanout().back());
    // An atom flagged twice must be listed once, or clean_flag_deletions would remove it again
    // after it was freed.
    if (!is_flag_deleted(atom))
        m_flag_deleted.push_back(atom);
}

void AMM_ATOM_MOD_UTILITY::clean_flag_deletions()
{
    // Until this point flagged atoms can still be dereferenced; afterwards pointers to them are
    // dangling.
    for (CDB_ATOM_NODE* atom : m_flag_deleted)
        m_netlist->remove_atom(atom);
    m_flag_deleted.clear();
}

bool AMM_ATOM_MOD_UTILITY::is_flag_deleted(const CDB_ATOM_NODE* atom) const
{
    return std::find(m_flag_deleted.begin(), m_flag_deleted.end(), atom) != m_flag_deleted.end();
}

void AMM_ATOM_MOD_UTILITY::get_connection(CDB_ATOM_ITERM* iterm, AMM_CONNECTION& connection) const
{
    // Resetting first keeps values of an earlier use from surviving when the input has no source.
    connection = AMM_CONNECTION{};
    connection.iterm = iterm;
    connection.load_port_type = iterm->get_port_type();
    connection.load_port_index = static_cast<std::uint16_t>(iterm->get_port_index());
    if (CDB_ATOM_OTERM* source = iterm->get_source())
    {
        connection.oterm = source;
        connection.driver_atom = source->get_my_node();
        connection.driver_port_type = source->get_port_type();
        connection.driver_port_index = static_cast<std::uint16_t>(source->get_port_index());
    }
    connection.is_vcc = iterm->is_vcc() ? 1 : 0;
    connection.is_gnd = iterm->is_gnd() ? 1 : 0;
    connection.inverted = iterm->is_inverted() ? 1 : 0;
}

void AMM_ATOM_MOD_UTILITY::connect(const AMM_CONNECTION& connection, CDB_ATOM_ITERM** made)
{
    // An explicit iterm takes precedence; otherwise the input is found by load atom, type and
    // index, and is created if it doesn't exist yet.
    CDB_ATOM_ITERM* iterm = connection.iterm;
    if (iterm == nullptr && connection.load_atom != nullptr)
        iterm =
            m_netlist->get_or_create_iterm(connection.load_atom, connection.load_port_type, connection.load_port_index);
    // Written before the early return, so the caller sees nullptr when no input could be
    // determined.
    if (made != nullptr)
        *made = iterm;
    if (iterm == nullptr)
        return;
    // The driver is resolved the same way, except that an output is only looked up and never
    // created.
    CDB_ATOM_OTERM* driver = connection.oterm;
    if (driver == nullptr && connection.driver_atom != nullptr)
        driver =
            connection.driver_atom->get_output_term_by_type(connection.driver_port_type, connection.driver_port_index);
    if (driver != nullptr)
        m_netlist->connect(driver, iterm);
    else
        m_netlist->disconnect(iterm);
    apply_constant(iterm, connection);
    // Flips only on a difference: an input already inverted stays so when the connection asks for
    // inversion.
    if (iterm->is_inverted() != (connection.inverted != 0))
        iterm->invert();
}

void AMM_ATOM_MOD_UTILITY::disconnect(CDB_ATOM_ITERM* iterm, AMM_CONNECTION* connection)
{
    // The state must be recorded before the lines below erase it; passing the record to connect
    // later restores source, constant and inversion.
    if (connection != nullptr)
        get_connection(iterm, *connection);
    m_netlist->disconnect(iterm);
    iterm->untie();
    if (iterm->is_inverted())
        iterm->invert();
}

bool AMM_ATOM_MOD_UTILITY::move_iterms(const std::vector<CDB_ATOM_ITERM*>& iterms, CDB_ATOM_OTERM* new_driver,
                                       bool& driver_deleted)
{
    // The old driver is not removed here even if it loses its last load, so the flag is false on
    // every path.
    driver_deleted = false;
    if (new_driver == nullptr)
        return false;
    // The list must not be a driver's live fanout list, because connect erases the input from its
    // old driver's list while this loop runs.
    for (CDB_ATOM_ITERM* iterm : iterms)
    {
        m_netlist->connect(new_driver, iterm);
        // A constant tie left from before would otherwise remain alongside the new driver.
        iterm->untie();
    }
    return true;
}

bool AMM_ATOM_MOD_UTILITY::move_iterm(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* new_driver, bool& driver_deleted)
{
    return move_iterms({iterm}, new_driver, driver_deleted);
}

void AMM_ATOM_MOD_UTILITY::change_driver(const std::vector<CDB_ATOM_ITERM*>& iterms, CDB_ATOM_OTERM* old_driver,
                                         CDB_ATOM_OTERM* new_driver, bool /*delete_unused*/)
{
    for (CDB_ATOM_ITERM* iterm : iterms)
        if (iterm->get_source() == old_driver && new_driver != nullptr)
            m_netlist->connect(new_driver, iterm);
}

void AMM_ATOM_MOD_UTILITY::set_bool_param(CDB_ATOM_NODE* atom, int param, bool value)
{
    atom->set_parameter(param, value ? 1 : 0);
}

void AMM_ATOM_MOD_UTILITY::set_enum_param(CDB_ATOM_NODE* atom, int param, int value)
{
    atom->set_parameter(param, value);
}

void AMM_ATOM_MOD_UTILITY::set_int_param(CDB_ATOM_NODE* atom, int param, long long value)
{
    atom->set_parameter(param, value);
}

void AMM_ATOM_MOD_UTILITY::set_lutmask(CDB_ATOM_NODE* atom, std::uint64_t mask, int /*sum_mask*/, bool /*check*/)
{
    atom->set_lutmask(mask);
}

namespace
{
std::string bits_text(const KTL_BOOL_VECTOR& bits)
{
    std::string text;
    // Bit 0 comes first in the text: four bits with 0 and 2 set give "1010".
    for (std::uint32_t bit = 0; bit < bits.size(); ++bit)
        text += bits.get(bit) ? '1' : '0';
    return text;
}
} // namespace

const AMM_ATOM_MOD_UTILITY::TEXT_PARAMETERS& AMM_ATOM_MOD_UTILITY::get_text_parameters(const CDB_ATOM_NODE* atom) const
{
    // One shared empty map lets the method return a reference even for an atom without text
    // parameters.
    static const TEXT_PARAMETERS none;
    const auto found = m_text_parameters.find(atom->get_id());
    return found != m_text_parameters.end() ? found->second : none;
}

void AMM_ATOM_MOD_UTILITY::set_string_param(CDB_ATOM_NODE* atom, int param, const std::string& value)
{
    // The kind is part of the key, so the same number can hold a string and a bit vector side by
    // side; setting the same kind again overwrites.
    m_text_parameters[atom->get_id()][{TEXT_PARAMETER::STRING, param}] = value;
}

void AMM_ATOM_MOD_UTILITY::set_name_id_param(CDB_ATOM_NODE* atom, int param, const HDB_INSTANCE_NAME* name)
{
    m_text_parameters[atom->get_id()][{TEXT_PARAMETER::INSTANCE_NAME, param}] = name->get_hpath_to_root();
}

void AMM_ATOM_MOD_UTILITY::set_bit_vector_param(CDB_ATOM_NODE* atom, int param, const KTL_BOOL_VECTOR& bits)
{
    m_text_parameters[atom->get_id()][{TEXT_PARAMETER::BIT_VECTOR, param}] = bits_text(bits);
}

void AMM_ATOM_MOD_UTILITY::set_content_param(CDB_ATOM_NODE* atom, int param, const KTL_BOOL_VECTOR& content)
{
    m_text_parameters[atom->get_id()][{TEXT_PARAMETER::CONTENT, param}] = bits_text(content);
}
