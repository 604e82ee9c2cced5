#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Determinism log: components log cookies (hashes of their inputs and results) so that two runs can
// be compared. The stand-in records every call.
namespace GEN
{

struct COOKIE_RECORD
{
    std::string tool;
    std::string key;
    std::string description;
    uint64_t value = 0;
};

struct COOKIE_BUSTER
{
    static void log(const char* tool, const char* key, const char* description, uint64_t value);

    static std::vector<COOKIE_RECORD> records();
    static void clear();
};

} // namespace GEN
