#pragma once
// The generator a trick of a script creates, with the trick's options set.

#include "fitter/fenro/h/fenro_soln_generator.h"
#include "fitter/fenro/h/fenro_trick_script.h"

#include <memory>

// Null for a trick whose generator is not part of this build.
std::unique_ptr<FENRO_SOLN_GENERATOR> fenro_make_trick_generator(const FENRO_TRICK& trick);
