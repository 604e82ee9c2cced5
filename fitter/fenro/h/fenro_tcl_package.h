#pragma once
// The optimiser's Tcl package "::ostrel::fenro" 1.0 with its command dci, and the option vocabulary of
// that command.

#include <tcl.h>

#include "host/tcl/h/vtcl.h"

enum FENRO_AUTO_ARGUMENT_ENUM : int
{
    FENRO_AUTO_ARGUMENT_UNKNOWN = 0, // neither an option nor an accepted abbreviation
    FENRO_AUTO_ARGUMENT_H = 1,
    FENRO_AUTO_ARGUMENT_HELP = 2,
    FENRO_AUTO_ARGUMENT_LONG_HELP = 3,
    FENRO_AUTO_ARGUMENT_CMD = 4,
    FENRO_AUTO_ARGUMENT_EMPTY = 5, // a null or empty name
};

// The option name of ids 1 to 4; any other id is an internal error.
const char* fenro_auto_argument_name(int id);
// The option id of a name or an accepted abbreviation ("he", "long_h", "c", ...), 5 for a null or empty
// name, 0 for anything else. Names are case-sensitive; "h" is an option of its own, not an abbreviation.
int fenro_auto_argument_type(const char* name);

extern const VTCL_CALLBACK fenro_tcl_callbacks[];
extern const VTCL_CMD_DEFINITION fenro_dci_cmd_definition;

// The dci command (its data-collection flow belongs to the DCI subsystem).
int fenro_dci_command(ClientData client_data, Tcl_Interp* interpreter, int objc, Tcl_Obj* const objv[]);

// Registers the package in vtcl_get_interpreter(): the result of Tcl_PkgProvideEx. Without an interpreter
// it is an internal error.
int fenro_fenro_register_tcl();
// Deletes the package's commands and makes Tcl forget it; without an interpreter an internal error.
void fenro_fenro_unregister_tcl();

extern "C" {
// Called by Tcl's load and unload: the package is registered in, or unregistered from, the interpreter Tcl
// hands over, whichever interpreter the host has. Both answer TCL_OK whatever the registration answered.
int Fenro_Init(Tcl_Interp* interpreter);
int Fenro_Unload(Tcl_Interp* interpreter, int flags);
}
