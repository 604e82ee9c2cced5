/*
 * Defines the cell texts that state why a node is not to be touched by duplication.
 */
#include "host/misc/h/rdb_dup_reasons.h"

const char* const RDB_DUP_DT_REASON_NODE = "Node is marked as do not touch";
const char* const RDB_DUP_DT_REASON_OTERM = "Output cannot be modified";
const char* const RDB_DUP_DT_REASON_TIMING = "Timing do not touch";
const char* const RDB_DUP_DT_REASON_LOCKED = "Node is locked";
