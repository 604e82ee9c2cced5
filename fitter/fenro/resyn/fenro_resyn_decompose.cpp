// Decomposition of the collected function into LUTs: divisors found by knocking out variables, the most
// critical ones weighted so that they stay out of the divisor and feed the root directly.

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_resyn.h"
#include "host/netlist/h/cdb_atom_term.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string>

namespace
{

// The knock-out passes of one divisor search are bounded.
constexpr int MAX_KNOCK_PASSES = 10000;

// The four functions that drop `var` from `function`: its two cofactors, their union and their intersection.
std::array<BDD_QBDD, 4> knock_out_candidates(const BDD_QBDD_MGR& mgr, const BDD_QBDD& function, int var)
{
    // For a function a AND b with a dropped, the positive cofactor is b and the negative one is 0,
    // so the union is b and the intersection 0.
    const BDD_QBDD positive = mgr.constrain(function, mgr.ithvar(var));
    const BDD_QBDD negative = mgr.constrain(function, mgr.nithvar(var));
    return {positive, negative, negative | positive, negative & positive};
}

std::string resyn_var_name(const FENRO_RESYN_VAR& var)
{
    return var.oterm != nullptr ? FENRO_DESIGN::Get()->get_oterm_name(var.oterm) : std::to_string(var.id);
}

} // namespace

// Shrinks a copy of the cover one variable at a time until it fits one LUT, then lets
// refine_divisor drop what it can. The cover is not changed. Returns false when an input margin is
// negative or no removal brings a gain, and divisor is then left as it was.
bool FENRO_RESYN::find_divisor(BDD_QBDD& divisor)
{
    BDD_QBDD work = m_div->get_cover();
    std::vector<int> knocked;
    int floor_margin = 0;
    int window = 0;
    for (int pass = 1; pass < MAX_KNOCK_PASSES; ++pass)
    {
        std::vector<int> support;
        m_bdd_mgr->build_support(work, support);
        if (static_cast<int>(support.size()) <= m_num_data_ports)
            break;
        if (pass == 1)
        {
            // Floor and window are fixed on the first pass, so the weights keep one scale while
            // variables disappear from the support.
            floor_margin = INT_MAX;
            for (const int id : support)
                floor_margin = std::min(floor_margin, input_margin(*m_vars->var(id)));
            window = floor_margin + MARGIN_WINDOW;
            // A window below 1 is refused too, as the weight formula divides by it.
            if (floor_margin < 0 || window < 1)
                return false;
        }
        long long best_gain = 0;
        BDD_QBDD best = work;
        int best_var = -1;
        const int new_var = m_vars->num_vars();
        for (const int id : support)
        {
            // The tightest input has over = 0 and gets WEIGHT_SPAN plus WEIGHT_BASE. The weight
            // falls evenly to WEIGHT_BASE at a full window above the floor: with a window of 100,
            // an input 25 above it gets three quarters of the span plus the base. The base keeps
            // relaxed inputs in the contest.
            const int over = std::max(0, input_margin(*m_vars->var(id)) - floor_margin);
            const long long weight =
                static_cast<long long>(window - std::min(window, over)) * WEIGHT_SPAN / window + WEIGHT_BASE;
            for (const BDD_QBDD& candidate : knock_out_candidates(*m_bdd_mgr, work, id))
            {
                // new_var is the id the divisor will get if it is used, one past the last variable
                // in the table. On equal gain the earlier candidate stays.
                const long long gain = m_div->division_gain(candidate, new_var, nullptr) * weight;
                if (gain > best_gain)
                {
                    best_gain = gain;
                    best = candidate;
                    best_var = id;
                }
            }
        }
        if (best_gain < 1)
            return false;
        work = best;
        knocked.push_back(best_var);
    }
    if (m_verbosity != 0)
    {
        fenro_debug_printf("Knock Vars:");
        for (const int id : knocked)
            fenro_debug_printf("  Var: %d  margin: %d  %s", id, input_margin(*m_vars->var(id)),
                               resyn_var_name(*m_vars->var(id)));
    }
    divisor = refine_divisor(work);
    return true;
}

