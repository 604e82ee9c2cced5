#pragma once

#include <string>

// General host utilities.

// strcmp that orders a null string before every other string (two nulls are equal).
int gen_strcmp(const char* a, const char* b);

// Whether the host runs its graphical interface (never in the stand-in unless a test says so).
bool gen_get_is_qt();
void gen_set_is_qt(bool is_qt);

// Whether this is a customer build, in which some development checks are skipped (a development
// build unless a test says otherwise).
bool gen_debug_is_customer_build();
void gen_set_customer_build(bool customer);

// The project directory: the working directory.
std::string gen_get_project_dir_path();

// The device data database: ini `devdata_db_path`, else "devdata.db" in the project directory.
std::string gen_get_devdata_db_fullpath();
