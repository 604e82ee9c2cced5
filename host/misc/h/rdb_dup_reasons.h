#pragma once
// Report texts of the reasons why an atom may not be modified (duplication reports and friends).

extern const char* const RDB_DUP_DT_REASON_NODE;
extern const char* const RDB_DUP_DT_REASON_OTERM;
extern const char* const RDB_DUP_DT_REASON_TIMING;
extern const char* const RDB_DUP_DT_REASON_LOCKED;
