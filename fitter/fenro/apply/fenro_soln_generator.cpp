/*
 * Supplies the generator's own driver visit, which ignores its arguments and returns a
 * default-constructed FENRO_APPLY_DRIVER.
 */
#include "fitter/fenro/h/fenro_soln_generator.h"

std::unique_ptr<FENRO_APPLY_DRIVER> FENRO_SOLN_GENERATOR::visit_driver(FENRO_APPLY&, CDB_ATOM_OTERM*,
                                                                       const CDB_ATOM_ITERM*)
{
    return std::make_unique<FENRO_APPLY_DRIVER>();
}
