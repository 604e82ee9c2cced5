/*
 * Turns the text of a design file into a HOST_DESIGN, checking each record against one device as
 * it goes. A line is stripped of its comment, split at blanks and passed to the handler its first
 * word selects; the handlers all fill the same design and share a few lookup maps. Records are
 * applied in file order and names are resolved at once, so an atom must precede its uses, a net
 * its routes and a region its constraints. Handlers report faults without a position, and the line
 * loop adds it. The design leaves the reader only after the last line, so a fault discards
 * everything built so far. When routing is kept, a last pass fills in the cell ports of the
 * inputs.
 */
#include "host/session/h/design_file_reader.h"

#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/kelo_util.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/lab_port_map.h"

#include <charconv>
#include <functional>
#include <map>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <vector>

DESIGN_FILE_ERROR::DESIGN_FILE_ERROR(const std::string& source_name, int line, const std::string& reason)
    : HOST_INPUT_ERROR(source_name + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + reason),
      m_source_name(source_name), m_line(line), m_reason(reason)
{
}

namespace
{
// A fault of the current line; the reader adds the file and line.
struct LINE_FAULT
{
    std::string reason;
};

// Does not return, so callers carry on below a failed test without an else. The thrown LINE_FAULT
// is caught in DESIGN_READER::read, so call this only from code that runs beneath it.
[[noreturn]] void fail(std::string reason)
{
    throw LINE_FAULT{std::move(reason)};
}

// Accepts decimal, or hex after a leading 0x, and insists that the whole token is a number. `what`
// names the field in the message.
long long parse_integer(const std::string& token, const char* what)
{
    long long value = 0;
    // The size test leaves a bare "0x" to the decimal branch, which stops at the x and so reports
    // it as bad.
    const bool hex = token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
    const char* first = token.data() + (hex ? 2 : 0);
    const char* last = token.data() + token.size();
    const auto [end, error] = std::from_chars(first, last, value, hex ? 16 : 10);
    // Three failures meet here: a value too large for 64 bits sets the error, trailing characters
    // as in "12ab" leave `end` short of `last`, and an empty token has nothing to read.
    if (error != std::errc() || end != last || first == last)
        fail(std::string("bad ") + what + " '" + token + "'");
    return value;
}

// Narrows only after a range check, so nothing wraps silently: 0xFFFFFFFF is 4294967295 here and
// is refused, not turned into -1. Routing gids need that wrap and go through parse_gid instead.
int parse_int(const std::string& token, const char* what)
{
    const long long value = parse_integer(token, what);
    if (value < INT32_MIN || value > INT32_MAX)
        fail(std::string("bad ") + what + " '" + token + "' (out of range)");
    return static_cast<int>(value);
}

// Masks are read as hex with or without the prefix, so "10" means 16. The unsigned type admits all
// 64 bits; a value that needs more, or a minus sign, is refused.
std::uint64_t parse_mask(const std::string& token)
{
    std::uint64_t value = 0;
    const bool prefixed = token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
    const char* first = token.data() + (prefixed ? 2 : 0);
    const char* last = token.data() + token.size();
    const auto [end, error] = std::from_chars(first, last, value, 16);
    if (error != std::errc() || end != last || first == last)
        fail("bad LUT mask '" + token + "'");
    return value;
}

// A routing gid written as an unsigned hex or decimal number with bit 31 set, or as a negative int.
int parse_gid(const std::string& token)
{
    const long long value = parse_integer(token, "gid");
    // The unsigned spelling is folded onto the negative int with the same 32 bits: 0x80000001
    // becomes -2147483647.
    if (value >= 0x80000000LL && value <= 0xFFFFFFFFLL)
        return static_cast<int>(static_cast<std::uint32_t>(value));
    // The signed spelling needs no conversion; -2147483647 names the same gid as 0x80000001. Small
    // non-negative numbers such as 12 pass neither test and are refused.
    if (value < -1 && value >= INT32_MIN)
        return static_cast<int>(value);
    fail("bad gid '" + token + "' (not a routing gid)");
}

// A terminal token cut into its parts. The port is still plain text, because only the caller knows
// whether to look it up among the input or the output ports.
struct TERMINAL_REF
{
    CDB_ATOM_NODE* atom = nullptr;
    std::string port;
    int index = 0;
};

// Serves for one text only: read() moves the design out at its end. The maps below live as long as
// the reader, which is how a record is checked against all earlier ones.
class DESIGN_READER
{
public:
    // The device is kept by reference and must outlive the reader. It must also have its die info,
    // which is dereferenced here.
    DESIGN_READER(const DEV_DEVICE& device, DESIGN_ROUTING routing)
        : m_device(device), m_die(*device.get_dygr_die_info()), m_ports(device), m_routing(routing),
          m_design(std::make_unique<HOST_DESIGN>())
    {
    }

