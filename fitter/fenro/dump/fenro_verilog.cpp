/*
 * Turns a group of netlist atoms into a structural Verilog module and writes it under the vdump
 * directory. The constructors build the sub-netlist from seed atoms, choose the base file name and
 * register primitive, and make the wires for the ports. write_module then picks a path and has
 * module_text build the text; nets inside the module get wires only for that time, so the port
 * lists see port wires alone. m_wires owns these wires by name, while m_port_wires and
 * m_internal_wires point to them; the clock wire is held apart. The dump number lives in one
 * counter shared by all objects and is carried between runs by the index file.
 */
#include "fitter/fenro/h/fenro_verilog.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_channel.h"
#include "fitter/fenro/h/fenro_ofile.h"
#include "fitter/fenro/h/fenro_safe_format.h"
#include "host/core/h/fio.h"
#include "host/core/h/host_input_error.h"
#include "host/device/h/dev_device.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cut_parameter_util.h"
#include "host/netlist/h/db_port_types.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

namespace
{
constexpr const char* VDUMP_DIRECTORY = "vdump";
constexpr const char* VDUMP_INDEX_FILE = "vdump/vdump_index.txt";
constexpr int FAMILY_TRAIT_FF_AS_DFFEAS = 124;
// Counts the base name alone, without the directory and the extension. It is applied to m_name and
// again once write_module has added its suffix.
constexpr std::size_t BASE_NAME_LIMIT = 127;

// The number the index file holds ("index_cookie:7": the text after the first ':' as a decimal, 0 when there
// is no readable number); nullopt when the file cannot be read.
std::optional<int> read_vdump_index()
{
    std::ifstream index(VDUMP_INDEX_FILE);
    if (!index)
        return std::nullopt;
    std::string line;
    std::getline(index, line);
    const std::size_t colon = line.find(':');
    try
    {
        // An empty first line or text without a number makes stoi throw, as does a number too
        // large for int; both end in the catch below as 0. The caller can thus tell an unreadable
        // file (nullopt) from a file with unusable content (0).
        return std::stoi(colon == std::string::npos ? line : line.substr(colon + 1));
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

// The dump counter of this load of the library, taken from the index file when first needed.
int& vdump_counter()
{
    // The static is initialised once, on the first call. Later changes to the file reach the
    // counter only where a constructor assigns it through the returned reference.
    static int counter = read_vdump_index().value_or(0);
    return counter;
}

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char may hold.
std::string verilog_lower_case(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// initialize calls this for each object, so a family without an entry raises the internal error at
// construction, even when the dump would contain no register.
CDB_WYSIWYG_TYPE register_primitive_of(int family)
{
    switch (family)
    {
    case 15:
    case 54: return CDB_WYSIWYG_FF_15_54;
    case 28:
    case 29:
    case 44:
    case 67: return CDB_WYSIWYG_FF_KELO;
    case 52: return CDB_WYSIWYG_FF_52;
    default: FENRO_INTERNAL_ERROR("Family unsupported");
    }
}

bool verilog_port_in(int value, std::initializer_list<int> values)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Both ends of a range belong to it, so {12, 18} matches 12 and 18, and {0, 0} matches the single
// value 0.
bool verilog_port_in_ranges(int value, std::initializer_list<std::pair<int, int>> ranges)
{
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const std::pair<int, int>& r) { return value >= r.first && value <= r.second; });
}

// The tie-off of an unconnected input by its port type; empty for types without one.
std::string verilog_tie_off(const CDB_ATOM_NODE& atom, int port_type)
{
    if (verilog_port_in_ranges(port_type, {{0, 0},     {4, 4},     {8, 8},     {12, 18},   {32, 32},   {41, 42},
                                           {46, 46},   {57, 57},   {69, 70},   {72, 72},   {76, 76},   {88, 89},
                                           {100, 101}, {103, 103}, {108, 108}, {171, 172}, {179, 179}, {181, 181},
                                           {210, 210}, {215, 215}, {225, 225}, {282, 284}, {373, 373}, {389, 389}}))
        return "vcc";
    if (verilog_port_in_ranges(
            port_type, {{1, 2},     {7, 7},     {20, 20},   {26, 27},   {30, 31},   {33, 33},   {35, 36},   {39, 40},
                        {58, 58},   {66, 68},   {71, 71},   {73, 74},   {77, 77},   {86, 87},   {90, 90},   {94, 94},
                        {98, 99},   {106, 107}, {169, 170}, {180, 180}, {182, 186}, {188, 188}, {191, 192}, {204, 204},
                        {208, 209}, {219, 219}, {242, 242}, {251, 253}, {257, 257}, {271, 271}, {273, 273}, {279, 279},
                        {291, 291}, {293, 293}, {297, 297}, {302, 302}, {372, 372}, {387, 388}}))
        return "gnd";
    switch (port_type)
    {
    // The same port type has opposite resting levels: vcc on a register, gnd on any other atom.
    case DB_IPORT_ACLR: return atom.is_ff() ? "vcc" : "gnd";
    case DB_IPORT_OE:
        // vcc needs both an output enable on the atom and a clear tie-off bit; either one missing
        // gives gnd.
        return cdb_atom_has_output_enable(atom) && !atom.test_bit(CDB_ATOM_BITS_TIE_OFF_CHOICE) ? "vcc" : "gnd";
    case 190: {
        long long value = 0;
        // A parameter that is absent counts like one that is zero, and both give gnd.
        return atom.get_parameter(46, value) && value != 0 ? "vcc" : "gnd";
    }
    default: return {};
    }
}

// Elements of a port list: "    name" each, joined by ",\n"; the closing text follows the last one.
void write_port_list(std::string& out, const char* opening, const std::vector<std::string>& names, const char* closing)
{
    out += opening;
    out += '\n';
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        out += "    " + names[i];
        if (i + 1 < names.size())
            out += ",\n";
    }
    out += closing;
    out += '\n';
}
} // namespace

