#pragma once
// A cycle simulator of an atom netlist, for tests that check that an optimisation keeps a design's function
// (netlist_sim_compare.h runs two netlists side by side). Test support only.
//
// Values are 0 and 1 (2 stands for an output pad in high impedance).
// - Primary inputs: input pads (parameter 1 absent or 0) that clock no register, and undriven inputs (neither
//   connected nor tied) that a cell reads: a register's D (and SDATA when SLOAD is in use), an output pad's
//   DATAA, a LUT data input its mask depends on; these are named "<atom>.<PORT>". Each cycle sets them anew.
// - Primary outputs: output pads (parameter 1 = 1): DATAA, or 2 while a connected OE reads 0. An atom named
//   in `observed` adds its data output (LUT COMBOUT, arithmetic LUT sum, register Q, input pad) as an output
//   under its own name, for designs without pads whose registers the optimisation leaves in place.
// - LUTs read their masks as the host does (CDB_LUTMASK): a plain LUT reads DATAA..DATAF as six inputs, an
//   extended LUT (atom bit 44) DATAA..DATAH; an arithmetic LUT (parameter 43) reads DATAA..DATAD and CIN
//   (unconnected: 0) with propagate p and generate g: SUMOUT = p XOR CIN, COUT = CIN when p is 1, else g. Its
//   COMBOUT carries the sum too.
// - Input terminals: an inverted terminal reads the complement; a terminal tied to VCC or GND reads that
//   constant (after its inversion).
// - Registers (kelo registers too): at their clock's edge, when ENA (unconnected: 1) reads 1, Q takes 0 when
//   SCLR reads 1, else SDATA when SLOAD reads 1, else D (SCLR, SLOAD unconnected: 0). ACLR clears Q at once
//   and holds it at 0 while it reads 1, whatever the clock does. A register with bypass parameter 5 set is a
//   pass-through: Q follows D, its clock and controls are not read. Power-up: LOW 0, HIGH 1, don't care
//   (CDB_POWER_UP::DONT_CARE or parameter 240 set) the option's value.
// - Clocks: a register's CLK is followed back through clock buffers (CLKBUF, CLKCTRL) to its root: a clock
//   buffer without driver or an input pad. Each root is a clock domain, named after the root atom. With no
//   clock periods given every domain has an edge in every cycle. With periods (by root name, one for every
//   domain), edges fall at the positive multiples of each domain's period, and cycle n ends at the n-th
//   distinct edge time: the domains with an edge at that time tick together. Clock nets may feed clock inputs
//   only.
// - One cycle: the inputs take their values, the combinational logic settles, the outputs are read, then the
//   domains whose edge ends the cycle update their registers. Cycle 0 starts from the power-up values.
// - AIC logic modules compute their functions as the host's device model says (host/netlist/h/cdb_aic_module.h).
// - Refused, with a NETLIST_SIM_ERROR naming the atom: atoms of a kind not simulated (PLL,
//   LUT RAM, RAM, DSP, black box, hierarchy port, shared arithmetic LUT, extended arithmetic LUT) whose outputs
//   drive anything (one driving nothing cannot be observed and is passed over); outputs in use that the cell
//   does not have (a plain LUT's SUMOUT or COUT, an output pad's COMBOUT); input ports in use that the cell
//   does not read; a register without clock; a clock through anything but clock buffers or through an
//   inversion; a clock net feeding a data input; combinational loops (naming an atom on the loop).
//
// Built once per netlist: nets and cells in flat arrays, the cells in levelised order; a cycle touches no map
// and allocates nothing.

#include "host/netlist/h/cdb_aic_module.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "host/session/h/host_design.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class NETLIST_SIM_ERROR : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct NETLIST_SIM_OPTIONS {
    // Clock period in ps per clock root name; empty: every domain has an edge every cycle.
    std::map<std::string, long long> clock_periods_ps;
    // Atoms whose data output is read as an output too.
    std::vector<std::string> observed;
    // The value of registers whose power-up is don't care.
    bool dont_care_powers_up_high = false;
};

// Clock buffers pass a clock on unchanged.
inline bool netlist_sim_is_clock_buffer(const CDB_ATOM_NODE* atom)
{
    return atom->get_basic_type() == CDB_ATOM_CLKBUF || atom->get_basic_type() == CDB_ATOM_CLKCTRL;
}

