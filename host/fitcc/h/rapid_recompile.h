#pragma once
// Records of the host's rapid-recompile library that the optimiser uses: a placer hint, routing
// preservation counts, the director's trait and operation switches, and the interfaces of its callbacks.

#include <cstdint>
#include <vector>

#include "kcore/h/ktl_bbox.h"

class RAPID_RECOMPILE_PLACER_HINT
{
public:
    static constexpr float hint_strength_high() { return 0.99f; }
    static constexpr float hint_strength_locked() { return 1.0f; }

    unsigned gid() const { return m_gid; }
    void set_gid(unsigned gid) { m_gid = gid; }
    float strength() const { return m_strength; }
    void set_strength(float strength) { m_strength = strength; }
    KTL::BBOX box() const { return m_box; }
    void set_box(const KTL::BBOX& box) { m_box = box; }
    bool from_pfit_netlist() const { return m_from_pfit_netlist; }
    void set_from_pfit_netlist(bool from_pfit_netlist) { m_from_pfit_netlist = from_pfit_netlist; }

private:
    std::uint32_t m_gid = 0;
    float m_strength = 0.0f;
    KTL::BBOX m_box;
    bool m_from_pfit_netlist = false;
};

class RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS
{
public:
    // Each count is stored sign-extended to 64 bits.
    RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS(int preserved, int total)
        : m_preserved(static_cast<std::uint64_t>(static_cast<std::int64_t>(preserved))),
          m_total(static_cast<std::uint64_t>(static_cast<std::int64_t>(total)))
    {
    }
    std::uint64_t get_num_preserved_routing_elements() const { return m_preserved; }
    std::uint64_t get_num_total_routing_elements() const { return m_total; }

private:
    std::uint64_t m_preserved;
    std::uint64_t m_total;
};

enum RAPID_RECOMPILE_TRAIT_ENUM : int
{
    RAPID_RECOMPILE_TRAIT_COUNT = 6
};
enum RAPID_RECOMPILE_OP_ENUM : int
{
    RAPID_RECOMPILE_OP_COUNT = 7
};

// One byte per trait and per operation.
class RAPID_RECOMPILE_DIRECTOR
{
public:
    bool get_recompile_trait(RAPID_RECOMPILE_TRAIT_ENUM trait) const { return m_traits[trait] != 0; }
    bool is_optimization_enabled(RAPID_RECOMPILE_OP_ENUM op) const { return m_operations[op] != 0; }
    bool get_recompile_needs_optimization(RAPID_RECOMPILE_OP_ENUM op) const { return is_optimization_enabled(op); }
    void set_recompile_trait(RAPID_RECOMPILE_TRAIT_ENUM trait, bool on) { m_traits[trait] = on; }
    void set_optimization_enabled(RAPID_RECOMPILE_OP_ENUM op, bool on) { m_operations[op] = on; }

private:
    std::uint8_t m_traits[RAPID_RECOMPILE_TRAIT_COUNT] = {};
    std::uint8_t m_operations[RAPID_RECOMPILE_OP_COUNT] = {};
};

// Callback and environment interfaces of the rapid-recompile flow (the optimiser only passes them on).
class RAPID_RECOMPILE_CALLBACK
{
public:
    virtual ~RAPID_RECOMPILE_CALLBACK() = default;
    virtual void on_begin() = 0;
    virtual void on_end() = 0;
};

class RAPID_RECOMPILE_ASSIGNMENT_MANAGER
{};
class RAPID_RECOMPILE_TCL_RESULT
{};
class RAPID_RECOMPILE_REPORT
{};

// What a rapid-recompile flow offers the stages it runs: its director, the placer hints and routing
// preservation counts it collects, its assignments, report and Tcl result, and the callbacks it notifies.
// The host implements it; the optimiser only passes it on.
class RAPID_RECOMPILE_ENV
{
public:
    virtual ~RAPID_RECOMPILE_ENV() = default;
    virtual bool is_rapid_recompile() const = 0;
    virtual const RAPID_RECOMPILE_DIRECTOR& get_director() const = 0;
    virtual const std::vector<RAPID_RECOMPILE_PLACER_HINT>& get_placer_hints() const = 0;
    virtual void add_placer_hint(const RAPID_RECOMPILE_PLACER_HINT& hint) = 0;
    virtual RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS get_routing_preservation_stats() const = 0;
    virtual void set_routing_preservation_stats(const RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS& stats) = 0;
    virtual RAPID_RECOMPILE_ASSIGNMENT_MANAGER& get_assignment_manager() = 0;
    virtual RAPID_RECOMPILE_REPORT& get_report() = 0;
    virtual RAPID_RECOMPILE_TCL_RESULT& get_tcl_result() = 0;
    virtual void add_callback(RAPID_RECOMPILE_CALLBACK* callback) = 0;
    virtual void remove_callback(RAPID_RECOMPILE_CALLBACK* callback) = 0;
};
