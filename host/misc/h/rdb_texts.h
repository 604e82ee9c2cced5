/*
 * Declares the shared texts as constant pointers with external linkage, so each source that
 * includes this header refers to one definition instead of holding its own copy. The names fall
 * into groups used together: general cell values, table names, and for duplication the column
 * headers, the two statuses, the reasons for a candidate and the reasons for a rejection.
 */
#pragma once
// Texts of the report database: table and folder names, column headers and cell values the fitter's
// reports use (the duplication reasons of dont-touch verdicts are in rdb_dup_reasons.h).

extern const char* const RDB_NONE;
// These are plain pointers, so == between two of them compares addresses; compare the text through
// std::string or strcmp.
extern const char* const RDB_YES;
extern const char* const RDB_UNKNOWN;
extern const char* const RDB_REC_NODE_NAME;
extern const char* const RDB_REC_DFF_NAME;
extern const char* const RDB_SYNTH_RAM_NAME;
extern const char* const RDB_TOTAL_FANOUT;
extern const char* const RDB_PHYSICAL_SYNTH_OPTIMIZATIONS;
extern const char* const RDB_PHYSICAL_SYNTH_SHIFTREGT_TO_RAM_DETAILS;
extern const char* const RDB_TBLE_INT_DSP_REGPACK_DETAILS;
extern const char* const RDB_TBLE_INT_DSP_REGPACK_SUMMARY;
extern const char* const RDB_FITTER_DUPLICATION_TABLE_NAME;
extern const char* const RDB_DUP_CANDIDATE_REASON_HDR;
extern const char* const RDB_DUP_STATUS_HDR;
// Accepted and rejected are the cell values that go under the status header declared above.
extern const char* const RDB_DUP_STATUS_ACCEPTED;
extern const char* const RDB_DUP_STATUS_REJECTED;
extern const char* const RDB_DUP_NUMBER_OF_DUPLICATES_HDR;
extern const char* const RDB_DUP_NUMBER_OF_USER_DUPLICATES_HDR;
extern const char* const RDB_DUP_NUMBER_OF_HIDDEN_DUPLICATES_HDR;
extern const char* const RDB_DUP_FILTERED_FANOUT_HDR;
extern const char* const RDB_DUP_AVERAGE_DUPLICATE_FANOUT_HDR;
extern const char* const RDB_DUP_REASON_USER_ASSIGNMENT;
extern const char* const RDB_DUP_REASON_HIGH_FANOUT;
extern const char* const RDB_DUP_REASON_DISTANCE;
extern const char* const RDB_DUP_REASON_CROSS_IO_COLUMN;
extern const char* const RDB_DUP_REJECTED_DISMISSED;
extern const char* const RDB_DUP_REJECTED_DRIVES_GLOBAL;
extern const char* const RDB_DUP_REJECTED_INVALID_TARGET;
extern const char* const RDB_DUP_REJECTED_LOCATION_CONSTRAINT;
extern const char* const RDB_DUP_REJECTED_MARGIN;
extern const char* const RDB_DUP_REJECTED_SINGLE_CLUSTER;
extern const char* const RDB_DUP_REJECTED_TIMING_DEGRADATION;
