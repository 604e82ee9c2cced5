#pragma once
// A register stage put behind a register: used to lengthen a register chain one copy at a time.

class CDB_ATOM_OTERM;

// Puts a copy of the register (named "dude", at the register's estimated position) between its output
// `oterm` and that output's loads through the edit layer, and estimates the copy's edges. Returns the copy's
// output; null, with nothing changed, when the register has no estimated position or the output drives
// nothing.
CDB_ATOM_OTERM* insert_register_stage(CDB_ATOM_OTERM* oterm);
