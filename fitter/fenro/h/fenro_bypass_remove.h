#pragma once
// "BYPASS Removal": a bypass register (boolean parameter 5) passes its data input through; after routing it
// is taken out of a critical connection: its loads move to its data source, the register goes once nothing
// is left on it, the connection manager implements the change, and timing is checked. A change that costs
// setup or hold is rerouted once with delay budgets and undone when it still costs.

#include "fitter/fenro/h/fenro_apply_soln.h"
#include "fitter/fenro/h/fenro_soln_generator.h"
#include "fitter/fenro/h/fenro_wns.h"

#include <cstdint>

class FENRO_BYPASS_REMOVE final : public FENRO_SOLN_GENERATOR
{
public:
    // `debug_level`: 2 with fenro_bypass_removal_debug_msg, else 3.
    explicit FENRO_BYPASS_REMOVE(int debug_level) : m_debug_level(debug_level) {}

    const char* name() const override { return "BYPASS Removal"; }
    // Bypass registers with only data and clock driven, a local or type-3 data input, that may be edited.
    std::unique_ptr<FENRO_APPLY_DRIVER> visit_driver(FENRO_APPLY& engine, CDB_ATOM_OTERM* oterm,
                                                     const CDB_ATOM_ITERM* iterm) override;
    void generate(FENRO_APPLY& engine, const FENRO_APPLY_DRIVER& driver,
                  std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& out) override;

private:
    int m_debug_level;
};

class FENRO_BYPASS_REMOVE_SOLN final : public FENRO_APPLY_SOLN
{
public:
    FENRO_BYPASS_REMOVE_SOLN(int debug_level, const FENRO_WNS_MAP* reference, bool improved, bool improved_on_52)
        : m_debug_level(debug_level), m_reference(reference), m_improved(improved), m_improved_on_52(improved_on_52)
    {
    }

    const char* name() const override { return "BYPASS Removal"; }
    std::int32_t type_id() const override { return FENRO_SOLN_BYPASS_REMOVE; }
    // True when the register was removed and the result kept; false when the netlist was restored.
    bool implement() override;

    // The text of a connection-manager status.
    static const char* status_text(int status);

private:
    // Setup or hold worse than the reference after an implement (the message names which).
    bool degraded(const char* prefix, int atom_id) const;

    int m_debug_level;
    const FENRO_WNS_MAP* m_reference;
    bool m_improved;
    bool m_improved_on_52;
};
