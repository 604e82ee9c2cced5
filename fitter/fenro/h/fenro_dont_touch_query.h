#pragma once
// What a caller asks FENRO_DESIGN::is_dont_touch: the operation it intends and the checks to add.

#include <cstdint>

struct FENRO_DONT_TOUCH_QUERY
{
    int op = 0;                                       // the host's e_AMM_ATOM_MOD_OPS value
    bool check_placer_fixed = false;                  // also refuse atoms the placer fixed
    bool check_a2c = false;                           // passed to is_atom_modifiable
    bool check_kelo = false;                          // passed to is_atom_modifiable
    bool check_flag5 = false;                         // passed to is_atom_modifiable
    bool strict_timing = false;                       // a timing dont-touch of reason 4 counts too
    const std::uint64_t* ignored_amm_flags = nullptr; // rule-checker flags the caller tolerates
};