// The design's clock periods by the name of the clock root its pin leads to (a pin behind clock buffers counts
// for the buffers' root); clocks without pin are left out.
inline std::map<std::string, long long> netlist_sim_clock_periods(const HOST_DESIGN& design)
{
    std::map<std::string, long long> periods;
    for (const HOST_CLOCK& clock : design.m_clocks) {
        const CDB_ATOM_NODE* root = clock.m_pin;
        for (std::size_t hops = 0;
             root != nullptr && netlist_sim_is_clock_buffer(root) && hops <= design.m_netlist->size(); ++hops) {
            const CDB_ATOM_ITERM* in = root->get_input_term_by_type(DB_IPORT_DATAA);
            if (in == nullptr || !in->is_connected()) break;
            root = in->get_source()->get_my_node();
        }
        if (root != nullptr) periods[root->get_string_hpath()] = clock.m_period_ps;
    }
    return periods;
}

class NETLIST_SIM {
public:
    explicit NETLIST_SIM(const CDB_ATOM_NETLIST& netlist, const NETLIST_SIM_OPTIONS& options = {})
        : m_netlist(netlist), m_options(options)
    {
        m_net.assign(FIRST_NET, 0);
        m_net[CONST1] = 1;
        classify();
        find_clock_domains();
        number_nets();
        build_cells();
        build_modules();
        build_registers();
        build_outputs();
        sort_inputs();
        levelise();
        build_schedule();
        reset();
    }

    // Sorted by name.
    const std::vector<std::string>& input_names() const { return m_input_names; }
    const std::vector<std::string>& output_names() const { return m_output_names; }
    const std::vector<std::string>& clock_names() const { return m_clock_names; }
    std::size_t cell_count() const { return m_cells.size(); }
    std::size_t register_count() const { return m_regs.size(); }
    long long cycle() const { return m_cycle; }

    // Every register back to its power-up value, the clocks back to time 0.
    void reset()
    {
        for (std::size_t i = 0; i < m_regs.size(); ++i) {
            m_state[i] = m_regs[i].power_up;
            m_net[m_regs[i].q] = m_state[i];
        }
        for (std::size_t d = 0; d < m_next_edge.size(); ++d) m_next_edge[d] = m_period[d];
        m_cycle = 0;
    }

    // One cycle: `inputs` holds a value per input name, `outputs` receives one per output name.
    void step(const std::uint8_t* inputs, std::uint8_t* outputs)
    {
        for (std::size_t i = 0; i < m_input_nets.size(); ++i) m_net[m_input_nets[i]] = inputs[i] & 1;
        for (const CELL& cell : m_cells) evaluate(cell);
        for (std::size_t i = 0; i < m_outputs.size(); ++i) {
            const OUTPUT& out = m_outputs[i];
            outputs[i] = read(out.enable) != 0 ? read(out.data) : 2;
        }
        tick();
        ++m_cycle;
    }

private:
    // Net 0 reads 0, net 1 reads 1, net 2 takes outputs nobody reads.
    static constexpr std::uint32_t CONST0 = 0;
    static constexpr std::uint32_t CONST1 = 1;
    static constexpr std::uint32_t DISCARD = 2;
    static constexpr std::uint32_t FIRST_NET = 3;
    static constexpr std::uint32_t NO_CELL = std::numeric_limits<std::uint32_t>::max();
    // In place of the value an absent input reads: it becomes a primary input.
    static constexpr std::uint32_t UNDRIVEN = std::numeric_limits<std::uint32_t>::max();
    // A reference to a value: net * 2 + inversion.
    static constexpr std::uint32_t ref(std::uint32_t net, bool inverted) { return net * 2 + (inverted ? 1 : 0); }
    static constexpr int FF_BYPASS_PARAMETER = 5;
    static constexpr int LUT_ARITH_PARAMETER = 43;
    static constexpr int IO_DIRECTION_PARAMETER = 1;
    static constexpr int FF_POWER_UP_DONT_CARE_PARAMETER = 240;

    enum class KIND : std::uint8_t { LUT, EXTENDED_LUT, ARITH, PASS_THROUGH, CLEARED_Q, AIC_MODULE };
    // The outputs of an AIC logic module cell, in the order of its `out` nets.
    static constexpr std::array<int, 3> AIC_FUNCTIONS{DB_OPORT_AIC4_A, DB_OPORT_AIC4_B, DB_OPORT_AIC8};

    // One combinational cell: LUT inputs A.. (then CIN), or the pass-through's D, or a cleared register's ACLR.
    struct CELL {
        KIND kind;
        std::uint8_t input_count;
        std::uint32_t first_input;  // into m_refs
        std::uint64_t mask;         // LUT mask; for CLEARED_Q the register's index
        std::uint32_t out[3];       // COMBOUT or Q, SUMOUT, COUT nets; an AIC module's AIC_FUNCTIONS
        const CDB_ATOM_NODE* atom;
        std::uint8_t aic_connected = 0;  // AIC module: bit k set for each connected module input k
    };
    struct REG {
        std::uint32_t d, ena, sclr, sload, sdata, aclr;  // refs
        std::uint32_t q;                                 // net
        std::uint32_t domain;
        std::uint8_t power_up;
        bool cleared;  // has ACLR: its Q is a cell
    };
    struct OUTPUT {
        std::uint32_t data, enable;  // refs
    };

