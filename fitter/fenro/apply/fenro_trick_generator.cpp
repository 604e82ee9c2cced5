#include "fitter/fenro/h/fenro_trick_generator.h"

#include "fitter/fenro/h/fenro_roller.h"

std::unique_ptr<FENRO_SOLN_GENERATOR> fenro_make_trick_generator(const FENRO_TRICK& trick)
{
    std::unique_ptr<FENRO_SOLN_GENERATOR> generator;
    switch (trick.keyword->kind)
    {
    case FENRO_TRICK_KIND::ROLL: generator = std::make_unique<FENRO_ROLLER>(); break;
    default: return nullptr;
    }
    generator->m_apply_per_driver = trick.apply_per_driver;
    generator->m_min_margin_gain = trick.min_margin_gain;
    generator->m_ma_value = trick.ma_value;
    return generator;
}
