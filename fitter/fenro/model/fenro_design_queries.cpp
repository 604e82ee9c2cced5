// Modifiability, kelo, packing-position and clock-cycle questions asked of the design.

#include "fitter/fenro/h/fenro_design.h"

#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_settings.h"

#include "host/dygr/h/dygr_route.h"
#include "host/dygr/h/kelo_util.h"
#include "host/fitcc/h/fitcc_atom_mod_drc.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/fitcc/h/kpr_wireluts.h"
#include "host/misc/h/khd_root.h"
#include "host/misc/h/rdb_dup_reasons.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/place/h/place_db.h"

#include <algorithm>
#include <string>

namespace
{
// Flags the rule checker raises for the duplication operation that never count.
constexpr std::uint64_t IGNORED_DUPLICATION_FLAGS = std::uint64_t{0x1F} << 25;

void set_reason(const char** reason, const char* text)
{
    if (reason != nullptr)
        *reason = text;
}

const char* first_flag_text(std::uint64_t flags)
{
    // The lowest set bit that has a text wins; set bits without one are passed over, and null
    // means that none of bits 0 to 40 gave a text.
    for (int bit = 0; bit <= 40; ++bit)
        if (((flags >> bit) & 1U) != 0)
            if (const char* text = amm_get_flag_user_str(bit); text != nullptr)
                return text;
    return nullptr;
}
} // namespace

// Asks the rule checker about each output in turn; the first refusal that cannot be waived
// decides. The flags explain a refusal, and which of them may be waived depends on the operation.
bool FENRO_DESIGN::refused_by_rule_checker(const CDB_ATOM_NODE* atom, const FENRO_DONT_TOUCH_QUERY& query,
                                           const char** reason, std::uint64_t* tolerated_flags) const
{
    const FITCC_ATOM_MOD_DRC* drc = m_fitcc_env->get_atom_mod_drc();
    for (const CDB_ATOM_OTERM* oterm : atom->oterms())
    {
        std::uint64_t flags = 0;
        if (drc->atom_mod_allowed_for_operation(oterm, query.op, nullptr, &flags, nullptr, false))
            continue;
        const std::uint64_t tolerated = query.ignored_amm_flags != nullptr ? *query.ignored_amm_flags : 0;
        if (query.op == AMM_OP_DUPLICATE)
        {
            // Bits 25 to 29 are dropped before the tolerated ones are recorded, so they never show
            // up in tolerated_flags. With bits 3 and 26 raised and bit 3 tolerated, bit 26
            // vanishes, bit 3 is reported to the caller, nothing is left and the output passes.
            flags &= ~IGNORED_DUPLICATION_FLAGS;
            if (tolerated != 0)
            {
                if (tolerated_flags != nullptr)
                    *tolerated_flags |= tolerated & flags;
                flags &= ~tolerated;
            }
            if (flags == 0)
                continue;
            set_reason(reason, RDB_DUP_DT_REASON_OTERM);
            if (const char* text = first_flag_text(flags); text != nullptr)
                set_reason(reason, text);
            return true;
        }
        // For other operations a refusal is waived only if the caller supplied a mask and it
        // covers all the raised flags. Without a mask the refusal stands even when no flag is set,
        // and tolerated_flags is not written.
        if (query.ignored_amm_flags != nullptr && (flags & ~tolerated) == 0)
            continue;
        set_reason(reason, RDB_DUP_DT_REASON_OTERM);
        return true;
    }
    return false;
}

bool FENRO_DESIGN::in_pr_partition(const CDB_ATOM_NODE* atom) const
{
    const KHD_ROOT* root = KHD_ROOT::get();
    const KHD_DESIGN* design = root != nullptr ? root->get_design("") : nullptr;
    if (design == nullptr)
        return false;
    // Climbing through the parents makes an atom in a nested partition count when an enclosing one
    // is a PR partition.
    for (const KHD_PARTITION* partition = design->get_partition(atom->get_instance_name()); partition != nullptr;
         partition = partition->get_parent())
        if (root->is_pr_partition(partition))
            return true;
    return false;
}