    std::uint8_t read(std::uint32_t r) const { return static_cast<std::uint8_t>(m_net[r >> 1] ^ (r & 1)); }

    void evaluate(const CELL& cell)
    {
        const std::uint32_t* in = &m_refs[cell.first_input];
        switch (cell.kind) {
        case KIND::LUT:
        case KIND::EXTENDED_LUT:
        case KIND::ARITH: {
            const unsigned data_inputs = cell.kind == KIND::ARITH ? 4U : cell.input_count;
            unsigned levels = 0;
            for (unsigned k = 0; k < data_inputs; ++k) levels |= static_cast<unsigned>(read(in[k])) << k;
            if (cell.kind == KIND::LUT)
                m_net[cell.out[0]] = CDB_LUTMASK::lut_output(cell.mask, 6, levels);
            else if (cell.kind == KIND::EXTENDED_LUT)
                m_net[cell.out[0]] = CDB_LUTMASK::extended_lut_output(cell.mask, levels);
            else {
                const std::uint8_t carry = read(in[4]);
                const bool p = CDB_LUTMASK::arith_propagate(cell.mask, levels);
                const bool g = CDB_LUTMASK::arith_generate(cell.mask, levels);
                const auto sum = static_cast<std::uint8_t>(p ? carry ^ 1 : carry);
                m_net[cell.out[0]] = sum;
                m_net[cell.out[1]] = sum;
                m_net[cell.out[2]] = static_cast<std::uint8_t>(p ? carry : g);
            }
            break;
        }
        case KIND::AIC_MODULE: {
            unsigned levels = 0;
            for (unsigned k = 0; k < DB_IPORT_AIC_DATA.size(); ++k) levels |= static_cast<unsigned>(read(in[k])) << k;
            for (std::size_t f = 0; f < AIC_FUNCTIONS.size(); ++f)
                m_net[cell.out[f]] = cdb_aic_function_value(cell.mask, AIC_FUNCTIONS[f], levels, cell.aic_connected);
            break;
        }
        case KIND::PASS_THROUGH: m_net[cell.out[0]] = read(in[0]); break;
        case KIND::CLEARED_Q:
            m_net[cell.out[0]] = read(in[0]) != 0 ? 0 : m_state[static_cast<std::size_t>(cell.mask)];
            break;
        }
    }

    void tick()
    {
        long long edge = std::numeric_limits<long long>::max();
        for (const long long next : m_next_edge) edge = std::min(edge, next);
        for (std::size_t d = 0; d < m_next_edge.size(); ++d) {
            m_ticks[d] = m_next_edge[d] == edge ? 1 : 0;
            if (m_ticks[d] != 0) m_next_edge[d] += m_period[d];
        }
        for (std::size_t i = 0; i < m_regs.size(); ++i) {
            const REG& reg = m_regs[i];
            if (read(reg.aclr) != 0)
                m_state[i] = 0;
            else if (m_ticks[reg.domain] != 0 && read(reg.ena) != 0)
                m_state[i] = read(reg.sclr) != 0 ? 0 : read(reg.sload) != 0 ? read(reg.sdata) : read(reg.d);
        }
        for (std::size_t i = 0; i < m_regs.size(); ++i)
            if (!m_regs[i].cleared) m_net[m_regs[i].q] = m_state[i];
    }

    // ---- building ----

