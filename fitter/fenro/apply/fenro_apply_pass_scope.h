#pragma once
// What a pass of the apply engine installs for its length: the generator, optionally a fresh "marked"
// attribute, and the end of the pass's bump blacklist; and the profiling bin some passes open. Both undo
// what they set when the pass ends, however it ends.

#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_design.h"
#include "host/core/h/gen_profile.h"
#include "host/netlist/h/amm_atom_attr.h"

#include <memory>

class FENRO_APPLY::PASS_SCOPE
{
public:
    enum MARKS : bool
    {
        NO_MARKS = false,
        WITH_MARKS = true
    };
    enum BLACKLIST : bool
    {
        KEEP_BLACKLIST = false,
        DROP_BLACKLIST = true
    };

    PASS_SCOPE(FENRO_APPLY& engine, FENRO_SOLN_GENERATOR* generator, MARKS marks, BLACKLIST blacklist)
        : m_engine(engine), m_drop_blacklist(blacklist == DROP_BLACKLIST)
    {
        if (marks == WITH_MARKS)
        {
            m_marked = std::make_unique<AMM_ATOM_ATTR_SPARSE<int>>("marked", engine.m_design->get_amu_util());
            engine.m_marked = m_marked.get();
        }
        engine.m_generator = generator;
    }
    ~PASS_SCOPE()
    {
        if (m_drop_blacklist)
            m_engine.m_bump_blacklist.reset();
        if (m_marked != nullptr)
            m_engine.m_marked = nullptr;
        m_engine.m_generator = nullptr;
    }
    PASS_SCOPE(const PASS_SCOPE&) = delete;
    PASS_SCOPE& operator=(const PASS_SCOPE&) = delete;

private:
    FENRO_APPLY& m_engine;
    bool m_drop_blacklist;
    std::unique_ptr<AMM_ATOM_ATTR_SPARSE<int>> m_marked;
};

// A profiling bin of a pass, opened with profiling on and then gated by fenro_disable_profile_bins as the
// phase's own bins are; closed when the pass ends.
class FENRO_APPLY_PROFILE_BIN
{
public:
    FENRO_APPLY_PROFILE_BIN(const char* name, const char* group);
    ~FENRO_APPLY_PROFILE_BIN();
    FENRO_APPLY_PROFILE_BIN(const FENRO_APPLY_PROFILE_BIN&) = delete;
    FENRO_APPLY_PROFILE_BIN& operator=(const FENRO_APPLY_PROFILE_BIN&) = delete;

private:
    GEN_PROFILE_PROFILING_ON_OFF m_on;
    const char* m_name;
    GEN_PROFILE_PROFILING_ON_OFF m_gate;
};
