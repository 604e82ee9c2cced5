#pragma once
// A clock-skew core that records each run (origin, skew mode, the incremental set's atom ids) and answers
// what the test says; an optional effect stands for the skews it would change.

#include "fitter/fenro/h/fenro_incr_skew.h"
#include "fitter/fenro/h/fenro_skew_core.h"
#include "host/netlist/h/cdb_atom_node.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace TEST_SUPPORT {
struct SKEW_CORE_RUN {
    int origin;
    int skew_mode;
    std::vector<std::uint32_t> atom_ids;
    bool operator==(const SKEW_CORE_RUN&) const = default;
};

class FAKE_SKEW_CORE final : public FENRO_SKEW_CORE {
public:
    FAKE_SKEW_CORE(std::vector<SKEW_CORE_RUN>& runs, bool answer, std::function<void()> effect = {})
        : m_runs(runs), m_answer(answer), m_effect(std::move(effect))
    {
    }
    bool RunSkewOpt(int origin) override
    {
        std::vector<std::uint32_t> ids;
        for (const CDB_ATOM_NODE* atom : fenro_incr_skew_set()) ids.push_back(atom->get_id());
        m_runs.push_back({origin, fenro_skew_mode(), ids});
        m_incr_set_used = true;
        if (m_effect) m_effect();
        return m_answer;
    }

private:
    std::vector<SKEW_CORE_RUN>& m_runs;
    bool m_answer;
    std::function<void()> m_effect;
};

// Installs a recording core; the test's runs list must outlive it (ReleaseSkewCore deletes the core).
inline FAKE_SKEW_CORE* install_fake_skew_core(std::vector<SKEW_CORE_RUN>& runs, bool answer,
                                              std::function<void()> effect = {})
{
    auto core = std::make_unique<FAKE_SKEW_CORE>(runs, answer, std::move(effect));
    FAKE_SKEW_CORE* installed = core.get();
    fenro_install_incr_skew_core(std::move(core));
    return installed;
}
}  // namespace TEST_SUPPORT