    [[noreturn]] static void fail(const CDB_ATOM_NODE* atom, const std::string& why)
    {
        throw NETLIST_SIM_ERROR(std::string(atom->get_type_name()) + " '" + atom->get_string_hpath() + "': " + why);
    }
    static bool is_used(const CDB_ATOM_ITERM* iterm)
    {
        return iterm != nullptr && (iterm->is_connected() || iterm->is_vcc_or_gnd());
    }
    static bool is_output_pad(const CDB_ATOM_NODE* atom)
    {
        long long direction = 0;
        return atom->is_io_pad() && atom->get_parameter(IO_DIRECTION_PARAMETER, direction) && direction == 1;
    }
    static bool has_parameter(const CDB_ATOM_NODE* atom, int id)
    {
        long long value = 0;
        return atom->get_parameter(id, value) && value != 0;
    }
    static bool drives_anything(const CDB_ATOM_NODE* atom)
    {
        return std::any_of(atom->oterms().begin(), atom->oterms().end(),
                           [](const CDB_ATOM_OTERM* oterm) { return oterm->has_fanout(); });
    }
    // Refuses a loaded output other than the ones listed.
    static void expect_outputs(const CDB_ATOM_NODE* atom, std::initializer_list<int> allowed, const char* cell)
    {
        for (const CDB_ATOM_OTERM* oterm : atom->oterms())
            if (oterm->has_fanout() &&
                std::find(allowed.begin(), allowed.end(), oterm->get_port_type()) == allowed.end())
                fail(atom,
                     std::string("output ") + oterm->get_wysiwyg_port_name() + " of " + cell + " is not simulated");
    }
    static void expect_inputs(const CDB_ATOM_NODE* atom, std::initializer_list<int> allowed, const char* cell)
    {
        for (const CDB_ATOM_ITERM* iterm : atom->iterms())
            if (is_used(iterm) && std::find(allowed.begin(), allowed.end(), iterm->get_port_type()) == allowed.end())
                fail(atom,
                     std::string("input ") + iterm->get_wysiwyg_port_name() + " of " + cell + " is not simulated");
    }

    void classify()
    {
        for (const CDB_ATOM_NODE* atom : m_netlist.nodes()) {
            const char* unsupported = nullptr;
            switch (atom->get_basic_type()) {
            case CDB_ATOM_LCELL_COMB:
                if (atom->test_bit(CDB_ATOM_BITS_SHARED_ARITH))
                    unsupported = "shared arithmetic LUT";
                else if (atom->test_bit(CDB_ATOM_BITS_EXTENDED_LUT) && has_parameter(atom, LUT_ARITH_PARAMETER))
                    unsupported = "extended arithmetic LUT";
                else
                    m_luts.push_back(atom);
                break;
            case CDB_ATOM_FF: m_ffs.push_back(atom); break;
            case CDB_ATOM_IO_PAD:
                if (is_output_pad(atom)) {
                    expect_outputs(atom, {}, "an output pad");
                    expect_inputs(atom, {DB_IPORT_DATAA, DB_IPORT_OE}, "an output pad");
                    m_output_pads.push_back(atom);
                } else {
                    expect_inputs(atom, {}, "an input pad");
                    m_input_pads.push_back(atom);
                }
                break;
            case CDB_ATOM_CLKBUF:
            case CDB_ATOM_CLKCTRL: expect_inputs(atom, {DB_IPORT_DATAA}, "a clock buffer"); break;
            case CDB_ATOM_PLL: unsupported = "PLL"; break;
            case CDB_ATOM_LOGIC_MODULE:
                expect_outputs(atom, {DB_OPORT_AIC4_A, DB_OPORT_AIC4_B, DB_OPORT_AIC8}, "an AIC logic module");
                expect_inputs(atom,
                              {DB_IPORT_AIC_DATA[0], DB_IPORT_AIC_DATA[1], DB_IPORT_AIC_DATA[2], DB_IPORT_AIC_DATA[3],
                               DB_IPORT_AIC_DATA[4], DB_IPORT_AIC_DATA[5], DB_IPORT_AIC_DATA[6], DB_IPORT_AIC_DATA[7]},
                              "an AIC logic module");
                m_modules.push_back(atom);
                break;
            case CDB_ATOM_LUTRAM: unsupported = "LUT RAM"; break;
            case CDB_ATOM_RAM_BLOCK: unsupported = "RAM block"; break;
            case CDB_ATOM_MAC:
            case CDB_ATOM_FP_MAC: unsupported = "DSP block"; break;
            case CDB_ATOM_BLACKBOX: unsupported = "black box"; break;
            case CDB_ATOM_PORT: unsupported = "hierarchy port"; break;
            default: unsupported = "atom of an unknown kind"; break;
            }
            if (unsupported != nullptr && drives_anything(atom))
                fail(atom, std::string("unsupported atom (") + unsupported + ") drives other atoms");
        }
    }

    // The root of the register's clock; false for a pass-through register.
    const CDB_ATOM_NODE* clock_root(const CDB_ATOM_NODE* reg) const
    {
        const CDB_ATOM_ITERM* clk = reg->get_input_term_by_type(DB_IPORT_CLK);
        if (clk == nullptr || !clk->is_connected() || clk->is_vcc_or_gnd()) fail(reg, "register without clock");
        const CDB_ATOM_ITERM* at = clk;
        for (std::size_t hops = 0;; ++hops) {
            if (at->is_inverted()) fail(at->get_my_node(), "inverted clock input is not simulated");
            const CDB_ATOM_NODE* source = at->get_source()->get_my_node();
            if (source->is_io_pad() && !is_output_pad(source)) return source;
            if (!netlist_sim_is_clock_buffer(source))
                fail(reg, "clocked through '" + source->get_string_hpath() + "' (" + source->get_type_name() +
                              "): only clock buffers and input pads carry clocks");
            const CDB_ATOM_ITERM* in = source->get_input_term_by_type(DB_IPORT_DATAA);
            if (in == nullptr || !in->is_connected()) return source;
            if (hops > m_ffs.size() + m_luts.size() + 64) fail(source, "clock buffers form a loop");
            at = in;
        }
    }