std::string FENRO_VERILOG_WIRE::get_declaration() const
{
    // The range counts down to 0, so width 4 gives "[3:0] name"; widths 0 and 1 give the bare
    // name.
    return width < 2 ? name : "[" + std::to_string(width - 1) + ":0] " + name;
}

std::uint32_t FENRO_VERILOG_PORT_OPS::hash(const CDB_ATOM_LOGICAL_PORT& port) noexcept
{
    // The casts come before the multiplications so that the sum is done in unsigned arithmetic,
    // where wrapping is defined. Literal index 1, atom 2 and port 3 give 1 + 132098 + 771 =
    // 132870, and subtracting the constant wraps to 4090878455.
    return static_cast<std::uint32_t>(port.get_literal_index()) +
           static_cast<std::uint32_t>(port.get_atom_id()) * 66049u +
           static_cast<std::uint32_t>(port.get_port_id()) * 257u - 204221711u;
}

std::string fenro_verilog_parameter_value(const CUT_PARAMETER& parameter)
{
    // The LUT mask is recognised by name before the type is looked at, so its string is written as
    // a 64-bit hex literal whatever type the parameter carries. Lowering the name first makes the
    // match independent of the case used in the netlist.
    if (verilog_lower_case(parameter.name) == WYS_DV_LCELL_LUT_MASK)
        return "64'h" + parameter.string_value;
    switch (parameter.type)
    {
    case CUT_PARAMETER_INTEGER: return std::to_string(parameter.int_value);
    case CUT_PARAMETER_STRING: return "\"" + verilog_lower_case(parameter.string_value) + "\"";
    // The width of the literal follows from its digits, four bits for each: "00FF" becomes
    // 16'h00FF. Leading zeros therefore count. The binary case uses one bit per digit, so "101"
    // becomes 3'b101.
    case CUT_PARAMETER_HEX: return std::to_string(4 * parameter.string_value.size()) + "'h" + parameter.string_value;
    case CUT_PARAMETER_BOOLEAN: return parameter.bool_value ? "true" : "false";
    case CUT_PARAMETER_BINARY: return std::to_string(parameter.string_value.size()) + "'b" + parameter.string_value;
    default: FENRO_INTERNAL_ERROR("Unknown parameter type!");
    }
}

