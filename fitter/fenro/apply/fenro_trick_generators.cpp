/*
 * Builds generators for the duplicate and move tricks and fills in their shared options.
 * make_generator picks the class from the keyword's kind, and fenro_make_trick_generator then
 * copies the per-driver flag, the minimum gain and the ma value from the trick. Kinds such as roll
 * or resyn have no case here and give null.
 */
#include "fitter/fenro/h/fenro_trick_generators.h"

#include "fitter/fenro/h/fenro_bdup.h"
#include "fitter/fenro/h/fenro_mdup.h"
#include "fitter/fenro/h/fenro_trick_script.h"

namespace
{

std::unique_ptr<FENRO_SOLN_GENERATOR> make_generator(FENRO_TRICK_KIND kind)
{
    switch (kind)
    {
    case FENRO_TRICK_KIND::RDUP: return std::make_unique<FENRO_RDUP>(FENRO_MDUP_MODE::DUP_OR_MOVE);
    case FENRO_TRICK_KIND::MOVE: return std::make_unique<FENRO_MDUP>(FENRO_MDUP_MODE::MOVE_ONLY, false);
    case FENRO_TRICK_KIND::DUP: return std::make_unique<FENRO_MDUP>(FENRO_MDUP_MODE::DUP_ONLY, false);
    case FENRO_TRICK_KIND::MDUP: return std::make_unique<FENRO_MDUP>(FENRO_MDUP_MODE::DUP_OR_MOVE, false);
    case FENRO_TRICK_KIND::BDUP: return std::make_unique<FENRO_BDUP>();
    default: return nullptr;
    }
}

} // namespace

std::unique_ptr<FENRO_SOLN_GENERATOR> fenro_make_trick_generator(const FENRO_TRICK& trick)
{
    std::unique_ptr<FENRO_SOLN_GENERATOR> generator = make_generator(trick.keyword->kind);
    // Null has to be returned before the option fields are written through the pointer.
    if (generator == nullptr)
        return nullptr;
    generator->m_apply_per_driver = trick.apply_per_driver;
    generator->m_min_margin_gain = trick.min_margin_gain;
    generator->m_ma_value = trick.ma_value;
    return generator;
}