    void find_clock_domains()
    {
        std::map<std::string, const CDB_ATOM_NODE*> roots;
        for (const CDB_ATOM_NODE* reg : m_ffs) {
            if (has_parameter(reg, FF_BYPASS_PARAMETER)) continue;
            const CDB_ATOM_NODE* root = clock_root(reg);
            roots.emplace(root->get_string_hpath(), root);
            m_clock_of[reg] = root;
        }
        for (const auto& [name, root] : roots) {
            m_domain_of[root] = static_cast<std::uint32_t>(m_clock_names.size());
            m_clock_names.push_back(name);
            m_clock_atoms.insert(root);
        }
    }

    void number_nets()
    {
        const auto add = [this](const CDB_ATOM_NODE* atom) {
            for (const CDB_ATOM_OTERM* oterm : atom->oterms()) {
                m_net_of[oterm] = static_cast<std::uint32_t>(m_net.size());
                m_net.push_back(0);
            }
        };
        for (const CDB_ATOM_NODE* pad : m_input_pads) {
            if (m_clock_atoms.contains(pad)) continue;
            add(pad);
            const CDB_ATOM_OTERM* out = pad->get_output_term_by_type(DB_OPORT_COMB_OUT);
            m_inputs.emplace_back(pad->get_string_hpath(), out != nullptr ? m_net_of[out] : DISCARD);
        }
        for (const CDB_ATOM_NODE* atom : m_luts) add(atom);
        for (const CDB_ATOM_NODE* atom : m_modules) add(atom);
        for (const CDB_ATOM_NODE* atom : m_ffs) add(atom);
        m_producer.assign(m_net.size(), NO_CELL);
    }

    // The reference an input reads; `absent` when it is neither connected nor tied.
    std::uint32_t input_ref(const CDB_ATOM_NODE* atom, int port_type, std::uint32_t absent)
    {
        const CDB_ATOM_ITERM* iterm = atom->get_input_term_by_type(port_type);
        if (!is_used(iterm)) {
            if (absent != UNDRIVEN) return absent;
            const std::uint32_t net = static_cast<std::uint32_t>(m_net.size());
            m_net.push_back(0);
            m_producer.push_back(NO_CELL);
            m_inputs.emplace_back(atom->get_string_hpath() + "." + db_input_port_type_name(port_type), net);
            return ref(net, false);
        }
        if (iterm->is_vcc_or_gnd()) return ref(iterm->is_logical_vcc() ? CONST1 : CONST0, false);
        const CDB_ATOM_OTERM* source = iterm->get_source();
        const CDB_ATOM_NODE* driver = source->get_my_node();
        if (netlist_sim_is_clock_buffer(driver) || m_clock_atoms.contains(driver))
            fail(atom,
                 "clock '" + driver->get_string_hpath() + "' drives data input " + iterm->get_wysiwyg_port_name());
        const auto net = m_net_of.find(source);
        if (net == m_net_of.end())
            fail(atom, "input " + iterm->get_wysiwyg_port_name() + " is driven by '" + driver->get_string_hpath() +
                           "', which drives no data");
        return ref(net->second, iterm->is_inverted());
    }

    std::uint32_t output_net(const CDB_ATOM_NODE* atom, int port_type) const
    {
        const CDB_ATOM_OTERM* oterm = atom->get_output_term_by_type(port_type);
        return oterm != nullptr ? m_net_of.at(oterm) : DISCARD;
    }

    void add_cell(CELL cell, const std::vector<std::uint32_t>& inputs)
    {
        cell.first_input = static_cast<std::uint32_t>(m_refs.size());
        cell.input_count = static_cast<std::uint8_t>(inputs.size());
        m_refs.insert(m_refs.end(), inputs.begin(), inputs.end());
        for (const std::uint32_t net : cell.out)
            if (net != DISCARD) m_producer[net] = static_cast<std::uint32_t>(m_cells.size());
        m_cells.push_back(cell);
    }