FENRO_VERILOG::FENRO_VERILOG(const std::vector<CDB_ATOM_NODE*>& seeds, int depth, unsigned id, int counter,
                             const CDB_ATOM_OTERM* clock)
{
    initialize(seeds, depth, id, counter, clock);
}

FENRO_VERILOG::FENRO_VERILOG(const std::vector<CDB_ATOM_NODE*>& seeds, int depth, const std::string& stage,
                             const std::string& label, const CDB_ATOM_OTERM* clock)
{
    // A number in the file replaces the one in memory, so an edited index takes effect with the
    // next dump of this kind. Without a readable file the directory and a fresh index are made and
    // counting starts at 0.
    if (const std::optional<int> stored = read_vdump_index())
        vdump_counter() = *stored;
    else
    {
        if (FIO_FILE_SYSTEM::mkdir(VDUMP_DIRECTORY) != 0)
            FENRO_INTERNAL_ERROR("Could not create directory!");
        host_write_text_file_or_warn("FENRO", VDUMP_INDEX_FILE, "index_cookie:0", "Verilog dump index");
        vdump_counter() = 0;
    }
    // This dump takes the current number and the counter moves on to the next, which the
    // destructor stores. With 7 in the index the dump is named 007_... and the index then holds 8.
    const int number = vdump_counter()++;
    initialize(seeds, depth, 0, -1, clock);
    // initialize has just set m_name from the placeholder id 0, so this assignment has to come
    // after it.
    m_name = FENRO::safe_sprintf("%03d_%s_%s", number, stage.c_str(), label.c_str());
    if (m_name.size() > BASE_NAME_LIMIT)
        m_name.resize(BASE_NAME_LIMIT);
}

// The atom is the only seed and its own id goes into the file name; no clock is passed on.
FENRO_VERILOG::FENRO_VERILOG(CDB_ATOM_NODE* atom, int depth, int counter)
{
    initialize({atom}, depth, atom->get_id(), counter, nullptr);
}

FENRO_VERILOG::~FENRO_VERILOG()
{
    // The overload with an error code is used so that a failed query does not throw out of the
    // destructor; it then reports false and nothing is written. Objects that took no dump number
    // also write the index, with the counter as it stands.
    if (std::error_code error; std::filesystem::is_directory(VDUMP_DIRECTORY, error))
        host_write_text_file_or_warn("FENRO", VDUMP_INDEX_FILE, "index_cookie:" + std::to_string(vdump_counter()),
                                     "Verilog dump index");
}

// The steps depend on one another. The wires are made from the ports in m_nl, and
// get_or_create_wire looks up port widths through primitive_type, which needs m_ff_type, so the
// netlist and the family settings come first.
void FENRO_VERILOG::initialize(const std::vector<CDB_ATOM_NODE*>& seeds, int depth, unsigned id, int counter,
                               const CDB_ATOM_OTERM* clock)
{
    m_nl.build(seeds, depth, clock);
    // A counter of -1 means no counter prefix. Id 42 gives "0000000042", and with counter 7
    // "007_0000000042".
    m_name = counter == -1 ? FENRO::safe_sprintf("%010u", id) : FENRO::safe_sprintf("%03d_%010u", counter, id);
    m_family = FENRO_DESIGN::Get()->get_internal_family_enum();
    m_use_dffeas = DEV_FAMILY_MANAGER::test_trait_of(static_cast<DEV_FAMILY_ENUM>(m_family), FAMILY_TRAIT_FF_AS_DFFEAS);
    m_ff_type = register_primitive_of(m_family);
    create_port_wires();
    name_blackbox_pins();
}

// A register takes the primitive chosen for the family rather than one of its own, so all
// registers in a dump share one port map.
CDB_WYSIWYG_TYPE FENRO_VERILOG::primitive_type(const CDB_ATOM_NODE& atom) const
{
    return atom.is_ff() ? m_ff_type : cdb_wysiwyg_type(atom);
}

// ---- wires ----

