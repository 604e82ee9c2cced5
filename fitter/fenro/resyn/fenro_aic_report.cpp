// The AIC statistics: how the design's ALMs are used and how many LUTs are, or would be, realised as AICs,
// printed as "AIC:" lines and, when asked, written per LUT to "aic.csv". Nothing in the netlist changes.

#include "fitter/fenro/h/fenro_aic_infer.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_gid_location.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_netlist_util.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <tuple>

namespace
{

// unique_ptr does not call its deleter on null, so a failed fopen simply leaves the CSV output
// switched off.
struct FILE_CLOSER
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Data inputs of a LUT: its LUT data-input terminals that are connected.
int count_num_data_inputs(const CDB_ATOM_NODE* lut)
{
    int count = 0;
    for (const CDB_ATOM_ITERM* iterm : lut->iterms())
        count += db_is_lut_data_input(iterm->get_port_type()) && iterm->is_connected() ? 1 : 0;
    return count;
}

// Converts ALM halves to whole ALMs, rounding up: five halves need three ALMs.
int half_up(int k)
{
    return (k + 1) / 2;
}

} // namespace

// Walks the netlist once and keeps two kinds of tally: per LUT, taken for each LUT visited, and
// per ALM, taken at the first atom seen of that ALM. Returns the number of LUTs with a nonzero AIC
// size, which run_post_route_aic compares with its own selection.
int FENRO_AIC::report_statistics()
{
    const int per_lab_limit = FENRO_KEYS::REPORT_MAX_AIC_PER_LAB.read();
    std::unique_ptr<std::FILE, FILE_CLOSER> csv;
    if (FENRO_KEYS::WRITE_AIC_LOCATIONS.read())
        csv.reset(std::fopen("aic.csv", "w"));
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();

    int lut_reg_halves = 0;
    int reg_halves = 0;
    int lut_halves = 0;
    int whole_alm_halves = 0;
    int mem_alms = 0;
    int lm_reg_alms = 0;
    int lm_alms = 0;
    int aic8 = 0;
    int aic4 = 0;
    int overflow_aic8 = 0;
    int overflow_aic4 = 0;
    int lcells = 0;
    int result = 0;
    std::array<int, 16> by_inputs{};
    // Indexed by connected data inputs, then by AIC size. The inner vectors grow on demand, so
    // readers check their length.
    std::array<std::vector<int>, 9> by_size;
    std::set<std::tuple<int, int, int>> alms;
    std::map<std::tuple<int, int, int, int>, int> lab_aic;

    for (const CDB_ATOM_NODE* atom : design->get_atom_netlist()->nodes())
    {
        const bool lutram = atom->is_lutram();
        if (!atom->is_ff() && !atom->is_lcell_comb() && !atom->is_logic_module() && !lutram)
            continue;
        if (atom->is_ff() && (CUT_ATOM_UTIL::is_kelo_marked_reg(atom) || design->is_placer_kelo_ff(atom)))
            continue;
        if (atom->is_lcell_comb() && CDB_ATOM_NODE::bit_is_legal(CDB_ATOM_BITS_AIC_REPORT) &&
            atom->test_bit(CDB_ATOM_BITS_AIC_REPORT))
            continue;
        // Atoms outside the ALMs of LAB tiles (registers on routing elements) have no ALM to count.
        LAB::LAB_SUBLOCATION_INFO info;
        if (!sublocation_of(atom, info))
            continue;
        const FENRO_GID_LOCATION location = fenro_gid_location(*design->get_die_info(), atom->get_location_index());
        if (lutram)
        {
            // Memory is counted per LAB: its first LUTRAM atom adds ten ALMs and later ones add
            // none. The -1 in place of an ALM group marks the entry as a whole LAB.
            if (alms.emplace(location.x, location.y, -1).second)
                mem_alms += 10;
            continue;
        }
        if (atom->is_lcell_comb())
        {
            ++lcells;
            const int size = get_aic_size(atom);
            const int inputs = count_num_data_inputs(atom);
            // The last bin gathers LUTs with 15 or more inputs, which keeps the index inside the
            // array.
            ++by_inputs[static_cast<std::size_t>(std::min(inputs, 15))];
            if (size > 0 && inputs <= 8)
            {
                std::vector<int>& sizes = by_size[static_cast<std::size_t>(inputs)];
                if (sizes.size() < static_cast<std::size_t>(size) + 1)
                    sizes.resize(static_cast<std::size_t>(size) + 1, 0);
                ++sizes[static_cast<std::size_t>(size)];
            }
            // Counts LUTs with more than eight inputs as well, although the size table leaves them
            // out.
            result += size > 0 ? 1 : 0;
        }
        // Has to follow the LUT tallies: placed earlier, it would drop the second LUT of an ALM
        // from them.
        if (!alms.emplace(location.x, location.y, info.group).second)
            continue;
        ALM_SLOTS slots;
        if (!get_alm_slots(slots, atom))
            continue;
        const auto holds_module = [&](int half) {
            return slots.lut(half) != nullptr && slots.lut(half)->is_logic_module();
        };
        // An ALM that holds a logic module counts as one whole ALM, and its halves are not tallied
        // below.
        if (holds_module(0) || holds_module(1))
        {
            ++(slots.num_registers(0) + slots.num_registers(1) > 0 ? lm_reg_alms : lm_alms);
            continue;
        }
        const auto [a8, a4] = count_alm_aic(slots);
        if (a8 != 0 || a4 != 0)
        {
            const int count = ++lab_aic[{location.x, location.y, -1, 0}];
            // The count is of AIC-bearing ALMs in this LAB, in the order they are met. With a
            // limit of 2 the third ALM goes to the overflow totals, and a limit of 0 turns the
            // split off.
            const bool overflow = per_lab_limit != 0 && count > per_lab_limit;
            (overflow ? overflow_aic8 : aic8) += a8;
            (overflow ? overflow_aic4 : aic4) += a4;
            // Both LUTs of the ALM are written, including one that is not an AIC and so shows size
            // 0.
            if (csv != nullptr)
                for (int half = 0; half < 2; ++half)
                    if (const CDB_ATOM_NODE* lut = slots.lut(half))
                    {
                        const FENRO_GID_LOCATION at =
                            fenro_gid_location(*design->get_die_info(), lut->get_location_index());
                        std::fprintf(csv.get(), "%d,%d,%d,%d,%d,%s\n", at.x, at.y, at.z, get_aic_size(lut),
                                     static_cast<int>(lut->get_id()), lut->get_string_hpath().c_str());
                    }
        }
        const bool chain = (slots.lut(0) != nullptr && is_lcell_part_of_a_chain(slots.lut(0))) ||
                           (slots.lut(1) != nullptr && is_lcell_part_of_a_chain(slots.lut(1)));
        for (int half = 0; half < 2; ++half)
        {
            const CDB_ATOM_NODE* lut = slots.lut(half);
            const bool registers = slots.num_registers(half) > 0;
            if (lut != nullptr && registers)
                ++lut_reg_halves;
            else if (registers)
                ++reg_halves;
            else if (lut != nullptr)
                ++lut_halves;
            const bool wide = lut != nullptr && (is_lut_with_bit_44(lut) || design->num_connected_lut_inputs(lut) > 4);
            const int other = 1 - half;
            // A wide or chained LUT alone in its ALM blocks the empty half, which is then charged
            // as used. Two such ALMs give two LUT halves plus two blocked ones, so half_up returns
            // 2 and not 1.
            const bool other_empty = slots.lut(other) == nullptr && slots.num_registers(other) == 0;
            if ((wide || chain) && other_empty)
                ++whole_alm_halves;
        }
    }
    csv.reset();

    const int lut_reg = half_up(lut_reg_halves);
    const int luts = half_up(lut_halves + whole_alm_halves);
    const int regs = half_up(reg_halves);
    const int total = lut_reg + luts + regs + mem_alms + lm_reg_alms + lm_alms;
    const int aic4_alms = half_up(aic4);
    // Two AIC4 share a module, so 3 AIC8 and 5 AIC4 need 3 + 3 = 6. Overflow is kept apart and not
    // included here.
    const int lms = aic8 + aic4_alms;
    const int lm_overflow = overflow_aic8 + half_up(overflow_aic4);
    fenro_debug_printf("AIC: Num ALM       (a+b+c+d) : %d", total);
    fenro_debug_printf("AIC:   Num Lut-Reg ALM   (a) : %d", lut_reg);
    fenro_debug_printf("AIC:   Num Lut ALM       (b) : %d", luts);
    fenro_debug_printf("AIC:   Num Reg ALM       (c) : %d", regs);
    fenro_debug_printf("AIC:   Num Mem ALM       (d) : %d", mem_alms);
    fenro_debug_printf("AIC:   Num LM-Reg ALM  (a.1) : %d", lm_reg_alms);
    fenro_debug_printf("AIC:   Num LM ALM      (b.1) : %d", lm_alms);
    fenro_debug_printf("AIC: Num LM                  : %d", lms);
    fenro_debug_printf("AIC:   Num AIC4 ALM          : %d", aic4_alms);
    fenro_debug_printf("AIC:   Num AIC8 ALM          : %d", aic8);
    fenro_debug_printf("AIC: Num LM-Overflow         : %d", lm_overflow);
    fenro_debug_printf("AIC: Num LCELL               : %d", lcells);
    for (int n = 8; n >= 4; --n)
        fenro_debug_printf("AIC:         %d - input       : %d", n, by_inputs[static_cast<std::size_t>(n)]);
    fenro_debug_printf("AIC:         <=3 input       : %d", by_inputs[0] + by_inputs[1] + by_inputs[2] + by_inputs[3]);
    fenro_debug_printf("AIC: Num AIC                 : %d", result);
    // Sums each AIC size over the input counts, skipping tables too short to hold that size.
    for (int s = 8; s >= 0; --s)
    {
        int count = 0;
        for (const std::vector<int>& sizes : by_size)
            count += static_cast<std::size_t>(s) < sizes.size() ? sizes[static_cast<std::size_t>(s)] : 0;
        if (count > 0)
            fenro_debug_printf("AIC:         %d - AIC LUT     : %d", s, count);
    }
    fenro_debug_printf("AIC: Num LUT-to-AIC          : %d", result);
    for (int n = 8; n >= 0; --n)
    {
        const std::vector<int>& sizes = by_size[static_cast<std::size_t>(n)];
        // An empty table means that no AIC LUT with this number of inputs was found.
        if (sizes.empty())
            continue;
        int sum = 0;
        for (const int count : sizes)
            sum += count;
        fenro_debug_printf("AIC:         %d - input LUT   : %d", n, sum);
        // Sizes below 2 are not listed, so the sum printed above can exceed the lines under it
        // when single-literal AICs are present.
        for (int s = 8; s >= 2; --s)
            if (static_cast<std::size_t>(s) < sizes.size() && sizes[static_cast<std::size_t>(s)] > 0)
                fenro_debug_printf("AIC:               %d - AIC   : %d", s, sizes[static_cast<std::size_t>(s)]);
    }
    return result;
}
