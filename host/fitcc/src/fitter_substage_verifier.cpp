/*
 * Leaves one record in the host call log when a verifier is constructed and another when it is
 * destroyed; the constructor's arguments are ignored.
 */
#include "host/fitcc/h/fitter_substage_verifier.h"

#include "host/core/h/host_call_log.h"

namespace FITTER::FFV
{

FITTER_SUBSTAGE_VERIFIER::FITTER_SUBSTAGE_VERIFIER(const std::string&, const std::string&, int)
{
    host_call_log_record("FITTER_SUBSTAGE_VERIFIER::open");
}

FITTER_SUBSTAGE_VERIFIER::~FITTER_SUBSTAGE_VERIFIER()
{
    host_call_log_record("FITTER_SUBSTAGE_VERIFIER::close");
}

} // namespace FITTER::FFV
