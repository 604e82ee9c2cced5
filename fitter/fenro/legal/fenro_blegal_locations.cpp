#include "fitter/fenro/h/fenro_blegal.h"

// Location evaluation comes with register duplication; until it is part of the build no LAB is offered,
// so bumps and move-outs find no target and fail cleanly.
std::vector<FENRO_BLEGAL_LOCATION> fenro_evaluate_locations(CDB_ATOM_OTERM*, CDB_ATOM_OTERM*, CDB_ATOM_ITERM*,
                                                            const FENRO_WNS_MAP&, const FENRO_EXCLUDED_LABS*)
{
    return {};
}