void FENRO_VERILOG::create_port_wires()
{
    const CDB_ATOM_OTERM* clock = m_nl.get_clock();
    if (clock != nullptr)
    {
        // The clock wire is not put into m_wires, because module_text declares and lists what it
        // finds there and clk is already a port of the module. Cells still find it through
        // m_port_wires.
        m_clock_wire = std::make_unique<FENRO_VERILOG_WIRE>(FENRO_VERILOG_WIRE{"clk", 1, 1, true, true, false});
        m_port_wires[CDB_ATOM_LOGICAL_PORT(clock)] = m_clock_wire.get();
    }
    unsigned resets = 0;
    auto add_ports = [&](const FENRO_LOGICAL_PORT_SET& ports, bool is_input) {
        for (const CDB_ATOM_LOGICAL_PORT& port : ports)
        {
            const CDB_ATOM_OTERM* oterm = fenro_find_oterm(port);
            // The clock already has its wire, and get_or_create_wire raises an internal error if
            // it is asked for one.
            if (oterm == nullptr || oterm == clock)
                continue;
            FENRO_VERILOG_WIRE* wire = nullptr;
            if (is_input && m_nl.is_reset_port(port))
            {
                // Resets are numbered in the order they are visited, giving reset_00, reset_01 and
                // so on, and each gets a one-bit wire of its own instead of sharing the wire of
                // its source port. A name that is already taken is an internal error.
                std::string name = FENRO::safe_sprintf("reset_%02u", resets++);
                auto [entry, inserted] = m_wires.emplace(
                    name, std::make_unique<FENRO_VERILOG_WIRE>(FENRO_VERILOG_WIRE{name, 1, 1, true, true, true}));
                if (!inserted)
                    FENRO_INTERNAL_ERROR("p.second");
                wire = entry->second.get();
            }
            else
                wire = get_or_create_wire(oterm, true, is_input, false);
            m_port_wires[port] = wire;
        }
    };
    add_ports(m_nl.inputs(), true);
    add_ports(m_nl.outputs(), false);
}

// Bits of one output port share a single wire, because the name is built from the atom id and the
// port type without the bit index. Each call adds one to use_count, so two bits of a port leave
// one wire with count 2. The count is what lets release_internal_wires know when the wire has lost
// its last user.
FENRO_VERILOG_WIRE* FENRO_VERILOG::get_or_create_wire(const CDB_ATOM_OTERM* oterm, bool is_port, bool is_input_port,
                                                      bool is_reset_port)
{
    if (oterm == m_nl.get_clock() || (is_reset_port && !is_input_port))
        FENRO_INTERNAL_ERROR("oterm != m_nl.get_clock() && (!is_reset_port || is_input_port)");
    const CDB_ATOM_NODE& atom = *oterm->get_my_node();
    const auto port_map = WYS_INFO::get_port_map(primitive_type(atom), 1);
    // The port map of the primitive supplies the width of the wire; an output that matches no
    // entry there is an internal error.
    const auto entry = std::find_if(port_map.begin(), port_map.end(), [&](const CDB_WYSIWYG_PORT_MAP& e) {
        return !e.is_input && oterm->is_used_as(e.port_type);
    });
    if (entry == port_map.end())
        FENRO_INTERNAL_ERROR("index < max_ports");
    const std::string name =
        FENRO::safe_sprintf("O_%d_%s", atom.get_id(), db_output_port_type_name(oterm->get_port_type()).c_str());
    auto& slot = m_wires[name];
    if (slot == nullptr)
        slot = std::make_unique<FENRO_VERILOG_WIRE>(
            FENRO_VERILOG_WIRE{name, entry->size, 0, is_port, is_input_port, is_reset_port});
    else if (is_port && !(slot->port && slot->input_port == is_input_port && slot->reset_port == is_reset_port))
        FENRO_INTERNAL_ERROR("!is_port || (tmp_wire->port && tmp_wire->input_port == is_input_port && "
                             "tmp_wire->reset_port == is_reset_port)");
    ++slot->use_count;
    return slot.get();
}

