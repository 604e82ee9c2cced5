/*
 * Turns one parsed trick into the solution generator that carries it out. The keyword's kind
 * selects the class and its constructor arguments, and the options common to the tricks are then
 * copied onto the result. A kind with no case, such as dsp_unpack, gives null, so callers have to
 * test the result.
 */
#include "fitter/fenro/h/fenro_trick_generator.h"

#include "fitter/fenro/h/fenro_bdup.h"
#include "fitter/fenro/h/fenro_bypass_remove.h"
#include "fitter/fenro/h/fenro_incr_route.h"
#include "fitter/fenro/h/fenro_mdup.h"
#include "fitter/fenro/h/fenro_pr_mdup.h"
#include "fitter/fenro/h/fenro_res.h"
#include "fitter/fenro/h/fenro_roller.h"
#include "fitter/fenro/h/fenro_skew_opt_soln.h"

std::unique_ptr<FENRO_SOLN_GENERATOR> fenro_make_trick_generator(const FENRO_TRICK& trick)
{
    std::unique_ptr<FENRO_SOLN_GENERATOR> generator;
    switch (trick.keyword->kind)
    {
    case FENRO_TRICK_KIND::ROLL: generator = std::make_unique<FENRO_ROLLER>(); break;
    case FENRO_TRICK_KIND::RDUP: generator = std::make_unique<FENRO_RDUP>(FENRO_MDUP_MODE::DUP_OR_MOVE); break;
    case FENRO_TRICK_KIND::MOVE: generator = std::make_unique<FENRO_MDUP>(FENRO_MDUP_MODE::MOVE_ONLY, false); break;
    case FENRO_TRICK_KIND::DUP: generator = std::make_unique<FENRO_MDUP>(FENRO_MDUP_MODE::DUP_ONLY, false); break;
    case FENRO_TRICK_KIND::MDUP: generator = std::make_unique<FENRO_MDUP>(FENRO_MDUP_MODE::DUP_OR_MOVE, false); break;
    case FENRO_TRICK_KIND::BDUP: generator = std::make_unique<FENRO_BDUP>(); break;
    case FENRO_TRICK_KIND::RESYN: generator = std::make_unique<FENRO_RES>(trick.ml_value, false); break;
    case FENRO_TRICK_KIND::BYPASS_REMOVE: generator = std::make_unique<FENRO_BYPASS_REMOVE>(trick.message_level); break;
    case FENRO_TRICK_KIND::PR_MDUP: generator = std::make_unique<FENRO_PR_MDUP>(); break;
    case FENRO_TRICK_KIND::SKEW_OPT: generator = std::make_unique<FENRO_SKEW_OPT_SOLN_GENERATOR>(trick.skew_opt); break;
    case FENRO_TRICK_KIND::INCR_ROUTE: {
        // Held by its concrete type until m_kelo is set, then moved into the base pointer. Without
        // -kelo the class keeps its own default.
        auto incr_route = std::make_unique<FENRO_INCR_ROUTE>();
        if (trick.kelo)
            incr_route->m_kelo = true;
        generator = std::move(incr_route);
        break;
    }
    default: return nullptr;
    }
    // Reached only with a generator in hand, since the default case has already returned.
    generator->m_apply_per_driver = trick.apply_per_driver;
    generator->m_min_margin_gain = trick.min_margin_gain;
    generator->m_ma_value = trick.ma_value;
    return generator;
}