bool FENRO_DESIGN::is_dont_touch(const CDB_ATOM_NODE* atom, const FENRO_DONT_TOUCH_QUERY& query, const char** reason,
                                 std::uint64_t* tolerated_flags) const
{
    // The general reason is stored up front, so the returns below that set none of their own still
    // report it. It is cleared only when every test has passed.
    set_reason(reason, RDB_DUP_DT_REASON_NODE);
    if (refused_by_rule_checker(atom, query, reason, tolerated_flags))
        return true;
    if (query.check_placer_fixed && m_lab_mgr != nullptr && m_lab_mgr->is_placer_fixed(atom))
        return true;
    if (m_mixed_fanout_atoms.contains(atom))
        return true;
    // A lenient timing reason blocks the atom only under strict_timing; other timing reasons block
    // it either way.
    if (int timing_reason = 0; m_tdb->get_timing_dont_touch_reason(atom, timing_reason) &&
                               (query.strict_timing || timing_reason != FENRO_TIMING_DONT_TOUCH_LENIENT))
    {
        set_reason(reason, RDB_DUP_DT_REASON_TIMING);
        return true;
    }
    if (!is_atom_modifiable(atom, query.check_a2c, query.check_kelo, query.check_flag5))
    {
        set_reason(reason, RDB_DUP_DT_REASON_LOCKED);
        return true;
    }
    if (m_disable_retime_in_pr && m_has_pr_partition && query.op == AMM_OP_RETIME && in_pr_partition(atom))
        return true;
    set_reason(reason, nullptr);
    return false;
}

// The key has two meanings: the lab manager's LAB index after quench, and a packed device location
// in post-route strategies. Keys in m_unmodifiable_labs must therefore be of the kind the current
// strategy yields. -1 means that no LAB can be told, and is_atom_modifiable then skips the lookup.
int FENRO_DESIGN::lab_key_of(const CDB_ATOM_NODE* atom) const
{
    if (m_strategy == FENRO_STRATEGY_POST_QUENCH)
        return m_lab_mgr != nullptr ? m_lab_mgr->get_lab_of_atom(atom, nullptr, nullptr) : -1;
    if (fenro_is_post_route_strategy(m_strategy) && atom->get_location_index() != CDB_ATOM_UNPLACED)
        return get_lab_location_key(atom);
    return -1;
}

// The three flags switch on optional tests; the rest apply to every caller. Any single hit makes
// the atom unmodifiable.
bool FENRO_DESIGN::is_atom_modifiable(const CDB_ATOM_NODE* atom, bool check_a2c, bool check_kelo,
                                      bool check_flag5) const
{
    if (atom->is_lcell_comb() &&
        (atom->test_bit(CDB_ATOM_BITS_PR_CREATED_LUT) || KPR::WIRELUTS::is_pr_input_wirelut(atom)))
        return false;
    if (m_lab_mgr != nullptr && m_lab_mgr->is_fixed_atom_mode() && m_lab_mgr->is_atom_fixed(atom))
        return false;
    if (check_a2c && fenro_has_a2c_mapping(atom))
        return false;
    long long flag5 = 0;
    if (check_flag5 && atom->is_ff() && atom->get_parameter(FENRO_FF_PARAM_FLAG5, flag5) && flag5 != 0)
        return false;
    if (check_kelo && is_kelo_reg(atom))
        return false;
    // After quench a placer kelo register is refused even when the caller did not ask for the kelo
    // test.
    if (m_strategy == FENRO_STRATEGY_POST_QUENCH && is_placer_kelo_ff(atom))
        return false;
    if (const int key = lab_key_of(atom); key != -1 && m_unmodifiable_labs.contains(key))
        return false;
    if (atom->is_lcell_comb() && fenro_settings().fenro_skip_global_signal_driven_lut)
        for (const CDB_ATOM_ITERM* iterm : atom->iterms())
            if (iterm->get_global() != CDB_ATOM_ITERM_GLOBAL_TYPE_OFF &&
                iterm->get_global() != CDB_ATOM_ITERM_GLOBAL_TYPE_DONT_CARE)
                return false;
    return true;
}

bool FENRO_DESIGN::is_atom_lab_modifiable(const CDB_ATOM_NODE* atom) const
{
    FENRO_ASSERT(m_lab_mgr);
    const int lab = m_lab_mgr->get_lab_of_atom(atom, nullptr, nullptr);
    // An atom that is in no LAB counts as modifiable, since there is no LAB to restrict it.
    return lab == -1 || m_lab_mgr->is_lab_modifiable(lab);
}

int FENRO_DESIGN::get_lab_location_key(const CDB_ATOM_NODE* atom) const
{
    const int gid = atom->get_location_index();
    FENRO_ASSERT(gid != DEV_ILLEGAL_GLOBAL_ID);
    int x = 0;
    int y = 0;
    if (!PLACE_DB::get()->get_xy_from_gid(gid, x, y))
        FENRO_INTERNAL_ERROR("location " + std::to_string(gid) + " of '" + atom->get_string_hpath() +
                             "' is not on the device");
    // Packs the coordinates into one integer, unique while y stays within 0 to 65535: (3, 7)
    // becomes 3 * 65536 + 7 = 196615.
    return x * 65536 + y;
}

