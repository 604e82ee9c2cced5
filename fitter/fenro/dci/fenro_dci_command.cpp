// The dci command: parses its options; the data-collection flow it starts belongs to the DCI subsystem,
// which is not part of this library yet, so a well-formed call answers 0 (the flow did not run).

#include "fitter/fenro/h/fenro_tcl_package.h"

int fenro_dci_command(ClientData /*client_data*/, Tcl_Interp* interpreter, int objc, Tcl_Obj* const objv[])
{
    static const VTCL_CMD s_command(fenro_dci_cmd_definition);
    VTCL_ARGS arguments(s_command, interpreter, objc, objv);
    // Bad options are a Tcl error with the parser's message, not a quiet success.
    if (!arguments.process_tcl_command_arguments())
        return TCL_ERROR;
    if (arguments.help_requested())
        return TCL_OK;
    Tcl_SetObjResult(interpreter, Tcl_NewIntObj(0)); // 1 once the flow runs
    return TCL_OK;
}
