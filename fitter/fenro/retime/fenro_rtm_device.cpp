/*
 * Evaluates LUT masks and exchanges twin inputs of extended LUTs for two groups of device
 * families, behind a common interface chosen by create(). The evaluators share one convention: an
 * input at VCC contributes a 0 to the mask index, and the result is 1 when the selected bit is
 * clear. The exchanges go through FENRO_AMU: connections are taken off first, then put back
 * crossed, and the tracked terminal set and the a2c terminals follow. The arithmetic evaluators
 * also update the carry they are given, so one chain bit can feed the next.
 */
#include "fitter/fenro/h/fenro_rtm_device.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_iterm_inversion.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"

#include <initializer_list>

namespace
{

// These are positions in FENRO_RTM_LUT_INPUTS; the order of a list passed to index_of, not these
// values, decides the weight of each bit.
constexpr int INPUT_A = 0;
constexpr int INPUT_B = 1;
constexpr int INPUT_C = 2;
constexpr int INPUT_D = 3;
constexpr int INPUT_E = 4;
constexpr int INPUT_F = 5;
constexpr int INPUT_G = 6;
constexpr int INPUT_H = 7;

// A MUTABLE input has no settled value, yet index_bit would silently read it as 1, so evaluators
// check the inputs before building an index.
void require_not_mutable(const FENRO_RTM_LUT_INPUTS& inputs, std::initializer_list<int> read)
{
    for (const int i : read)
        if (inputs[i].state == MUTABLE)
            FENRO_INTERNAL_ERROR("inputs[i].state != MUTABLE");
}

// 1 when the input is not VCC.
unsigned index_bit(const FENRO_RTM_LUT_INPUTS& inputs, int i)
{
    return inputs[i].state != VCC ? 1U : 0U;
}

// The index built from the inputs in `order`, the first one as bit 0.
unsigned index_of(const FENRO_RTM_LUT_INPUTS& inputs, std::initializer_list<int> order)
{
    unsigned index = 0;
    unsigned bit = 0;
    // With the order A, B, G, D and only G not at VCC, G is third in the list and the index is 4.
    for (const int i : order)
        index |= index_bit(inputs, i) << bit++;
    return index;
}

unsigned mask_bit(std::uint64_t mask, unsigned index)
{
    return static_cast<unsigned>((mask >> index) & 1U);
}

void require_carry(const RTM_INPUT_STATE* carry)
{
    // The carry is reduced to a single bit by comparing it with VCC, so another state would pass
    // for GND.
    if (!(*carry == VCC || *carry == GND))
        FENRO_INTERNAL_ERROR("*carry == VCC || *carry == GND");
}

RTM_INPUT_STATE state_of(bool high)
{
    return high ? VCC : GND;
}

// The timing source of a connection moved to `driver`: the source of the interconnect edge into the
// driver's first load.
TDB_NODE* timing_source_of(const CDB_ATOM_OTERM* driver)
{
    const TDB_NETLIST* netlist = FENRO_DESIGN::Get()->get_tdb()->get_timing_netlist();
    const CDB_ATOM_ITERM* first = driver ? driver->get_first_fanout() : nullptr;
    // The lookup gives null if there is no timing netlist, no driver, no remaining load or no edge
    // into that load.
    const TDB_EDGE* edge = (netlist && first) ? netlist->get_ic_edge_to_iterm(first) : nullptr;
    return edge ? edge->get_src_node() : nullptr;
}

// The old connection `from` moved onto terminal `to`.
void connect_to(FENRO_AMU_CONNECTION from, CDB_ATOM_ITERM* to)
{
    // The load fields describe the terminal the connection came from, so they go back to their
    // defaults before iterm names the new one. The driver side is kept. The record is passed by
    // value, which leaves the caller's copy unchanged.
    const FENRO_AMU_CONNECTION initial;
    from.load_atom = initial.load_atom;
    from.load_port_type = initial.load_port_type;
    from.load_second_port_type = initial.load_second_port_type;
    from.load_port_index = initial.load_port_index;
    from.iterm = to;
    from.tdb_source = timing_source_of(from.oterm);
    FENRO_AMU::Get()->connect_iterm(from, true);
}

// A tracked set that held one terminal of an exchanged pair holds the other one.
void track_exchange(FENRO_RTM_ITERM_SET* tracked, CDB_ATOM_ITERM* a, CDB_ATOM_ITERM* b)
{
    if (!tracked)
        return;
    const bool has_a = tracked->contains(a);
    const bool has_b = tracked->contains(b);
    // If both or neither terminal is in the set, exchanging them changes nothing.
    if (has_a == has_b)
        return;
    tracked->erase(has_a ? a : b);
    tracked->insert(has_a ? b : a);
}

void require_extended_lut(const CDB_ATOM_NODE* comb)
{
    if (!(comb->is_lcell_comb() && comb->test_bit(CDB_ATOM_BITS_EXTENDED_LUT)))
        FENRO_INTERNAL_ERROR("comb->is_lcell_comb() && comb->test_bit(CDB_ATOM_BITS_EXTENDED_LUT)");
}

} // namespace

