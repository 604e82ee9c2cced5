#pragma once
// One driver worth working on: an atom output together with the load input that led to it. The apply
// engine owns its drivers for the length of a pass.

#include <cstdint>

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

class FENRO_APPLY_DRIVER
{
public:
    virtual ~FENRO_APPLY_DRIVER() = default;

    // The key drivers are sorted by (fenro_driver_order); a plain driver keeps its registration order.
    virtual std::int32_t order_key() const { return m_index; }

    CDB_ATOM_OTERM* m_oterm = nullptr;
    const CDB_ATOM_ITERM* m_iterm = nullptr; // may be null
    std::int32_t m_index = 0;                // position in the engine's driver list
};
