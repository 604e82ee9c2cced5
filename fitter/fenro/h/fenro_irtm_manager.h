#pragma once
// The manager of post-route incremental retiming, as far as its LAB screening goes: which LABs hold an
// atom that retiming must leave alone. The answer is examined once per LAB and kept for the manager's
// life, so later netlist changes do not alter it. Used from one thread.

#include <cstdint>
#include <unordered_map>

class FENRO_DESIGN;

class IRTM_MANAGER
{
public:
    explicit IRTM_MANAGER(const FENRO_DESIGN& design) : m_design(design) {}

    // Whether the LAB at (x, y) holds an atom that is dont-touch for post-route retiming.
    bool lab_has_timing_dont_touch(int x, int y);

private:
    static std::uint64_t lab_key(int x, int y)
    {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) | static_cast<std::uint32_t>(y);
    }

    const FENRO_DESIGN& m_design;
    std::unordered_map<std::uint64_t, bool> m_lab_timing_dont_touch;
};