int EvalPlainLut(std::uint64_t mask, const FENRO_RTM_LUT_INPUTS& inputs)
{
    // With A at VCC, B at GND and the rest at VCC the index is 2, so the result is 1 if mask bit 2
    // is clear and 0 if it is set. With all six at VCC the index is 0.
    require_not_mutable(inputs, {INPUT_A, INPUT_B, INPUT_C, INPUT_D, INPUT_E, INPUT_F});
    const unsigned index = index_of(inputs, {INPUT_A, INPUT_B, INPUT_C, INPUT_D, INPUT_E, INPUT_F});
    return mask_bit(mask, index) == 0 ? 1 : 0;
}

std::unique_ptr<FENRO_RTM_DEVICE> FENRO_RTM_DEVICE::create(int family)
{
    // The family code picks the rules for twin inputs and mask layout; each constructor checks the
    // code again.
    switch (family)
    {
    case 15:
    case 54: return std::make_unique<FENRO_RTM_DEVICE_JV>(family);
    case 28:
    case 29:
    case 44:
    case 52:
    case 67: return std::make_unique<FENRO_RTM_DEVICE_JX>(family);
    default: FENRO_INTERNAL_ERROR("Unsupported family in FENRO_RETIME."); return nullptr;
    }
}

// ---- JV ----

FENRO_RTM_DEVICE_JV::FENRO_RTM_DEVICE_JV(int family) : FENRO_RTM_DEVICE(family)
{
    if (!(this->family() == 15 || this->family() == 54))
        FENRO_INTERNAL_ERROR("family() == DEV_FAMILY_JUVERA || family() == DEV_FAMILY_MIRELL");
}

bool FENRO_RTM_DEVICE_JV::AbsorbInputInversion(CDB_ATOM_ITERM* iterm, bool& swap_twins, std::uint64_t& mask) const
{
    return cdb_atom_absorb_iterm_inv(iterm, swap_twins, mask);
}

// C and G are the twins in this group, because EvalExtendedLut reads one or the other as index bit
// 2. The exchange requires both to be connected and does not write the mask.
void FENRO_RTM_DEVICE_JV::SwapTwinInputs(CDB_ATOM_NODE* lut, FENRO_RTM_ITERM_SET* tracked) const
{
    require_extended_lut(lut);
    CDB_ATOM_ITERM* data_c = lut->get_input_term_by_type(DB_IPORT_DATAC);
    CDB_ATOM_ITERM* data_g = lut->get_input_term_by_type(DB_IPORT_DATAG);
    if (!(data_c != nullptr && data_g != nullptr && data_c->is_connected() && data_g->is_connected()))
        FENRO_INTERNAL_ERROR("data_c != nullptr && data_g != nullptr");
    FENRO_AMU* amu = FENRO_AMU::Get();
    FENRO_AMU_CONNECTION old_c;
    FENRO_AMU_CONNECTION old_g;
    // Both terminals are released before either is reconnected, so neither holds two connections
    // at once, and the saved records still name the drivers afterwards.
    amu->disconnect_iterm(data_c, &old_c, false);
    amu->disconnect_iterm(data_g, &old_g, false);
    if (!(old_c.oterm != nullptr && old_g.oterm != nullptr))
        FENRO_INTERNAL_ERROR("driver_of_c != nullptr && driver_of_g != nullptr");
    connect_to(old_g, data_c);
    connect_to(old_c, data_g);
    track_exchange(tracked, data_c, data_g);
    amu->swap_a2c_iterms(data_c, data_g);
}

