#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/h/velmar_bool.h"

// Host configuration service: ini variables plus programmatic overrides.
//
// Values come from one ini file: the one named by cfg_load_ini, else the file named by the
// environment variable OSTREL_INI, else "ostrel.ini" in the working directory (a missing default
// file simply means no values). It is read on first use. Keys are case-insensitive. Overrides set
// with cfg_set_value / cfg_set_int_value win over the file. An empty value counts as unset.
//
// A value that cannot be read as asked (a non-number read as int or double, a word other than
// on/off, true/false, yes/no, 1/0 read as a switch) is reported once as a warning naming the key
// and where the value came from (file and line, or "override"), and the getter answers the default.
// All functions are thread-safe.

std::string cfg_get_value(std::string_view key);

// Unset keys are off.
VELMAR_BOOL cfg_is_on(std::string_view key);
VELMAR_BOOL cfg_is_on(std::string_view key, bool default_value);

int cfg_get_int_value(std::string_view key, int default_value);
// For counts that drive loops or allocations: a set value outside [minimum, maximum] is bad input, raised as
// HOST_INPUT_ERROR "<key> = "<value>" (<origin>) must be between <minimum> and <maximum>". An unset or
// unreadable value gives the default (unchecked), as cfg_get_int_value does.
int cfg_get_bounded_int_value(std::string_view key, int default_value, int minimum, int maximum);
int mem_cfg_get_int_value(std::string_view key, int default_value);
double cfg_get_double_value(std::string_view key, double default_value);

void cfg_set_value(std::string_view key, std::string_view value);
void cfg_set_int_value(std::string_view key, int value);

// Removes every override (tests start from the file's values).
void cfg_clear_overrides();

// Replaces the file values with those of `path`. On a file that cannot be read the previous values
// stay, a warning is posted and the answer is false.
bool cfg_load_ini(const std::string& path);

// Forgets the file values; the next read loads the default file again (OSTREL_INI or ./ostrel.ini).
void cfg_reload();

// The file the current values came from; empty when none was read.
std::string cfg_ini_path();

// Keys of the loaded file (normalised to lower case), in file order, each once.
std::vector<std::string> cfg_ini_keys();

// Where a key's value comes from: "override", "<file>:<line>" or "unset".
struct CFG_LOOKUP
{
    std::string value;
    std::string origin;
};
CFG_LOOKUP cfg_lookup(std::string_view key);

// Grows by one at every change of the values (load, reload, set, clear), so that services that
// cache derived settings can tell when to read them again.
uint64_t cfg_generation();
