#pragma once

#include <string>

// Phase signals of the fitter API. Each is posted as a message whose id is the signal's name
// (MSG_KIND::POST in the capture), with the text given below.
struct FITAPI_MSGS_COMMON
{
    static void FITAPI_FITTER_FENRO_START();                                         // text ""
    static void FITAPI_FITTER_FENRO_END(int seconds);                                // text: the seconds
    static void FITAPI_FITTER_FENRO_ILLEGAL_ATOM_PLACEMENT(const std::string& path); // text: the path
    static void FITAPI_FITTER_FENRO_RTM_DISABLED_FOR_PR();                           // text ""
};