void FENRO_VERILOG::name_blackbox_pins()
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    // These pins become outputs of the module: module_text adds them to data_out, whatever flags
    // their wires carry. A pin whose input term is not found gets no name and so no output.
    for (const CDB_ATOM_LOGICAL_PORT& pin : m_nl.blackbox_pins())
    {
        const CDB_ATOM_ITERM* iterm = design.get_iterm(pin);
        if (iterm == nullptr)
            continue;
        std::string name =
            FENRO::safe_sprintf("I_%d_%s", pin.get_atom_id(), db_input_port_type_name(iterm->get_port_type()).c_str());
        // Index 0 adds no suffix: on atom 12 it gives I_12_<type>, and index 3 gives
        // I_12_<type>_3.
        if (pin.get_literal_index() != 0)
            name += FENRO::safe_sprintf("_%d", pin.get_literal_index());
        m_blackbox_pins.insert(pin, FENRO_VERILOG_WIRE{name, 1, 1, true, true, false});
    }
}

void FENRO_VERILOG::create_internal_wires(const FENRO_ATOM_SET& cells)
{
    // Creating twice without a release between would raise the use counts twice for one set of map
    // entries, and the wires would then never drop to zero.
    if (!m_internal_wires.empty())
        FENRO_INTERNAL_ERROR("m_internal_wires.empty()");
    for (const CDB_ATOM_NODE* cell : cells)
        for (const CDB_ATOM_OTERM* oterm : cell->oterms())
        {
            const CDB_ATOM_LOGICAL_PORT port(oterm);
            // Outputs without fanout get no wire, which matches get_wire_name and get_wire_ref
            // returning an empty string for them. The port check also keeps the clock away from
            // get_or_create_wire.
            if (oterm->has_fanout() && m_port_wires.find(port) == m_port_wires.end())
                m_internal_wires[port] = get_or_create_wire(oterm, false, false, false);
        }
}

// Undoes create_internal_wires by giving back one use for each entry. A wire that also carries
// port bits keeps the uses counted for those and survives.
void FENRO_VERILOG::release_internal_wires()
{
    for (auto it = m_internal_wires.begin(); it != m_internal_wires.end(); ++it)
    {
        FENRO_VERILOG_WIRE* wire = it->second;
        if (--wire->use_count != 0)
            continue;
        // Port wires hold a use from create_port_wires, so one that reaches zero here means the
        // counts are out of step.
        if (wire->port)
            FENRO_INTERNAL_ERROR("!wire->port");
        // This destroys the wire. Other entries that point to it have been passed by now, since
        // each of them held one of the uses; the clear below then drops the stale pointers.
        m_wires.erase(wire->name);
    }
    m_internal_wires.clear();
}

// Port wires are looked up first. A net that is not a port is found only between
// create_internal_wires and release_internal_wires; outside that span the lookup raises an
// internal error.
const FENRO_VERILOG_WIRE* FENRO_VERILOG::find_wire(const CDB_ATOM_OTERM* oterm) const
{
    const CDB_ATOM_LOGICAL_PORT port(oterm);
    if (const auto found = m_port_wires.find(port); found != m_port_wires.end())
        return found->second;
    const auto found = m_internal_wires.find(port);
    if (found == m_internal_wires.end())
        FENRO_INTERNAL_ERROR("elem != m_internal_wires.end()");
    return found->second;
}

// Gives the name of the whole wire, as an output port connection needs it, where get_wire_ref
// selects the single bit.
std::string FENRO_VERILOG::get_wire_name(const CDB_ATOM_OTERM* oterm) const
{
    return oterm == nullptr || !oterm->has_fanout() ? std::string() : find_wire(oterm)->name;
}

std::string FENRO_VERILOG::get_wire_ref(const CDB_ATOM_OTERM* oterm) const
{
    if (oterm == nullptr || !oterm->has_fanout())
        return {};
    const FENRO_VERILOG_WIRE* wire = find_wire(oterm);
    // A one-bit wire is declared without a range, so it is named without an index; bit 3 of a
    // wider one reads name[3].
    return wire->width < 2 ? wire->name : FENRO::safe_sprintf("%s[%u]", wire->name.c_str(), oterm->get_literal_index());
}