int FENRO_RTM_DEVICE_JV::EvalExtendedLut(std::uint64_t mask, const FENRO_RTM_LUT_INPUTS& inputs) const
{
    require_not_mutable(inputs, {INPUT_A, INPUT_B, INPUT_C, INPUT_D, INPUT_E, INPUT_F, INPUT_G});
    const unsigned e = index_bit(inputs, INPUT_E);
    const unsigned f = index_bit(inputs, INPUT_F);
    // E and F select one of four 16-bit quarters, and E also decides whether C or G supplies index
    // bit 2. With E at VCC and F at GND the quarter is 2, so A to D all at VCC read mask bit 32.
    const unsigned quarter = e | (f << 1);
    const unsigned index = e == 0 ? index_of(inputs, {INPUT_A, INPUT_B, INPUT_C, INPUT_D})
                                  : index_of(inputs, {INPUT_A, INPUT_B, INPUT_G, INPUT_D});
    return mask_bit(mask, quarter * 16 + index) == 0 ? 1 : 0;
}

int FENRO_RTM_DEVICE_JV::EvalArithLut(std::uint64_t mask, const FENRO_RTM_LUT_INPUTS& inputs, bool shared,
                                      RTM_INPUT_STATE* carry, RTM_INPUT_STATE* share) const
{
    // The incoming carry must be settled. It is left as VCC or GND on return, which meets the same
    // condition for the next call.
    require_carry(carry);
    if (!(!shared || *share == VCC || *share == GND))
        FENRO_INTERNAL_ERROR("!shared || *share == VCC || *share == GND");
    require_not_mutable(inputs, {INPUT_A, INPUT_B, INPUT_C, INPUT_D, INPUT_E, INPUT_F});
    const unsigned abcd = index_of(inputs, {INPUT_A, INPUT_B, INPUT_C, INPUT_D});
    const unsigned f0 = mask_bit(mask, abcd);
    // The second addend is the incoming share when sharing is on; otherwise it is the inverted bit
    // from the upper half of the mask, indexed by A, B, C and F.
    const unsigned g = shared ? (*share == VCC ? 1U : 0U)
                              : 1U - mask_bit(mask, 32 + index_of(inputs, {INPUT_A, INPUT_B, INPUT_C, INPUT_F}));
    // The incoming carry and share are read into c and g before both are overwritten below. *share
    // is written even when shared is false, so the pointer must be valid in either case.
    const unsigned c = *carry == VCC ? 1U : 0U;
    const unsigned t = c + g + f0;
    *carry = state_of(t >= 2);
    *share = state_of(mask_bit(mask, 32 + abcd) == 1);
    // The result is 1 for an even sum, in line with the other evaluators. With the carry at VCC,
    // f0 = 1 and g = 0, t is 2: the carry stays at VCC and the result is 1.
    return t % 2 == 0 ? 1 : 0;
}

// ---- JX ----

FENRO_RTM_DEVICE_JX::FENRO_RTM_DEVICE_JX(int family)
    : FENRO_RTM_DEVICE(family), m_arith_physical_lutmask(cdb_get_jexor_arith_physical_lutmask())
{
    // The mask style is read once in the initializer list, so an object keeps the style in force
    // when it was built.
    const int code = this->family();
    if (!(code == 28 || code == 29 || code == 44 || code == 52 || code == 67))
        FENRO_INTERNAL_ERROR("false");
}

bool FENRO_RTM_DEVICE_JX::AbsorbInputInversion(CDB_ATOM_ITERM* iterm, bool& swap_twins, std::uint64_t& mask) const
{
    return cdb_atom_absorb_iterm_inv_jx(iterm, swap_twins, mask);
}

