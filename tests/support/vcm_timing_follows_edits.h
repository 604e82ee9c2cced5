#pragma once
// Lets structural edits reach the timing graph: a fixture whose base made the connection manager (through the
// optimiser's atom utility) makes it again with the setting on, and turns the setting off when it ends.

#include "fitter/fenro/h/fenro_amu.h"
#include "host/core/h/cfg.h"
#include "host/vcm/h/vcm.h"

namespace TEST_SUPPORT {
template <class BASE>
class VCM_TIMING_FOLLOWS_EDITS : public BASE {
protected:
    VCM_TIMING_FOLLOWS_EDITS()
    {
        cfg_set_value(TIMING_FOLLOWS_EDITS_KEY, "on");
        FENRO_AMU::destroy();
        this->amu = FENRO_AMU::create(true);
        this->vcm = this->amu->get_vcm();
    }
    ~VCM_TIMING_FOLLOWS_EDITS() override { cfg_set_value(TIMING_FOLLOWS_EDITS_KEY, ""); }
};
}  // namespace TEST_SUPPORT