bool FENRO_DESIGN::is_kelo_reg(const CDB_ATOM_NODE* atom) const
{
    return CUT_ATOM_UTIL::is_kelo_marked_reg(atom) || is_placer_kelo_ff(atom);
}

bool FENRO_DESIGN::is_placer_kelo_ff(const CDB_ATOM_NODE* atom) const
{
    return atom->is_ff() && m_placer_kelo_regs.contains(atom);
}

// For a register this is the exact opposite of is_kelo_reg; for other atoms it is false.
bool FENRO_DESIGN::is_alm_ff(const CDB_ATOM_NODE* atom) const
{
    return atom->is_ff() && !CUT_ATOM_UTIL::is_kelo_marked_reg(atom) && !m_placer_kelo_regs.contains(atom);
}

// Classifies by where the register sits. Only marked registers get a kind, so one known solely
// from the placer's set yields FENRO_KELO_NONE. Off the routing fabric the location must be a LAB
// kelo; on it, the routing element decides, and for LEIMs also what the element drives.
int FENRO_DESIGN::get_kelo_reg_kind(const CDB_ATOM_NODE* atom) const
{
    if (m_route_info == nullptr || atom == nullptr || !CUT_ATOM_UTIL::is_kelo_marked_reg(atom))
        return FENRO_KELO_NONE;
    const int location = atom->get_location_index();
    if (!dev_is_routing_gid(location))
        return m_kelo_util->is_lab_kelo(location, m_place_info) ? FENRO_KELO_LAB_KELO : FENRO_KELO_NONE;
    const DYGR_ROUTE_ELEMENT* element = m_route_info->get_route_element(location);
    if (element == nullptr)
        return FENRO_KELO_NONE;
    const DEV_ELEMENT_ENUM re_elem = element->get_element_enum();
    if (re_elem != DEV_ELEMENT_LEIM && re_elem != DEV_ELEMENT_LEIM_WB)
        return m_kelo_util->get_kelo_flavour(location) ? FENRO_KELO_NONE : FENRO_KELO_WIRE;
    // The first fanout alone settles the LEIM kind, so the list must not be empty before it is
    // dereferenced. A LAB_RE target means LAB, an H0 target means WB and requires a LEIM_WB
    // element, and anything else is IO.
    const auto fanout = m_route_info->begin_fanout_gids(location);
    FENRO_ASSERT(fanout != m_route_info->end_fanout_gids(location));
    const DEV_ELEMENT_ENUM next = m_route_info->get_element_enum(*fanout);
    if (next == DEV_ELEMENT_LAB_RE)
        return FENRO_KELO_LAB_LEIM;
    if (next != DEV_ELEMENT_H0)
        return FENRO_KELO_IO_LEIM;
    FENRO_ASSERT(re_elem == DEV_ELEMENT_LEIM_WB);
    return FENRO_KELO_WB_LEIM;
}

int FENRO_DESIGN::num_connected_lut_inputs(const CDB_ATOM_NODE* atom) const
{
    int count = 0;
    // Only the m_max_lut_inputs port types starting at DB_IPORT_DATAA count; with a limit of 6
    // that is DATAA up to DATAA + 5. Connected ports outside this range are left out.
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        if (iterm->get_port_type() >= DB_IPORT_DATAA && iterm->get_port_type() < DB_IPORT_DATAA + m_max_lut_inputs &&
            iterm->is_connected())
            ++count;
    return count;
}

// Gives the positions, within one ALE, of the registers a LUT output can feed. The LUT sits at 0
// or 3, and its candidates are the next two positions. ALM families have a single choice, so both
// results are then equal.
void FENRO_DESIGN::get_lut_ff_positions(const CDB_ATOM_OTERM* lut_output, int lut_frag, int* first, int* second) const
{
    FENRO_ASSERT((lut_frag == 0) || (lut_frag == 3));
    int a = lut_frag + 1;
    int b = lut_frag + 2;
    if (fenro_is_alm_family(m_internal_family))
    {
        const CDB_ATOM_NODE* lut = lut_output->get_my_node();
        // With six or more connected inputs the answer is 4 whichever half the LUT is in. Below
        // that, a sum output takes the first position after the LUT and other outputs the second:
        // from 3 that is 4 or 5.
        FENRO_ASSERT(lut->is_lcell_comb());
        if (num_connected_lut_inputs(lut) >= 6)
            a = b = 4;
        else
            a = b = lut_output->get_port_type() == DB_SUM_OUT ? lut_frag + 1 : lut_frag + 2;
    }
    *first = a;
    if (second != nullptr)
        *second = b;
}

