#include "fitter/fenro/h/fenro_irtm_move.h"

#include <array>

const char* IRTM_MOVE::fail_reason_name() const
{
    static constexpr std::array<const char*, 12> NAMES{"unknown",
                                                       "no register",
                                                       "incompatible register",
                                                       "secsig legality",
                                                       "bad fanout",
                                                       "no slot",
                                                       "incompatible kelo",
                                                       "power-up voilation",
                                                       "secsig unsupported",
                                                       "dont touch",
                                                       "lab timing_dont_touch",
                                                       "opposite move"};
    return fail_reason > 0 && static_cast<std::size_t>(fail_reason) < NAMES.size() ? NAMES[fail_reason] : "unknown";
}