// Tries the sources in a fixed order: a driving net, a constant on the term, the default of the
// primitive, then the tie-off by port type. An empty result tells write_cell that the bit has no
// connection.
std::string FENRO_VERILOG::get_input_connection(const CDB_ATOM_NODE& atom, int port_type,
                                                const CDB_WYSIWYG_PORT_MAP& entry, int bit) const
{
    const int type = port_type == 0 ? 32 : port_type;
    const CDB_ATOM_ITERM* iterm = atom.get_input_term_by_type(type, bit);
    std::string connection;
    if (iterm != nullptr && iterm->get_source() != nullptr)
    {
        const bool polarity_low = !(atom.is_ff() && type == DB_IPORT_ACLR) && !cdb_atom_port_active_high(atom, type);
        // Inversion and low polarity cancel out, so "!" appears when exactly one of them holds. An
        // inverted term on an active-low port is written plain. The clear of a register is exempt
        // from the polarity part, so there only the inversion counts.
        return (iterm->is_inverted() != polarity_low ? "!" : "") + get_wire_ref(iterm->get_source());
    }
    if (iterm != nullptr && iterm->is_logical_vcc())
        return "vcc";
    if (iterm != nullptr && iterm->is_logical_gnd())
        return "gnd";
    if (!atom.is_ff() && WYS_INFO::has_explicit_default_values(cdb_wysiwyg_type(atom)))
    {
        // The output enable is settled by the atom's own bit before the default string of the port
        // map is read.
        if (type == DB_IPORT_OE && cdb_atom_has_output_enable(atom))
            return atom.test_bit(CDB_ATOM_BITS_TIE_OFF_CHOICE) ? "gnd" : "vcc";
        const std::string defaults = entry.get_default_value();
        // The default string starts with the highest bit. For size 4, bit 3 reads character 0 and
        // bit 0 reads character 3, so "1000" ties only bit 3 to vcc. A string too short for the
        // bit falls through to the tie-off.
        const std::size_t position = static_cast<std::size_t>(entry.size - 1 - bit);
        if (entry.has_default() && position < defaults.size())
            return defaults[position] == '1' ? "vcc" : "gnd";
    }
    return verilog_tie_off(atom, type);
}

// ---- module text ----

std::string FENRO_VERILOG::get_instance_name(const CDB_ATOM_NODE& atom) const
{
    long long flag5 = 0;
    const bool escaped = atom.is_ff() && atom.get_parameter(5, flag5) && flag5 != 0;
    // The first form is a Verilog escaped identifier, which starts with a backslash and runs until
    // white space. The trailing space is therefore part of the syntax: without it the "." of a
    // defparam would be read as part of the name.
    return escaped ? "\\U" + std::to_string(atom.get_id()) + ".~comb " : "U" + std::to_string(atom.get_id());
}

