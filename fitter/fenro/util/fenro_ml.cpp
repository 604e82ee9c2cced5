// The model without an implementation.

#include "fitter/fenro/h/fenro_ml.h"

bool FENRO_ML::load(const std::string&, int)
{
    return false;
}

bool FENRO_ML::predict(const FENRO_ML_TENSOR&, FENRO_ML_TENSOR*)
{
    return false;
}
