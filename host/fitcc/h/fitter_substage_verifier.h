#pragma once
// Host verification of one fitter substage: the verifier is opened before the substage's first step and
// closed (destroyed) after its last. The stand-in checks nothing; it reports its opening and closing in
// the host call log so that clients can be checked for the span they cover.

#include <string>

namespace FITTER::FFV
{

class FITTER_SUBSTAGE_VERIFIER
{
public:
    FITTER_SUBSTAGE_VERIFIER(const std::string& substage, const std::string& stage_name, int compilation_stage);
    ~FITTER_SUBSTAGE_VERIFIER();
    FITTER_SUBSTAGE_VERIFIER(const FITTER_SUBSTAGE_VERIFIER&) = delete;
    FITTER_SUBSTAGE_VERIFIER& operator=(const FITTER_SUBSTAGE_VERIFIER&) = delete;
};

} // namespace FITTER::FFV