// Removes further variables from the divisor, the most critical first, so that they can feed the
// root directly. Each accepted step has one variable fewer than before, so the loop ends.
BDD_QBDD FENRO_RESYN::refine_divisor(BDD_QBDD divisor)
{
    const int new_var = m_vars->num_vars();
    int remaining = 0;
    const int base = m_div->division_gain(divisor, new_var, &remaining);
    // Sets the condition for every later step. If the division already brings the rest down to one
    // LUT, a smaller divisor must keep it there; if not, it must gain at least as much as the
    // original divisor.
    const bool fits = remaining <= m_num_data_ports;
    while (true)
    {
        BDD_QBDD best = divisor;
        int threshold = INT_MAX;
        std::vector<int> support;
        m_bdd_mgr->build_support(divisor, support);
        for (const int id : support)
        {
            const int margin = m_vars->var(id)->margin;
            // Once a candidate has been accepted, only a variable with a smaller margin can
            // replace it. With margins 30, 10 and 20, all removable, the one at 10 wins.
            if (margin >= threshold)
                continue;
            for (const BDD_QBDD& candidate : knock_out_candidates(*m_bdd_mgr, divisor, id))
            {
                int size = 0;
                const int gain = m_div->division_gain(candidate, new_var, &size);
                if (fits ? size <= m_num_data_ports : gain >= base)
                {
                    best = candidate;
                    threshold = margin;
                    break;
                }
            }
        }
        if (best == divisor)
            return divisor;
        divisor = best;
    }
}

// Divides the function by one new LUT after another until the rest fits a single LUT, which
// becomes the root. True means that the divider's cover is that root function and the table holds
// a variable for each divisor. On false the caller discards the whole attempt.
bool FENRO_RESYN::decompose()
{
    FENRO_DIV_FUNCTION& function = m_div->function();
    int cubes = 0;
    // The cover may be anything between the lower and the upper function, which lets the divider
    // pick a cheaper form.
    function.m_cover = m_div->compute_cover(function.m_lower, function.m_upper, cubes, function.m_literals);
    m_bdd_mgr->build_support(function.m_cover, function.m_support);
    if (function.m_support.empty())
    {
        fenro_debug_printf("Resyn bailout no vars");
        return false;
    }
    if (m_verbosity != 0)
    {
        print_var_margins(function.m_cover);
        fenro_debug_printf("ORIGINAL FUNCTION");
        m_vars->print_support(function.m_cover);
    }
    for (int iteration = 1;; ++iteration)
    {
        const int vars = static_cast<int>(function.m_support.size());
        if (m_verbosity != 0)
            fenro_debug_printf("div. iteration %d, literals %d, vars %d.", iteration, function.m_literals, vars);
        if (vars <= m_num_data_ports)
            return true;
        if (m_vars->num_vars() > MAX_TABLE_VARIABLES)
        {
            if (m_verbosity != 0)
                fenro_debug_printf("** Too many vars **\n");
            return false;
        }
        BDD_QBDD divisor;
        if (!find_divisor(divisor))
        {
            if (m_verbosity != 0)
                fenro_debug_printf("div. cannot find divisor.");
            return false;
        }
        // Dividing by the same function twice would make no progress, so the search stops instead
        // of going round in circles.
        if (std::find(m_used_divisors.begin(), m_used_divisors.end(), divisor) != m_used_divisors.end())
        {
            if (m_verbosity != 0)
                fenro_debug_printf("** Already used divisor **\n");
            return false;
        }
        m_used_divisors.push_back(divisor);
        if (m_verbosity != 0)
        {
            fenro_debug_printf("BEST_DIVISOR");
            m_vars->print_support(divisor);
        }
        const int new_var = m_vars->num_vars();
        // Division uses the id before the variable exists; add_divisor_var must follow with no
        // other variable added between, so that the divisor receives this same id. Its margin is
        // worked out first, from variables already in the table.
        m_div->divide(divisor, new_var);
        const int margin = new_lut_margin(divisor);
        m_vars->add_divisor_var(divisor, margin);
        ++m_divisions;
        if (m_verbosity != 0)
        {
            fenro_debug_printf("AFTER DIVISION");
            m_vars->print_support(function.m_cover);
        }
        // A limit of -1 means no limit.
        if (m_lut_limit != -1 && area() > m_lut_limit)
        {
            if (m_verbosity != 0)
                fenro_debug_printf("** Max_luts bailout (%d > %d) **", area(), m_lut_limit);
            return false;
        }
        // A division made in round DIVISION_LIMIT fails even if the rest would now fit, so a
        // successful run holds at most DIVISION_LIMIT - 1 divisions.
        if (iteration + 1 > DIVISION_LIMIT)
        {
            if (m_verbosity != 0)
                fenro_debug_printf("DUDE - bailout");
            return false;
        }
    }
}
