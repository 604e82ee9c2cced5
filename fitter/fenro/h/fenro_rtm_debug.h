#pragma once
// The debug channel of the register moves that retiming and the skew optimiser share: "FENRO::SkewOpt"
// while a skew optimiser runs, else "FENRO::Retime". The choice is made on every call, so a message printed
// from shared code lands in the channel of the algorithm that runs.

#include "fitter/fenro/h/fenro_msg_channel.h"

// Set by the skew optimisers' pre-run hook and cleared by their post-run hook (algorithm thread only).
extern bool skew_core_active;

// Both channels are made on the first call (each learns its level then).
const FENRO_MSG_CHANNEL& GetRtmDebugChannel();

// Nothing and false when the selected channel's level is below `level`; else the host's answer for the
// message under the channel's tag.
bool fenro_rtm_debug(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
