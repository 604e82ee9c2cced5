#pragma once
// The solution generator a trick of a script creates, with the trick's options set on it.

#include <memory>

struct FENRO_TRICK;
class FENRO_SOLN_GENERATOR;

// Null for a trick whose generator is not part of this build.
std::unique_ptr<FENRO_SOLN_GENERATOR> fenro_make_trick_generator(const FENRO_TRICK& trick);