void FENRO_VERILOG::write_cell(const CDB_ATOM_NODE& atom, std::string& out) const
{
    const CDB_WYSIWYG_TYPE type = primitive_type(atom);
    const bool dffeas = atom.is_ff() && m_use_dffeas;
    // Only the cell name changes for dffeas; the ports below still come from the port map of the
    // family's register primitive.
    out += std::string(dffeas ? "dffeas" : WYS_INFO::get_wysiwyg_string_name(type, m_family)) + " " +
           get_instance_name(atom) + " (\n";
    bool first = true;
    auto write_port = [&](const std::string& name, const std::string& connection) {
        // The comma goes before each port except the first, because later ports may be skipped and
        // the last one is not known in advance.
        if (!first)
            out += ",\n";
        first = false;
        out += "    ." + verilog_lower_case(name) + "(" + connection + ")";
    };
    for (const CDB_WYSIWYG_PORT_MAP& entry : WYS_INFO::get_port_map(type, 1))
    {
        if (entry.is_input)
        {
            if (verilog_port_in(entry.port_type, {3, 51}))
                continue;
            if (verilog_port_in(entry.port_type, {52, 53, 54}))
            {
                // These inputs connect to the module-wide nets of the same name, which module_text
                // declares as tri1, so they read 1 while nothing drives them.
                const char* net = entry.port_type == 52 ? "devclrn" : entry.port_type == 53 ? "devpor" : "devoe";
                write_port(net, net);
                continue;
            }
            const std::string defaults = entry.get_default_value();
            std::vector<std::string> bits;
            // Bits are gathered from the highest down because the leftmost item of a Verilog
            // concatenation is the most significant.
            for (int bit = entry.size - 1; bit >= 0; --bit)
                bits.push_back(get_input_connection(atom, entry.port_type, entry, bit));
            // An empty top bit is taken to mean that the port is unconnected. The port is then
            // left out, or given its default as a literal: "01" on a two-bit port becomes 2'b01.
            if (bits.front().empty())
            {
                if (!entry.has_default())
                    continue;
                if (entry.size == 1 && defaults.size() != 1)
                    FENRO_INTERNAL_ERROR("default_value.size() == 1");
                // The literal takes its width from the port and its digits from the string, so the
                // two lengths have to agree.
                if (entry.size > 1 && defaults.size() != entry.size)
                    FENRO_INTERNAL_ERROR("default_value.size() == static_cast<unsigned>(port_map.size)");
                write_port(db_input_port_type_name(entry.port_type),
                           entry.size == 1 ? "1'b" + defaults : std::to_string(entry.size) + "'b" + defaults);
                continue;
            }
            if (entry.size == 1)
            {
                write_port(db_input_port_type_name(entry.port_type), bits.front());
                continue;
            }
            std::string connection = "{ ";
            for (std::size_t i = 0; i < bits.size(); ++i)
            {
                // Once the top bit is connected the others must be too, since an empty item would
                // break the concatenation.
                if (bits[i].empty())
                    FENRO_INTERNAL_ERROR("all_empty || !bit_name.empty()");
                connection += (i == 0 ? "" : ", ") + bits[i];
            }
            write_port(db_input_port_type_name(entry.port_type), connection + " }");
            continue;
        }
        if (verilog_port_in(entry.port_type, {1, 257, 258, 259, 265, 267, 268, 533}))
            continue;
        // Types 515 and 516 are written even when the port map marks them as not written.
        if (!verilog_port_in(entry.port_type, {515, 516}) && (entry.flags & CDB_WYSIWYG_PORT_MAP::NOT_WRITTEN) != 0)
            continue;
        const CDB_ATOM_OTERM* oterm = atom.get_output_term_by_type(entry.port_type, 0);
        // The term of bit 0 stands for the port, and the whole wire is connected. A term without
        // fanout yields an empty name, so the port is written with empty parentheses and stays
        // open.
        if (oterm != nullptr)
            write_port(db_output_port_type_name(entry.port_type), get_wire_name(oterm));
    }
    // prn is the active-low preset of dffeas, so holding it at vcc keeps the preset inactive.
    if (dffeas)
        write_port("prn", "vcc");
    out += ");\n\n";
}

void FENRO_VERILOG::write_defparams(const CDB_ATOM_NODE& atom, std::string& out) const
{
    std::vector<CUT_PARAMETER> parameters;
    CUT_PARAMETER_UTIL::get_parameter_list(&atom, parameters, true, false);
    if (parameters.empty())
        return;
    // The name comes from the same helper that write_cell uses, because a defparam has to refer to
    // the instance exactly as it was written.
    const std::string instance = get_instance_name(atom);
    for (const CUT_PARAMETER& parameter : parameters)
        out += "defparam " + instance + "." + verilog_lower_case(parameter.name) + " = " +
               fenro_verilog_parameter_value(parameter) + ";\n";
    out += '\n';
}

