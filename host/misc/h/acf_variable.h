#pragma once
// Display names of the assignment variables the fitter reads by code (the design file's option ids).

// The assignment's display name; "Assignment" for a code the stand-in does not name.
const char* acf_get_variable_ui_name_string(int code);