    // The cell's outputs for every input combination; 2^inputs x (CIN 0, 1) for an arithmetic LUT.
    static unsigned lut_function(KIND kind, std::uint64_t mask, unsigned levels, unsigned carry)
    {
        if (kind == KIND::LUT) return CDB_LUTMASK::lut_output(mask, 6, levels) ? 1U : 0U;
        if (kind == KIND::EXTENDED_LUT) return CDB_LUTMASK::extended_lut_output(mask, levels) ? 1U : 0U;
        const unsigned p = CDB_LUTMASK::arith_propagate(mask, levels) ? 1U : 0U;
        const unsigned g = CDB_LUTMASK::arith_generate(mask, levels) ? 1U : 0U;
        return (p ^ carry) | ((p != 0 ? carry : g) << 1);
    }
    static bool reads_input(KIND kind, std::uint64_t mask, unsigned inputs, unsigned k)
    {
        for (unsigned levels = 0; levels < (1U << inputs); ++levels)
            for (unsigned carry = 0; carry < (kind == KIND::ARITH ? 2U : 1U); ++carry)
                if (lut_function(kind, mask, levels, carry) != lut_function(kind, mask, levels ^ (1U << k), carry))
                    return true;
        return false;
    }

    void build_cells()
    {
        for (const CDB_ATOM_NODE* lut : m_luts) {
            const bool arith = has_parameter(lut, LUT_ARITH_PARAMETER);
            const bool extended = lut->test_bit(CDB_ATOM_BITS_EXTENDED_LUT);
            const KIND kind = arith ? KIND::ARITH : extended ? KIND::EXTENDED_LUT : KIND::LUT;
            const unsigned inputs = arith ? 4 : extended ? 8 : 6;
            const char* name = arith ? "an arithmetic LUT" : extended ? "an extended LUT" : "a LUT";
            if (arith) {
                expect_outputs(lut, {DB_OPORT_COMB_OUT, DB_SUM_OUT, DB_OPORT_CARRY_OUT}, name);
                expect_inputs(lut,
                              {DB_IPORT_DATAA, DB_IPORT_DATAB, DB_IPORT_DATAC, DB_IPORT_DATAD, DB_IPORT_DATAE,
                               DB_IPORT_DATAF, DB_IPORT_CARRY_IN},
                              name);
            } else {
                expect_outputs(lut, {DB_OPORT_COMB_OUT}, name);
                if (extended)
                    expect_inputs(lut,
                                  {DB_IPORT_DATAA, DB_IPORT_DATAB, DB_IPORT_DATAC, DB_IPORT_DATAD, DB_IPORT_DATAE,
                                   DB_IPORT_DATAF, DB_IPORT_DATAG, DB_IPORT_DATAH},
                                  name);
                else
                    expect_inputs(lut,
                                  {DB_IPORT_DATAA, DB_IPORT_DATAB, DB_IPORT_DATAC, DB_IPORT_DATAD, DB_IPORT_DATAE,
                                   DB_IPORT_DATAF},
                                  name);
            }
            std::vector<std::uint32_t> refs;
            for (unsigned k = 0; k < inputs; ++k) {
                const int port = DB_IPORT_DATAA + static_cast<int>(k);
                const bool read = reads_input(kind, lut->get_lutmask(), inputs, k);
                refs.push_back(input_ref(lut, port, read ? UNDRIVEN : ref(CONST0, false)));
            }
            if (arith) refs.push_back(input_ref(lut, DB_IPORT_CARRY_IN, ref(CONST0, false)));
            CELL cell{kind, 0, 0, lut->get_lutmask(), {DISCARD, DISCARD, DISCARD}, lut};
            cell.out[0] = output_net(lut, DB_OPORT_COMB_OUT);
            if (arith) {
                cell.out[1] = output_net(lut, DB_SUM_OUT);
                cell.out[2] = output_net(lut, DB_OPORT_CARRY_OUT);
            }
            add_cell(cell, refs);
        }
    }

    void build_modules()
    {
        for (const CDB_ATOM_NODE* module : m_modules) {
            std::vector<std::uint32_t> refs;
            CELL cell{KIND::AIC_MODULE, 0, 0, module->get_lutmask(), {DISCARD, DISCARD, DISCARD}, module};
            for (std::size_t k = 0; k < DB_IPORT_AIC_DATA.size(); ++k) {
                if (is_used(module->get_input_term_by_type(DB_IPORT_AIC_DATA[k])))
                    cell.aic_connected = static_cast<std::uint8_t>(cell.aic_connected | (1U << k));
                refs.push_back(input_ref(module, DB_IPORT_AIC_DATA[k], ref(CONST0, false)));
            }
            for (std::size_t f = 0; f < AIC_FUNCTIONS.size(); ++f) cell.out[f] = output_net(module, AIC_FUNCTIONS[f]);
            add_cell(cell, refs);
        }
    }