    // Reads the whole text and hands over the finished design, or throws at the first faulty line.
    // Exceptions other than LINE_FAULT pass through without a position.
    std::unique_ptr<HOST_DESIGN> read(const std::string& text, const std::string& source_name)
    {
        std::istringstream in(text);
        std::string line;
        int number = 0;
        while (std::getline(in, line))
        {
            // Counted before blank and comment lines are skipped, so the number matches the
            // physical line. The member copy is for handlers that need to know where they are.
            m_line = ++number;
            // A '#' starts a comment anywhere, even inside a word, so no name or value in the file
            // can contain one.
            if (const auto hash = line.find('#'); hash != std::string::npos)
                line.erase(hash);
            std::istringstream words(line);
            std::vector<std::string> tokens;
            for (std::string word; words >> word;)
                tokens.push_back(word);
            if (tokens.empty())
                continue;
            try
            {
                read_record(tokens);
            }
            catch (const LINE_FAULT& fault)
            {
                throw DESIGN_FILE_ERROR(source_name, number, fault.reason);
            }
        }
        // An empty file (or one of comments only) names no design: most likely the wrong file.
        if (m_design_line == 0)
            throw DESIGN_FILE_ERROR(source_name, 0, "no 'design' record");
        // Leaves m_design null; no handler may run on this reader afterwards.
        return std::move(m_design);
    }

private:
    using HANDLER = void (DESIGN_READER::*)(const std::vector<std::string>&);

    // Dispatches one record. The tokens are never empty here, since read() skips such lines, so
    // tokens[0] exists.
    void read_record(const std::vector<std::string>& tokens)
    {
        // Built once and shared by all readers, which works because it holds member pointers and
        // not objects. A new record type needs its handler entered here.
        static const std::map<std::string, HANDLER> handlers{
            {"design", &DESIGN_READER::read_design},
            {"atom", &DESIGN_READER::read_atom},
            {"clock", &DESIGN_READER::read_clock},
            {"param", &DESIGN_READER::read_param},
            {"bit", &DESIGN_READER::read_bit},
            {"place", &DESIGN_READER::read_place},
            {"net", &DESIGN_READER::read_net},
            {"invert", &DESIGN_READER::read_invert},
            {"tie", &DESIGN_READER::read_tie},
            {"global", &DESIGN_READER::read_global},
            {"meta", &DESIGN_READER::read_meta},
            {"option", &DESIGN_READER::read_option},
            {"constraint", &DESIGN_READER::read_constraint},
            {"region", &DESIGN_READER::read_region},
            {"route", &DESIGN_READER::read_route},
            {"partition", &DESIGN_READER::read_partition},
            {"fixed", &DESIGN_READER::read_fixed},
            {"drc", &DESIGN_READER::read_drc},
        };
        const auto it = handlers.find(tokens[0]);
        if (it == handlers.end())
            fail("unknown record '" + tokens[0] + "'");
        (this->*it->second)(tokens);
    }

    // Both limits are inclusive and count the record word itself, so 'invert <terminal>' has two
    // fields.
    static void expect_count(const std::vector<std::string>& tokens, std::size_t low, std::size_t high)
    {
        if (tokens.size() < low || tokens.size() > high)
            fail("wrong number of fields for '" + tokens[0] + "'");
    }

    // Finds only atoms defined on earlier lines and never answers null, so callers use the result
    // directly.
    CDB_ATOM_NODE* atom_named(const std::string& name) const
    {
        CDB_ATOM_NODE* atom = m_design->m_netlist->find_atom(name);
        if (atom == nullptr)
            fail("undefined atom '" + name + "'");
        return atom;
    }