void FENRO_DESIGN::get_lut_ff_slots(const CDB_ATOM_OTERM* lut_output, int lut_slot, int* first, int* second) const
{
    const int frag_per_ale = m_lab_mgr->num_frags_per_ale();
    FENRO_ASSERT((lut_slot >= 0) && (lut_slot < (int)m_lab_mgr->num_bles_per_lab()));
    FENRO_ASSERT((lut_slot % (frag_per_ale / 2)) == 0);
    // Splits the LAB-wide slot into the start of its ALE and a position inside it, then shifts the
    // answer back. With 6 positions per ALE, slot 9 has base 6 and position 3; outside the ALM
    // families the results 4 and 5 become 10 and 11.
    const int base = frag_per_ale * (lut_slot / frag_per_ale);
    get_lut_ff_positions(lut_output, lut_slot % frag_per_ale, first, second);
    *first += base;
    if (second != nullptr)
        *second += base;
}

KTL_ENUM_TYPE<TDC_PULSE_WIDTH_ENUM> FENRO_DESIGN::get_ff_pulse_width(const CDB_ATOM_NODE* ff) const
{
    FENRO_ASSERT(ff->is_ff());
    long long value = 0;
    return KTL_ENUM_TYPE<TDC_PULSE_WIDTH_ENUM>(
        ff->get_parameter(FENRO_FF_PARAM_PULSE_WIDTH, value) ? static_cast<int>(value) : TDC_PULSE_WIDTH_NONE);
}

// A count stored for the register itself takes precedence over the domain-wide value; with
// neither, the result is 0.
int FENRO_DESIGN::get_ccycle(const CDB_ATOM_NODE* reg, int domain) const
{
    if (const auto attr = m_ccycle_attr_per_domain_map.find(domain); attr != m_ccycle_attr_per_domain_map.end())
        if (int count = 0; attr->second->get(reg, count))
            return count;
    const auto it = m_ccycle_per_domain_map.find(domain);
    return it == m_ccycle_per_domain_map.end() ? 0 : it->second;
}

// Creates the domain's attribute on first use. From then on get_ccycle finds the register's own
// count ahead of the domain-wide one.
void FENRO_DESIGN::update_ccycle_count(const CDB_ATOM_NODE* reg, int domain, int count, bool accumulate)
{
    auto attr = m_ccycle_attr_per_domain_map.find(domain);
    if (attr == m_ccycle_attr_per_domain_map.end())
    {
        const std::string name = "fenro_ccycle_cnt" + std::to_string(domain);
        attr = m_ccycle_attr_per_domain_map
                   .emplace(domain, std::make_unique<AMM_ATOM_ATTR_SPARSE<int>>(name.c_str(), m_amu_util))
                   .first;
        m_max_ccycle_per_domain_map.try_emplace(domain, 0);
    }
    int value = count;
    // When accumulating, count is ignored and the stored value goes up by one, for example from 3
    // to 4.
    if (accumulate)
    {
        value = 0;
        attr->second->get(reg, value);
        ++value;
    }
    attr->second->set(reg, value);
    int& max = m_max_ccycle_per_domain_map[domain];
    // The maximum only rises: storing a smaller count later does not lower it, so it is the
    // highest value ever set in the domain, not necessarily one still held by a register.
    max = std::max(max, value);
}

// The attribute is created at the first request, which is why this accessor is not const; later
// calls return the same object.
AMM_ATOM_ATTR_SPARSE<int>& FENRO_DESIGN::hf_cnt_attr()
{
    if (!m_hf_cnt_attr)
        m_hf_cnt_attr = std::make_unique<AMM_ATOM_ATTR_SPARSE<int>>("fenro_hf_cnt", m_amu_util);
    return *m_hf_cnt_attr;
}

bool FENRO_DESIGN::lut_is_slm(const CDB_ATOM_NODE* atom) const
{
    return m_lab_mgr != nullptr && atom->is_lcell_comb() && m_lab_mgr->is_slm_lut(atom);
}

// One mapped terminal, input or output, is enough. Without an A2C interface nothing counts as
// mapped, so the check in is_atom_modifiable has no effect.
bool fenro_has_a2c_mapping(const CDB_ATOM_NODE* atom)
{
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    if (a2c == nullptr)
        return false;
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        if (!a2c->get_atom_mapping(iterm).empty())
            return true;
    for (const CDB_ATOM_OTERM* oterm : atom->oterms())
        if (!a2c->get_atom_mapping(oterm).empty())
            return true;
    return false;
}