// Two pairs are exchanged together, C with F and D with G, matching the two input sets
// EvalExtendedLut chooses between. Each pair needs at least one connected terminal.
void FENRO_RTM_DEVICE_JX::SwapTwinInputs(CDB_ATOM_NODE* lut, FENRO_RTM_ITERM_SET* tracked) const
{
    require_extended_lut(lut);
    CDB_ATOM_ITERM* data_c = lut->get_input_term_by_type(DB_IPORT_DATAC);
    CDB_ATOM_ITERM* data_d = lut->get_input_term_by_type(DB_IPORT_DATAD);
    CDB_ATOM_ITERM* data_f = lut->get_input_term_by_type(DB_IPORT_DATAF);
    CDB_ATOM_ITERM* data_g = lut->get_input_term_by_type(DB_IPORT_DATAG);
    if (!(data_c != nullptr && data_f != nullptr && data_d != nullptr && data_g != nullptr))
        FENRO_INTERNAL_ERROR("data_c != nullptr && data_f != nullptr && data_d != nullptr && data_g != nullptr");
    const bool data_c_is_connected = data_c->is_connected();
    const bool data_d_is_connected = data_d->is_connected();
    const bool data_f_is_connected = data_f->is_connected();
    const bool data_g_is_connected = data_g->is_connected();
    if (!((data_c_is_connected || data_f_is_connected) && (data_d_is_connected || data_g_is_connected)))
        FENRO_INTERNAL_ERROR("(data_c_is_connected || data_f_is_connected) && (data_d_is_connected || "
                             "data_g_is_connected)");
    FENRO_AMU* amu = FENRO_AMU::Get();
    FENRO_AMU_CONNECTION old[4];
    CDB_ATOM_ITERM* terms[4] = {data_c, data_d, data_f, data_g};
    const bool connected[4] = {data_c_is_connected, data_d_is_connected, data_f_is_connected, data_g_is_connected};
    const char* missing[4] = {"driver_of_c != nullptr", "driver_of_d != nullptr", "driver_of_f != nullptr",
                              "driver_of_g != nullptr"};
    // All connected terminals are released before any reconnection; the connected flags were taken
    // earlier because this loop changes the state they describe.
    for (int i = 0; i < 4; ++i)
    {
        if (!connected[i])
            continue;
        amu->disconnect_iterm(terms[i], &old[i], false);
        if (old[i].oterm == nullptr)
            FENRO_INTERNAL_ERROR(missing[i]);
    }
    // Pairs (C, F) and (D, G): indices into the arrays above.
    for (const auto& [first, second] : {std::pair{0, 2}, std::pair{1, 3}})
    {
        // With one terminal of a pair connected, its driver moves to the other terminal and the
        // first is left open. The last branch can assume the second terminal was connected because
        // of the check on entry.
        if (connected[first] && connected[second])
        {
            connect_to(old[first], terms[second]);
            connect_to(old[second], terms[first]);
            track_exchange(tracked, terms[first], terms[second]);
        }
        else if (connected[first])
            connect_to(old[first], terms[second]);
        else
            connect_to(old[second], terms[first]);
    }
    // The a2c terminals are exchanged for both pairs, including a pair with one side open.
    amu->swap_a2c_iterms(data_c, data_f);
    amu->swap_a2c_iterms(data_d, data_g);
}

int FENRO_RTM_DEVICE_JX::EvalExtendedLut(std::uint64_t mask, const FENRO_RTM_LUT_INPUTS& inputs) const
{
    require_not_mutable(inputs, {INPUT_A, INPUT_B, INPUT_C, INPUT_D, INPUT_E, INPUT_F, INPUT_G, INPUT_H});
    // H at VCC selects the lower half of the mask with C and D as index bits 2 and 3; otherwise
    // the upper half is read with F and G in those places. With H at GND, F at GND and the others
    // at VCC, the index is 4 and mask bit 36 is read.
    if (inputs[INPUT_H].state == VCC)
        return mask_bit(mask, index_of(inputs, {INPUT_A, INPUT_B, INPUT_C, INPUT_D, INPUT_E})) == 0 ? 1 : 0;
    return mask_bit(mask, 32 + index_of(inputs, {INPUT_A, INPUT_B, INPUT_F, INPUT_G, INPUT_E})) == 0 ? 1 : 0;
}

int FENRO_RTM_DEVICE_JX::EvalArithLut(std::uint64_t mask, const FENRO_RTM_LUT_INPUTS& inputs, bool shared,
                                      RTM_INPUT_STATE* carry, RTM_INPUT_STATE* /*share*/) const
{
    require_carry(carry);
    if (shared)
        FENRO_INTERNAL_ERROR("!shared");
    require_not_mutable(inputs, {INPUT_A, INPUT_B, INPUT_C, INPUT_D});
    const std::uint64_t low = mask & 0xFFFFFFFFULL;
    const unsigned index = index_of(inputs, {INPUT_A, INPUT_B, INPUT_C, INPUT_D});
    const unsigned f0 = mask_bit(low, index);
    // Bits 0 to 15 of the mask give f0 and bits 16 to 31 give f1, both at the same A to D index.
    const unsigned f1 = mask_bit(low, 16 + index);
    const unsigned c = *carry == VCC ? 1U : 0U;
    if (!m_arith_physical_lutmask)
    {
        // In this mask style f0 and f1 are two addends summed with the carry: f0 = 1, f1 = 0 and a
        // carry at VCC give t = 2, a new carry of VCC and a result of 1.
        const unsigned t = f0 + f1 + c;
        *carry = state_of(t >= 2);
        return t % 2 == 0 ? 1 : 0;
    }
    // In the physical style f0 acts as a propagate bit: when set, the incoming carry passes
    // through unchanged, and when clear, f1 becomes the new carry. The result compares f0 with c,
    // the carry read before this update.
    if (f0 == 0)
        *carry = state_of(f1 == 1);
    return c == f0 ? 1 : 0;
}