    TERMINAL_REF terminal_named(const std::string& token) const
    {
        // The last dot separates the port, so atom names may contain dots: "top.u1.P[3]" gives
        // atom "top.u1", port "P" and index 3. Without brackets the index stays 0.
        const auto dot = token.rfind('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == token.size())
            fail("bad terminal '" + token + "' (expected <atom>.<PORT>)");
        TERMINAL_REF ref{atom_named(token.substr(0, dot)), token.substr(dot + 1), 0};
        if (const auto open = ref.port.find('['); open != std::string::npos)
        {
            if (ref.port.back() != ']')
                fail("bad terminal '" + token + "'");
            // The length drops the text before the bracket and both brackets: for "P[3]" the size
            // is 4 and `open` is 1, so one character, "3", is taken. Empty brackets give an empty
            // token, which the parser refuses.
            ref.index = parse_int(ref.port.substr(open + 1, ref.port.size() - open - 2), "port index");
            if (ref.index < 0 || ref.index > INT16_MAX)
                fail("bad port index in '" + token + "'");
            ref.port.erase(open);
        }
        return ref;
    }

    // Creates the terminal if the atom does not have it yet, so any record that names a valid
    // input port brings it into being. The port name must be an input port; an output name is
    // reported as undefined.
    CDB_ATOM_ITERM* input_named(const std::string& token) const
    {
        const TERMINAL_REF ref = terminal_named(token);
        const auto type = db_input_port_type_from_name(ref.port);
        if (!type)
            fail("undefined input port '" + ref.port + "' in '" + token + "'");
        return m_design->m_netlist->get_or_create_iterm(ref.atom, *type, ref.index);
    }

    // The counterpart for drivers, creating the output terminal on first mention. Several records
    // can therefore name the same output and reach one terminal.
    CDB_ATOM_OTERM* output_named(const std::string& token) const
    {
        const TERMINAL_REF ref = terminal_named(token);
        const auto type = db_output_port_type_from_name(ref.port);
        if (!type)
            fail("undefined output port '" + ref.port + "' in '" + token + "'");
        return m_design->m_netlist->get_or_create_oterm(ref.atom, *type, ref.index);
    }

    void read_design(const std::vector<std::string>& tokens)
    {
        expect_count(tokens, 2, 2);
        // The stored line number doubles as the "already seen" flag, which works because lines
        // count from 1. The record may stand anywhere in the file, as no other handler asks for
        // it.
        if (m_design_line != 0)
            fail("a second 'design' record (the first is on line " + std::to_string(m_design_line) + ")");
        m_design_line = m_line;
        m_design->m_name = tokens[1];
    }

    // Creates the atom first and then applies its options, which differ by kind. The upper limit
    // of eight fields leaves room for five options.
    void read_atom(const std::vector<std::string>& tokens)
    {
        expect_count(tokens, 3, 8);
        const std::string& kind = tokens[2];
        static const std::map<std::string, CDB_ATOM_BASIC_TYPE> kinds{
            {"lut", CDB_ATOM_LCELL_COMB}, {"ff", CDB_ATOM_FF},
            {"io", CDB_ATOM_IO_PAD},      {"clkbuf", CDB_ATOM_CLKBUF},
            {"mlab", CDB_ATOM_LUTRAM},    {"dsp", CDB_ATOM_MAC},
            {"ram", CDB_ATOM_RAM_BLOCK},  {"aic", CDB_ATOM_LOGIC_MODULE},
        };
        const auto it = kinds.find(kind);
        if (it == kinds.end())
            fail(kind == "box" ? "black boxes are not supported" : "unknown atom kind '" + kind + "'");
        // A null answer is taken to mean that the name is in use, so atom names are unique across
        // all kinds.
        CDB_ATOM_NODE* atom = m_design->m_netlist->create_atom(it->second, tokens[1]);
        if (atom == nullptr)
            fail("atom '" + tokens[1] + "' defined twice");
        const std::vector<std::string> options(tokens.begin() + 3, tokens.end());
        switch (it->second)
        {
        case CDB_ATOM_LCELL_COMB: read_lut_options(atom, options); break;
        case CDB_ATOM_FF: read_ff_options(atom, options); break;
        case CDB_ATOM_IO_PAD:
            if (options.size() != 1 || (options[0] != "in" && options[0] != "out"))
                fail("io atom needs 'in' or 'out'");
            atom->set_parameter(IO_DIRECTION_PARAMETER, options[0] == "out" ? 1 : 0);
            break;
        case CDB_ATOM_CLKBUF:
            if (!options.empty())
                fail("clkbuf takes no options");
            break;
        case CDB_ATOM_LOGIC_MODULE:
            if (options.size() != 1)
                fail("aic atom needs a mask");
            atom->set_lutmask(parse_mask(options[0]));
            break;
        case CDB_ATOM_MAC:
            if (options.size() != 1)
                fail("dsp atom needs a mode");
            atom->set_parameter(BLOCK_FIRST_PARAMETER, parse_int(options[0], "dsp mode"));
            break;
        case CDB_ATOM_RAM_BLOCK:
            // Only the count is special for a ram; its two values are then stored by the general
            // loop below, which also serves mlab atoms.
            if (options.size() != 2)
                fail("ram atom needs a width and a depth");
            [[fallthrough]];
        default:
            // Options become numbered parameters in file order, starting at BLOCK_FIRST_PARAMETER:
            // 'ram 8 256' sets parameter 1 to 8 and parameter 2 to 256.
            for (std::size_t i = 0; i < options.size(); ++i)
                atom->set_parameter(BLOCK_FIRST_PARAMETER + static_cast<int>(i), parse_int(options[i], "parameter"));
            break;
        }
    }

    // The mask is mandatory and comes first; the flags after it may stand in any order.
    void read_lut_options(CDB_ATOM_NODE* atom, const std::vector<std::string>& options)
    {
        if (options.empty())
            fail("lut atom needs a mask");
        atom->set_lutmask(parse_mask(options[0]));
        for (std::size_t i = 1; i < options.size(); ++i)
        {
            if (options[i] == "ext")
                atom->set_bit(CDB_ATOM_BITS_EXTENDED_LUT);
            else if (options[i] == "arith")
            {
                // An arithmetic LUT has its sum output whether or not a net uses it.
                atom->set_parameter(LUT_ARITH_PARAMETER, 1);
                m_design->m_netlist->get_or_create_oterm(atom, DB_SUM_OUT, 0);
            }
            else
                fail("unknown lut option '" + options[i] + "'");
        }
    }

    // Options may come in any order. The 'kelo' choice made here is what read_place later tests
    // when it checks a routing gid for this register.
    static void read_ff_options(CDB_ATOM_NODE* atom, const std::vector<std::string>& options)
    {
        for (std::size_t i = 0; i < options.size(); ++i)
        {
            if (options[i] == "bypass")
                atom->set_parameter(FF_BYPASS_PARAMETER, 1);
            else if (options[i] == "kelo")
                atom->set_physical_implementation(DEV_PHYS_IMPL_KELO_REGISTER);
            else if (options[i] == "powerup" && i + 1 < options.size())
            {
                // Advancing i consumes the value, so the loop does not take it for an option of
                // its own. A 'powerup' at the end of the line fails the bound test above and is
                // reported as an unknown option.
                const std::string& value = options[++i];
                if (value == "0")
                    atom->set_power_up(CDB_POWER_UP::LOW);
                else if (value == "1")
                    atom->set_power_up(CDB_POWER_UP::HIGH);
                else if (value == "x")
                {
                    // The fitter reads a don't-care power-up from the register's parameter.
                    atom->set_power_up(CDB_POWER_UP::DONT_CARE);
                    atom->set_parameter(FF_POWER_UP_DONT_CARE_PARAMETER, 1);
                }
                else
                    fail("bad power-up value '" + value + "'");
            }
            else
                fail("unknown ff option '" + options[i] + "'");
        }
    }

    // The pin is optional but comes as a pair with its keyword, hence four or six fields and never
    // five. Without it the clock's pin stays null.
    void read_clock(const std::vector<std::string>& tokens)
    {
        if (!(tokens.size() == 4 || tokens.size() == 6) || tokens[2] != "period" ||
            (tokens.size() == 6 && tokens[4] != "pin"))
            fail("expected 'clock <name> period <ps> [pin <atom>]'");
        HOST_CLOCK clock{tokens[1], parse_int(tokens[3], "period"), nullptr};
        if (clock.m_period_ps <= 0)
            fail("clock period must be positive");
        if (tokens.size() == 6)
            clock.m_pin = atom_named(tokens[5]);
        for (const HOST_CLOCK& other : m_design->m_clocks)
            if (other.m_name == clock.m_name)
                fail("clock '" + clock.m_name + "' defined twice");
        m_design->m_clocks.push_back(clock);
    }

    // The id must fit an int, while the value may use 64 bits. Ids share one numbering with those
    // set from atom options, so id 43 on a LUT addresses the same parameter as 'arith'.
    void read_param(const std::vector<std::string>& tokens)
    {
        expect_count(tokens, 4, 4);
        atom_named(tokens[1])->set_parameter(parse_int(tokens[2], "parameter id"), parse_integer(tokens[3], "value"));
    }

    void read_bit(const std::vector<std::string>& tokens)
    {
        expect_count(tokens, 3, 3);
        CDB_ATOM_NODE* atom = atom_named(tokens[1]);
        const int bit = parse_int(tokens[2], "bit");
        // Tested before set_bit so that an illegal number becomes a fault of this line.
        if (!CDB_ATOM_NODE::bit_is_legal(bit))
            fail("bit " + tokens[2] + " out of range");
        atom->set_bit(bit);
    }

    // Has two forms: 'rgid' with a routing gid, or x, y and z of a placement site. Both end in the
    // same location field of the atom.
    void read_place(const std::vector<std::string>& tokens)
    {
        CDB_ATOM_NODE* atom = nullptr;
        if (tokens.size() == 4 && tokens[2] == "rgid")
        {
            atom = atom_named(tokens[1]);
            const int gid = parse_gid(tokens[3]);
            if (m_die.get_route_info()->get_route_element(gid) == nullptr)
                fail("routing gid " + tokens[3] + " is not an element of the device");
            // Applies only to registers already marked 'kelo', which is why the physical
            // implementation must be set by the atom record before this point.
            if (atom->get_physical_implementation() == DEV_PHYS_IMPL_KELO_REGISTER &&
                !KELO::UTIL(&m_device).is_kelo(gid, nullptr, nullptr))
                fail("routing gid " + tokens[3] + " is not a kelo site for kelo register " + tokens[1]);
            atom->set_location(gid);
            return;
        }
        expect_count(tokens, 5, 5);
        atom = atom_named(tokens[1]);
        const int x = parse_int(tokens[2], "x");
        const int y = parse_int(tokens[3], "y");
        const int z = parse_int(tokens[4], "z");
        const DYGR_PLACE_INFO& place = *m_die.get_place_info();
        // Column and row are checked before the index lookup, so a coordinate beyond the grid gets
        // a message with the grid size. With 10 columns the last valid x is 9. A bad z shows up
        // below as a negative index.
        if (x < 0 || y < 0 || x >= place.get_num_columns() || y >= place.get_num_rows())
            fail("location (" + tokens[2] + ", " + tokens[3] + ") is off the grid (" +
                 std::to_string(place.get_num_columns()) + " x " + std::to_string(place.get_num_rows()) + ")");
        const int location = place.get_location_index(x, y, z);
        if (location < 0)
            fail("no placement site at (" + tokens[2] + ", " + tokens[3] + ", " + tokens[4] + ")");
        // Needs a valid location index, so it must stay after the negative test.
        if (!site_fits(place.get_place_block(location)->get_element_enum(), *atom))
            fail("site (" + tokens[2] + ", " + tokens[3] + ", " + tokens[4] + ") cannot hold a " +
                 atom->get_type_name());
        // Each site takes one atom. The emplace both tests and claims it, so repeating a place
        // record for the same atom on the same site fails too, naming that atom as the holder.
        if (const auto [it, inserted] = m_site_owner.emplace(location, atom); !inserted)
            fail("site (" + tokens[2] + ", " + tokens[3] + ", " + tokens[4] + ") already holds '" +
                 it->second->get_string_hpath() + "'");
        atom->set_location(location);
        atom->set_eplace_location(static_cast<float>(x), static_cast<float>(y));
    }

    // Says which kind of site each kind of atom may occupy. A LUT fits both cell types, while a
    // LUTRAM needs the MLAB one. Kinds without a case, such as clkbuf, fit no grid site and can be
    // placed only through the rgid form.
    static bool site_fits(DEV_ELEMENT_ENUM site, const CDB_ATOM_NODE& atom)
    {
        switch (atom.get_basic_type())
        {
        case CDB_ATOM_LCELL_COMB: return site == DEV_ELEMENT_LABCELL || site == DEV_ELEMENT_MLABCELL;
        case CDB_ATOM_LUTRAM: return site == DEV_ELEMENT_MLABCELL;
        case CDB_ATOM_FF: return site == DEV_ELEMENT_FF_SITE;
        case CDB_ATOM_IO_PAD: return site == DEV_ELEMENT_IO_BLOCK;
        case CDB_ATOM_RAM_BLOCK: return site == DEV_ELEMENT_RAM_SITE;
        case CDB_ATOM_MAC: return site == DEV_ELEMENT_DSP_SITE;
        case CDB_ATOM_LOGIC_MODULE: return site == DEV_ELEMENT_AIC_SITE;
        default: return false;
        }
    }

    // One driver, then the arrow, then one or more inputs from field 3 on. A net may be spread
    // over several records, since naming the same output again yields the same terminal.
    void read_net(const std::vector<std::string>& tokens)
    {
        if (tokens.size() < 4 || tokens[2] != "->")
            fail("expected 'net <atom>.<PORT> -> <atom>.<PORT> ...'");
        CDB_ATOM_OTERM* source = output_named(tokens[1]);
        for (std::size_t i = 3; i < tokens.size(); ++i)
        {
            CDB_ATOM_ITERM* sink = input_named(tokens[i]);
            // Keeps every input at one driver. It also catches an input listed twice in one
            // record, because the first mention has already connected it.
            if (sink->is_connected())
                fail("input '" + tokens[i] + "' is already driven");
            m_design->m_netlist->connect(source, sink);
        }
    }

    void read_invert(const std::vector<std::string>& tokens)
    {
        expect_count(tokens, 2, 2);
        input_named(tokens[1])->invert();
    }

    void read_tie(const std::vector<std::string>& tokens)
    {
        expect_count(tokens, 3, 3);
        if (tokens[2] != "vcc" && tokens[2] != "gnd")
            fail("bad tie '" + tokens[2] + "' (vcc or gnd)");
        CDB_ATOM_ITERM* iterm = input_named(tokens[1]);
        // Looks at the nets read so far: an input driven by an earlier net record cannot take a
        // constant.
        if (iterm->is_connected())
            fail("input '" + tokens[1] + "' is driven and cannot be tied");
        tokens[2] == "vcc" ? iterm->tie_to_vcc() : iterm->tie_to_gnd();
    }

    void read_global(const std::vector<std::string>& tokens)
    {
        expect_count(tokens, 3, 3);
        const int kind = parse_int(tokens[2], "global kind");
        if (kind < -16 || kind > 15)
            fail("global kind " + tokens[2] + " out of range");
        input_named(tokens[1])->set_global(kind);
    }

    // Must precede the route records it influences: enters_through_wirelut looks up the
    // USE_WIRELUT key while a route is being checked. The key has to be made in the same KSYM
    // namespace there as here.
    void read_meta(const std::vector<std::string>& tokens)
    {
        expect_count(tokens, 4, 4);
        m_design->m_a2c->set_atom_metadata(atom_named(tokens[1]),
                                           KSYM::use(KSYM_NAMESPACE::ATOM_METADATA_KEY, tokens[2]),
                                           KSYM::use(KSYM_NAMESPACE::A2C_VALUE, tokens[3]));
    }

    void read_option(const std::vector<std::string>& tokens)
    {
        if (tokens.size() < 4)
            fail("wrong number of fields for 'option'");
        HOST_OPTION option{tokens[1], parse_int(tokens[2], "option id"), tokens[3]};
        for (std::size_t i = 4; i < tokens.size(); ++i)
        {
            // The first '=' splits the argument, so the text may contain more of them: "2=a=b"
            // gives index 2 and text "a=b". An empty text is accepted, an empty index is not.
            const std::size_t eq = tokens[i].find('=');
            if (eq == std::string::npos || eq == 0)
                fail("option argument '" + tokens[i] + "' is not <index>=<text>");
            const int index = parse_int(tokens[i].substr(0, eq), "option argument index");
            // emplace leaves an existing entry alone and reports false, which turns a repeated
            // index into a fault instead of an overwrite.
            if (!option.m_info_arguments.emplace(index, tokens[i].substr(eq + 1)).second)
                fail("option argument " + std::to_string(index) + " given twice");
        }
        m_design->m_options.push_back(std::move(option));
    }

    // Reads four fields starting at `first`; the caller must have checked that they exist.
    HOST_BOX read_box(const std::vector<std::string>& tokens, std::size_t first) const
    {
        HOST_BOX box{parse_int(tokens[first], "x"), parse_int(tokens[first + 1], "y"),
                     parse_int(tokens[first + 2], "x"), parse_int(tokens[first + 3], "y")};
        const DYGR_PLACE_INFO& place = *m_die.get_place_info();
        // Both corners belong to the box, so equal corners such as 3 4 3 4 describe a single
        // location. Bounding the low corner below, the high corner above and their order confines
        // all four values to the grid.
        if (box.m_xl < 0 || box.m_yl < 0 || box.m_xh >= place.get_num_columns() || box.m_yh >= place.get_num_rows() ||
            box.m_xl > box.m_xh || box.m_yl > box.m_yh)
            fail("box (" + tokens[first] + ", " + tokens[first + 1] + ") - (" + tokens[first + 2] + ", " +
                 tokens[first + 3] + ") is off the grid or empty");
        return box;
    }

    void read_constraint(const std::vector<std::string>& tokens)
    {
        if (tokens.size() == 4 && tokens[2] == "region")
        {
            if (find_region(tokens[3]) == nullptr)
                fail("undefined region '" + tokens[3] + "'");
            // The region form stores a box of -1s and the region's name; the box form below does
            // the reverse and leaves the name empty.
            m_design->m_constraints.push_back({atom_named(tokens[1]), {-1, -1, -1, -1}, tokens[3]});
            return;
        }
        if (tokens.size() != 7 || tokens[2] != "box")
            fail("expected 'constraint <atom> box <xl> <yl> <xh> <yh>' or 'constraint <atom> region <name>'");
        m_design->m_constraints.push_back({atom_named(tokens[1]), read_box(tokens, 3), {}});
    }

    // The pointer refers into a vector and goes stale when the next region is added. The callers
    // only compare it with null.
    const HOST_REGION* find_region(const std::string& name) const
    {
        for (const HOST_REGION& region : m_design->m_regions)
            if (region.m_name == name)
                return &region;
        return nullptr;
    }

    void read_region(const std::vector<std::string>& tokens)
    {
        const bool floating = tokens.size() > 2 && tokens[2] == "floating";
        const std::size_t first_box = floating ? 3 : 2;
        // Requires at least one box and only whole ones. 'region r floating 0 0 3 3' has seven
        // fields with the boxes starting at 3, which leaves four fields, one box.
        if (tokens.size() < first_box + 4 || (tokens.size() - first_box) % 4 != 0)
            fail("expected 'region <name> [floating] <xl> <yl> <xh> <yh> ...'");
        if (find_region(tokens[1]) != nullptr)
            fail("region '" + tokens[1] + "' defined twice");
        HOST_REGION region{tokens[1], {}, floating};
        for (std::size_t first = first_box; first < tokens.size(); first += 4)
            region.m_boxes.push_back(read_box(tokens, first));
        m_design->m_regions.push_back(std::move(region));
    }

    void read_partition(const std::vector<std::string>& tokens)
    {
        expect_count(tokens, 3, 4);
        if (tokens.size() == 4 && tokens[3] != "pr")
            fail("expected 'partition <name> <path prefix> [pr]'");
        // Only identical names or prefixes clash; a prefix that extends another one is accepted.
        for (const HOST_PARTITION& partition : m_design->m_partitions)
            if (partition.m_name == tokens[1] || partition.m_prefix == tokens[2])
                fail("partition '" + tokens[1] + "' repeats a name or a path prefix");
        m_design->m_partitions.push_back({tokens[1], tokens[2], tokens.size() == 4});
    }

    void read_fixed(const std::vector<std::string>& tokens)
    {
        if (tokens.size() != 3 || (tokens[2] != "lab" && tokens[2] != "placer"))
            fail("expected 'fixed <atom> lab|placer'");
        m_design->m_fixed_atoms.push_back(
            {atom_named(tokens[1]), tokens[2] == "lab" ? HOST_FIXED_KIND::LAB : HOST_FIXED_KIND::PLACER});
    }

    void read_drc(const std::vector<std::string>& tokens)
    {
        if (tokens.size() < 3)
            fail("expected 'drc <atom>.<PORT> <flag bit> ...'");
        HOST_DRC_FLAGS entry{output_named(tokens[1]), 0};
        // The listed bits are combined into one word: bits 0 and 3 give 1 + 8 = 9.
        for (std::size_t i = 2; i < tokens.size(); ++i)
        {
            const int bit = parse_int(tokens[i], "flag bit");
            // The limits keep the shift below within the 64-bit operand; shifting by 64 or more,
            // or by a negative count, would be undefined.
            if (bit < 0 || bit > 63)
                fail("flag bit " + tokens[i] + " out of range 0..63");
            entry.m_flags |= std::uint64_t{1} << bit;
        }
        m_design->m_drc_flags.push_back(entry);
    }

    // Adds one connection to its net's routing tree. The gids run from driver to input, and the
    // part shared with earlier routes of the net is reused: after 1 2 3, the route 1 2 4 appends
    // only 4, below 2. The net must already be read, because the input's driver decides which tree
    // is meant.
    void read_route(const std::vector<std::string>& tokens)
    {
        if (tokens.size() < 3)
            fail("expected 'route <atom>.<PORT> <gid> ...'");
        CDB_ATOM_ITERM* sink = input_named(tokens[1]);
        const CDB_ATOM_OTERM* source = sink->get_source();
        if (source == nullptr)
            fail("route of '" + tokens[1] + "': the input is not driven");
        CDB_RE_ROUTING& routing = *m_design->m_routing;
        if (routing.get_sink_re(sink) != -1)
            fail("route of '" + tokens[1] + "' given twice");

        // Holds at least one gid thanks to the field count above; check_path relies on this when
        // it takes the first and last entry.
        std::vector<int> path;
        for (std::size_t i = 2; i < tokens.size(); ++i)
            path.push_back(parse_gid(tokens[i]));
        // Comes after the parsing, so a malformed gid is reported even when routing is dropped.
        // The device checks and the routing records are skipped.
        if (m_routing == DESIGN_ROUTING::DROP)
            return;
        check_path(tokens[1], sink, source, path);

        // The value -1 means that the net has no source element yet, so its first route creates
        // the root and later ones start from it.
        int parent = routing.get_source_re(source);
        if (parent == -1)
            parent = routing.insert_source(source);
        auto& elements = m_net_elements[source];
        for (std::size_t i = 0; i < path.size(); ++i)
        {
            const int gid = path[i];
            if (const auto it = elements.find(gid); it != elements.end())
            {
                // A node has one parent in the tree. After 1 2 3, the route 1 4 3 finds 3 below 2
                // while `parent` is the element of 4, and is refused.
                if (routing.get_parent_re(it->second) != parent)
                    fail("route of '" + tokens[1] + "' reaches " + tokens[i + 2] + " by another path than its net");
                parent = it->second;
                continue;
            }
            // Claims the gid for this net; a node claimed by another net would be a short. The
            // gid's own token is at i + 2, after the record word and the terminal.
            if (const auto [owner, inserted] = m_node_owner.emplace(gid, source); !inserted)
                fail("routing gid " + tokens[i + 2] + " is already used by the net of '" +
                     owner->second->get_my_node()->get_string_hpath() + "." + owner->second->get_wysiwyg_port_name() +
                     "'");
            // The new element becomes the parent of the next gid, and is remembered so that later
            // routes of the net can branch from it.
            parent = routing.append_child(parent, dev_routing_index_of_gid(gid));
            elements.emplace(gid, parent);
        }
        // At this point `parent` is the element of the last gid, whether reused or new, so the
        // input hangs where its path ends.
        routing.insert_sink(parent, sink, false);
    }

    // A register whose metadata records wire-LUT use may take its data from any LEIM of its ALM (the wire-LUT
    // of its half passes it on): that LEIM becomes the input's cell mapping, as the router's commit sets it.
    bool enters_through_wirelut(const CDB_ATOM_ITERM* sink, int gid)
    {
        const CDB_ATOM_NODE* reg = sink->get_my_node();
        const KSYM port = m_ports.get_lab_re_cell_port(gid);
        const KSYM wirelut =
            m_design->m_a2c->get_atom_metadata(reg, KSYM::use(KSYM_NAMESPACE::ATOM_METADATA_KEY, "USE_WIRELUT"));
        // All conditions must hold: a register, its data input, a gid that is a cell port, and
        // metadata with exactly WIRELUT_ENABLE. The last comparison ties the port to this
        // register, since the port must resolve to this very gid for it. The null test comes first
        // so that no lookup is made with a null port.
        if (!reg->is_ff() || sink->get_port_type() != DB_IPORT_DATA_IN || port.is_null() ||
            std::string_view(wirelut.cname()) != "WIRELUT_ENABLE" || m_ports.get_cell_port_tlp(reg, port) != gid)
            return false;
        // More than a test: this records the pin the route really took. map_cell_ports later
        // leaves inputs with a mapping alone, so the choice survives.
        m_design->m_a2c->set_atom_mapping(sink, port, false);
        return true;
    }

    // Checks the whole path before read_route touches the routing records: known elements, an edge
    // between neighbours, and the right port at either end.
    void check_path(const std::string& name, const CDB_ATOM_ITERM* sink, const CDB_ATOM_OTERM* source,
                    const std::vector<int>& path)
    {
        const DYGR_ROUTE_INFO& route = *m_die.get_route_info();
        for (std::size_t i = 0; i < path.size(); ++i)
        {
            const DYGR_ROUTE_ELEMENT* element = route.get_route_element(path[i]);
            if (element == nullptr)
                fail("route of '" + name + "': gid " + std::to_string(path[i]) + " is not an element of the device");
            // The previous element can be dereferenced because the round before has shown that it
            // exists.
            if (i > 0 && route.get_route_element(path[i - 1])->find_fanout_edge(path[i]) < 0)
                fail("route of '" + name + "': no edge from gid " + std::to_string(path[i - 1]) + " to gid " +
                     std::to_string(path[i]));
        }
        if (m_ports.get_oterm_tlp(source) != path.front())
            fail("route of '" + name + "' does not start at its driver's output port");
        // The wire-LUT check runs only when the ordinary input port does not match, so its mapping
        // is written just for routes that take the detour.
        if (m_ports.get_iterm_tlp(sink) != path.back() && !enters_through_wirelut(sink, path.back()))
            fail("route of '" + name + "' does not end at its input port");
    }

    static constexpr int FF_BYPASS_PARAMETER = 5;
    static constexpr int FF_POWER_UP_DONT_CARE_PARAMETER = 240;
    static constexpr int LUT_ARITH_PARAMETER = 43;
    static constexpr int IO_DIRECTION_PARAMETER = 1;
    // Shares the number 1 with IO_DIRECTION_PARAMETER without a clash, because the two are set on
    // different kinds of atoms.
    static constexpr int BLOCK_FIRST_PARAMETER = 1;

    const DEV_DEVICE& m_device;
    const DYGR_DIE_INFO& m_die;
    LAB_PORT_MAP m_ports;
    DESIGN_ROUTING m_routing;
    std::unique_ptr<HOST_DESIGN> m_design;
    // Location index to the atom placed there, filled by the x, y, z form of read_place.
    std::unordered_map<int, const CDB_ATOM_NODE*> m_site_owner;
    // Routing gid to the driver of the net using it, across all nets; keeps nets from sharing a
    // node.
    std::unordered_map<int, const CDB_ATOM_OTERM*> m_node_owner;
    // For each driver, gid to routing element id within that net's tree; lets a route find the
    // part it shares with earlier ones.
    std::unordered_map<const CDB_ATOM_OTERM*, std::unordered_map<int, int>> m_net_elements;
    int m_line = 0;        // line being read
    int m_design_line = 0; // line of the 'design' record; 0 before it
};

// Cell ports of the LAB inputs, for the atom-to-cell mapping; a register's data routed through its wire-LUT
// keeps the LEIM its route took.
void map_cell_ports(HOST_DESIGN& design, const DEV_DEVICE& device)
{
    const LAB_PORT_MAP ports(device);
    // Visits every input of every atom and skips those without a LAB cell port, as well as those
    // whose mapping was already set while their route was checked.
    for (const CDB_ATOM_NODE* atom : design.m_netlist->nodes())
        for (const CDB_ATOM_ITERM* iterm : atom->iterms())
            if (const KSYM cell_port = ports.get_iterm_cell_port(iterm);
                !cell_port.is_null() && design.m_a2c->get_atom_mapping(iterm).empty())
            {
                A2C_MAPPING mapping;
                mapping.push_back(cell_port);
                design.m_a2c->set_atom_mapping(CDB_ATOM_LOGICAL_PORT(iterm), true, mapping);
            }
}
} // namespace

// Works on text in memory; source_name serves only the error messages. The reader is a temporary,
// so its maps are gone once the design is returned.
std::unique_ptr<HOST_DESIGN> parse_design_text(const std::string& text, const std::string& source_name,
                                               const DEV_DEVICE& device, DESIGN_ROUTING routing)
{
    // Must finish before the mapping pass, which needs all the atoms and the mappings chosen by
    // the routes.
    std::unique_ptr<HOST_DESIGN> design = DESIGN_READER(device, routing).read(text, source_name);
    // The cell ports are the routing's pin choices: a design whose routing is dropped has none yet.
    if (routing == DESIGN_ROUTING::KEEP)
        map_cell_ports(*design, device);
    return design;
}

std::unique_ptr<HOST_DESIGN> read_design_file(const std::string& path, const DEV_DEVICE& device, DESIGN_ROUTING routing)
{
    std::string text;
    try
    {
        text = host_read_text_file(path, "design file");
    }
    catch (const HOST_FILE_ERROR& error)
    {
        throw DESIGN_FILE_ERROR(path, 0, error.reason());
    }
    return parse_design_text(text, path, device, routing);
}
