#pragma once
// Legality objects of the connection manager.
//
// Stand-in choices: the clock-skew legality knows the row-clock delay steps a skew may use; the kelo
// legality owns the manager's kelo manager, whose placements and row-clock changes the connection
// manager logs, so that a checkpoint restore takes them back. Its row clocks are the session's chip-level
// ones, so the row clocks the manager leaves outlive it.

#include "host/place/h/lchip_kelo_manager.h"

#include <memory>

// Copyable: the optimiser keeps its own copy for the length of a call.
class VCM_CLOCK_SKEW_LEGALITY
{
public:
    int get_num_rowclock_delays() const { return LCHIP_KELO_MANAGER::NUM_ROWCLOCK_DELAYS; }
    bool is_legal_rowclock_delay(int delay_index) const
    {
        return delay_index >= 0 && delay_index < get_num_rowclock_delays();
    }
};

class VCM_KELO_LEGALITY
{
public:
    VCM_KELO_LEGALITY() : m_kelo_manager(std::make_unique<LCHIP_KELO_MANAGER>(nullptr, LCHIP_ROWCLOCK_STATE::get())) {}

    LCHIP_KELO_MANAGER* get_kelo_manager() const { return m_kelo_manager.get(); }

private:
    std::unique_ptr<LCHIP_KELO_MANAGER> m_kelo_manager;
};