    void build_registers()
    {
        for (const CDB_ATOM_NODE* ff : m_ffs) {
            expect_outputs(ff, {DB_OPORT_Q}, "a register");
            std::uint32_t q = output_net(ff, DB_OPORT_Q);
            if (q == DISCARD) {  // no Q terminal: a net of its own, so that it can be observed
                q = static_cast<std::uint32_t>(m_net.size());
                m_net.push_back(0);
                m_producer.push_back(NO_CELL);
            }
            m_register_q[ff] = q;
            if (has_parameter(ff, FF_BYPASS_PARAMETER)) {
                add_cell(CELL{KIND::PASS_THROUGH, 0, 0, 0, {q, DISCARD, DISCARD}, ff},
                         {input_ref(ff, DB_IPORT_DATA_IN, UNDRIVEN)});
                continue;
            }
            expect_inputs(ff,
                          {DB_IPORT_CLK, DB_IPORT_DATA_IN, DB_IPORT_ENA, DB_IPORT_ACLR, DB_IPORT_SCLR, DB_IPORT_SLOAD,
                           DB_IPORT_SDATA},
                          "a register");
            const bool dont_care =
                ff->get_power_up() == CDB_POWER_UP::DONT_CARE || has_parameter(ff, FF_POWER_UP_DONT_CARE_PARAMETER);
            REG reg{};
            reg.d = input_ref(ff, DB_IPORT_DATA_IN, UNDRIVEN);
            reg.ena = input_ref(ff, DB_IPORT_ENA, ref(CONST1, false));
            reg.sclr = input_ref(ff, DB_IPORT_SCLR, ref(CONST0, false));
            reg.sload = input_ref(ff, DB_IPORT_SLOAD, ref(CONST0, false));
            reg.sdata = input_ref(ff, DB_IPORT_SDATA, reg.sload == ref(CONST0, false) ? ref(CONST0, false) : UNDRIVEN);
            reg.aclr = input_ref(ff, DB_IPORT_ACLR, ref(CONST0, false));
            reg.q = q;
            reg.domain = m_domain_of.at(m_clock_of.at(ff));
            reg.power_up = dont_care ? (m_options.dont_care_powers_up_high ? 1 : 0) : ff->powers_up_high() ? 1 : 0;
            reg.cleared = reg.aclr != ref(CONST0, false);
            if (reg.cleared)
                add_cell(CELL{KIND::CLEARED_Q, 0, 0, m_regs.size(), {q, DISCARD, DISCARD}, ff}, {reg.aclr});
            m_regs.push_back(reg);
        }
        m_state.assign(m_regs.size(), 0);
    }

    void build_outputs()
    {
        std::map<std::string, OUTPUT> outputs;
        for (const CDB_ATOM_NODE* pad : m_output_pads)
            outputs[pad->get_string_hpath()] =
                OUTPUT{input_ref(pad, DB_IPORT_DATAA, UNDRIVEN), input_ref(pad, DB_IPORT_OE, ref(CONST1, false))};
        for (const std::string& name : m_options.observed) {
            const CDB_ATOM_NODE* atom = m_netlist.find_atom(name);
            if (atom == nullptr) throw NETLIST_SIM_ERROR("observed atom '" + name + "' is not in the netlist");
            if (outputs.contains(name)) throw NETLIST_SIM_ERROR("observed atom '" + name + "' is an output already");
            if (atom->is_ff()) {
                outputs[name] = OUTPUT{ref(m_register_q.at(atom), false), ref(CONST1, false)};
                continue;
            }
            // An arithmetic LUT's sum: SUMOUT, else COMBOUT, which carries it too.
            const CDB_ATOM_OTERM* oterm = atom->get_output_term_by_type(DB_SUM_OUT);
            if (oterm == nullptr || !has_parameter(atom, LUT_ARITH_PARAMETER))
                oterm = atom->get_output_term_by_type(DB_OPORT_COMB_OUT);
            const auto net = oterm != nullptr ? m_net_of.find(oterm) : m_net_of.end();
            if (net == m_net_of.end()) fail(atom, "observed, but has no simulated data output");
            outputs[name] = OUTPUT{ref(net->second, false), ref(CONST1, false)};
        }
        for (const auto& [name, output] : outputs) {
            m_output_names.push_back(name);
            m_outputs.push_back(output);
        }
    }

    void sort_inputs()
    {
        std::sort(m_inputs.begin(), m_inputs.end());
        for (std::size_t i = 0; i < m_inputs.size(); ++i) {
            if (i > 0 && m_inputs[i].first == m_inputs[i - 1].first)
                throw NETLIST_SIM_ERROR("two inputs named '" + m_inputs[i].first + "'");
            m_input_names.push_back(m_inputs[i].first);
            m_input_nets.push_back(m_inputs[i].second);
        }
    }