std::string FENRO_VERILOG::module_text(const std::string& path, const char* module_name)
{
    const FENRO_ATOM_SET cells = m_nl.get_cells();
    std::size_t n_in = 0;
    std::size_t n_rst = 0;
    std::size_t n_out = m_blackbox_pins.size();
    // Counting happens before create_internal_wires, while m_wires holds only port wires; later
    // the internal nets would be counted as outputs.
    for (const auto& [name, wire] : m_wires)
    {
        n_in += wire->input_port && !wire->reset_port;
        n_rst += wire->input_port && wire->reset_port;
        n_out += !wire->input_port;
    }
    // Counts 0 and 1 both give "0"; the test avoids the wrap of an unsigned 0 - 1. Five entries
    // give "4", that is [4:0].
    auto bound = [](std::size_t count) { return std::to_string(count == 0 ? 0 : count - 1); };

    std::string out = "//\n// File " + path + " generated by FENRO_VERILOG\n//\n";
    out += std::string("module ") + module_name + " (data_in, clk, reset, data_out);\n";
    out += "input [" + bound(n_in) + ":0] data_in;\n";
    out += "input [" + bound(n_rst) + ":0] reset;\n";
    out += "input clk;\n";
    out += "output [" + bound(n_out) + ":0] data_out;\n\n";
    // The internal wires must exist before the declarations are written and before write_cell asks
    // for net names.
    create_internal_wires(cells);
    for (const auto& [name, wire] : m_wires)
        out += "wire " + wire->get_declaration() + ";\n";
    out += "\nwire gnd;\nwire vcc;\nwire unconnected;\n";
    out += "\nassign gnd = 1'b0;\nassign vcc = 1'b1;\nassign unconnected = 1'bx;\n";
    out += "\ntri1 devclrn;\ntri1 devpor;\ntri1 devoe;\n\n";
    for (const CDB_ATOM_NODE* cell : cells)
    {
        write_cell(*cell, out);
        write_defparams(*cell, out);
    }
    out += "\n// Black-Box wire assignments\n";
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    for (auto it = m_blackbox_pins.begin(); it != m_blackbox_pins.end(); ++it)
        if (const CDB_ATOM_ITERM* iterm = design.get_iterm(it->first))
            out += "assign " + it->second.name + " = " + (iterm->is_inverted() ? "!" : "") +
                   get_wire_name(iterm->get_source()) + ";\n";
    // The cells and the black-box assignments were the last users of internal nets. Releasing them
    // here keeps them out of the output list below and lets a later write_module call create them
    // again.
    release_internal_wires();

    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::vector<std::string> resets;
    for (auto it = m_blackbox_pins.begin(); it != m_blackbox_pins.end(); ++it)
        outputs.push_back(it->second.name);
    // Reset wires are flagged as inputs as well, so the reset flag has to be tested first.
    for (const auto& [name, wire] : m_wires)
        (wire->reset_port ? resets : wire->input_port ? inputs : outputs).push_back(name);
    out += "\n// Input wire assignments\n";
    write_port_list(out, "assign {", inputs, " } = data_in;");
    out += "\n// Output wire assignments\n";
    write_port_list(out, "assign data_out = {", outputs, " };");
    out += '\n';
    // Without resets the module keeps a one-bit reset port, but no assignment reads it.
    if (n_rst != 0)
    {
        out += "// Reset wire assignments\n";
        write_port_list(out, "assign {", resets, " } = reset;");
        out += '\n';
    }
    out += "endmodule\n";
    return out;
}

bool FENRO_VERILOG::write_module(const char* suffix, const char* module_name, const FENRO_MSG_CHANNEL* channel)
{
    std::string base = m_name + "_" + suffix;
    if (base.size() > BASE_NAME_LIMIT)
        base.resize(BASE_NAME_LIMIT);
    // A dump directory that cannot be made leaves the intended path, whose write then fails with its reason.
    const std::string path = fenro_unique_path(VDUMP_DIRECTORY, base.c_str(), "v", channel)
                                 .value_or(std::string(VDUMP_DIRECTORY) + "/" + base + ".v");
    if (channel != nullptr)
        channel->printf("Opened file %s for write.", path.c_str());
    // The path is fixed before the text is built because module_text prints it in the header. Only
    // files that were written are remembered for remove_dump_files.
    const bool written = host_write_text_file_or_warn("FENRO", path, module_text(path, module_name), "Verilog dump");
    if (written)
        m_dump_files.push_back(path);
    if (channel != nullptr)
        channel->printf("Closed file %s.", path.c_str());
    return written;
}

void FENRO_VERILOG::remove_dump_files()
{
    // The result of remove is ignored, so a file that is already gone does no harm. Files stay on
    // disk unless this is called, since the destructor does not delete them.
    for (const std::string& path : m_dump_files)
        std::remove(path.c_str());
    m_dump_files.clear();
}