    // Kahn's order over the cells; a cell left over is on, or behind, a loop.
    void levelise()
    {
        const std::size_t count = m_cells.size();
        std::vector<std::uint32_t> waiting(count, 0);
        std::vector<std::vector<std::uint32_t>> loads(count);
        for (std::uint32_t c = 0; c < count; ++c)
            for (const std::uint32_t r : producers_of(c)) {
                ++waiting[c];
                loads[r].push_back(c);
            }
        std::vector<std::uint32_t> order;
        order.reserve(count);
        for (std::uint32_t c = 0; c < count; ++c)
            if (waiting[c] == 0) order.push_back(c);
        for (std::size_t i = 0; i < order.size(); ++i)
            for (const std::uint32_t load : loads[order[i]])
                if (--waiting[load] == 0) order.push_back(load);
        if (order.size() != count) {
            // Walk back from a waiting cell through waiting producers until a cell repeats: that one is on a loop.
            std::uint32_t at = 0;
            while (waiting[at] == 0) ++at;
            std::vector<bool> seen(count, false);
            while (!seen[at]) {
                seen[at] = true;
                for (const std::uint32_t p : producers_of(at))
                    if (waiting[p] != 0) {
                        at = p;
                        break;
                    }
            }
            fail(m_cells[at].atom, "on a combinational loop");
        }
        std::vector<CELL> sorted;
        sorted.reserve(count);
        for (const std::uint32_t c : order) sorted.push_back(m_cells[c]);
        m_cells.swap(sorted);
    }
    std::vector<std::uint32_t> producers_of(std::uint32_t c) const
    {
        std::vector<std::uint32_t> producers;
        const CELL& cell = m_cells[c];
        for (std::uint32_t i = 0; i < cell.input_count; ++i) {
            const std::uint32_t p = m_producer[m_refs[cell.first_input + i] >> 1];
            if (p != NO_CELL) producers.push_back(p);
        }
        return producers;
    }

    void build_schedule()
    {
        m_period.assign(m_clock_names.size(), 1);
        m_next_edge.assign(m_clock_names.size(), 1);
        m_ticks.assign(m_clock_names.size(), 0);
        if (m_options.clock_periods_ps.empty()) return;
        for (const auto& [name, period] : m_options.clock_periods_ps) {
            if (!std::binary_search(m_clock_names.begin(), m_clock_names.end(), name))
                throw NETLIST_SIM_ERROR("clock period given for '" + name + "', which clocks no register");
            if (period <= 0) throw NETLIST_SIM_ERROR("clock period of '" + name + "' is not positive");
        }
        for (std::size_t d = 0; d < m_clock_names.size(); ++d) {
            const auto period = m_options.clock_periods_ps.find(m_clock_names[d]);
            if (period == m_options.clock_periods_ps.end())
                throw NETLIST_SIM_ERROR("no clock period for the clock domain of '" + m_clock_names[d] + "'");
            m_period[d] = period->second;
        }
    }

    const CDB_ATOM_NETLIST& m_netlist;
    NETLIST_SIM_OPTIONS m_options;
    // Build-time lists and maps.
    std::vector<const CDB_ATOM_NODE*> m_luts, m_modules, m_ffs, m_input_pads, m_output_pads;
    std::unordered_map<const CDB_ATOM_OTERM*, std::uint32_t> m_net_of;
    std::unordered_map<const CDB_ATOM_NODE*, const CDB_ATOM_NODE*> m_clock_of;
    std::unordered_map<const CDB_ATOM_NODE*, std::uint32_t> m_domain_of;
    std::unordered_map<const CDB_ATOM_NODE*, std::uint32_t> m_register_q;
    std::set<const CDB_ATOM_NODE*> m_clock_atoms;
    std::vector<std::uint32_t> m_producer;                        // cell index per net
    std::vector<std::pair<std::string, std::uint32_t>> m_inputs;  // name, net
    // The simulation.
    std::vector<std::uint8_t> m_net;
    std::vector<std::uint32_t> m_refs;
    std::vector<CELL> m_cells;
    std::vector<REG> m_regs;
    std::vector<std::uint8_t> m_state;
    std::vector<OUTPUT> m_outputs;
    std::vector<std::uint32_t> m_input_nets;
    std::vector<std::string> m_input_names, m_output_names, m_clock_names;
    std::vector<long long> m_period, m_next_edge;
    std::vector<std::uint8_t> m_ticks;
    long long m_cycle = 0;
};
