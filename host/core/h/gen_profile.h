#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Host profiler stand-in: named bins that measure elapsed wall time. Bins form one process-wide
// stack; closing by name closes the innermost open bin of that name, closing with null the innermost
// bin. Nothing is reported; the names opened are recorded for tests.

class GEN_PROFILE_BIN
{
public:
    GEN_PROFILE_BIN(std::string tag, std::string name, uint64_t serial);
    virtual ~GEN_PROFILE_BIN();

    virtual const std::string& get_name() const;
    // Elapsed seconds since the bin opened. Callers ask with (1, 0).
    virtual double get_elapsed_seconds(int clock = 1, int reserved = 0) const;

    const std::string& get_tag() const { return m_tag; }
    // Unique for the life of the process (addresses of closed bins are reused).
    uint64_t get_serial() const { return m_serial; }

private:
    std::string m_tag;
    std::string m_name;
    uint64_t m_serial;
    std::chrono::steady_clock::time_point m_start;
};

struct GEN_PROFILE_BINS
{
    // `mask` selects the report groups of the real profiler; it is kept for the call shape only.
    static GEN_PROFILE_BIN* open(const char* tag, const char* name, unsigned mask);
    static GEN_PROFILE_BIN* open_with_tag(const char* tag, const char* name, unsigned mask, const char* extra_tag);
    // Closes the innermost open bin named `name`, or the innermost bin when `name` is null; nothing
    // when there is none. The bin is destroyed.
    static void close(const char* name);
    static void close(const std::string& name) { close(name.c_str()); }

    // Whether the bin of `serial` is still open; closing it by serial (profilers clean up with it).
    static bool is_open(uint64_t serial);
    static void close_serial(uint64_t serial);
    // Names of the bins opened since the last clear, in order (kept up to a bound).
    static std::vector<std::string> opened_names();
    static void clear_opened_names();
};

// Switches bin opening by GEN_PROFILER off (true) or on (false) on this thread until destroyed.
class GEN_PROFILE_PROFILING_ON_OFF
{
public:
    explicit GEN_PROFILE_PROFILING_ON_OFF(bool disable);
    ~GEN_PROFILE_PROFILING_ON_OFF();
    GEN_PROFILE_PROFILING_ON_OFF(const GEN_PROFILE_PROFILING_ON_OFF&) = delete;
    GEN_PROFILE_PROFILING_ON_OFF& operator=(const GEN_PROFILE_PROFILING_ON_OFF&) = delete;

    static bool profiling_disabled();

private:
    bool m_previous;
};

// Opens a bin unless profiling is switched off on this thread. Callers close it with
// GEN_PROFILE_BINS::close when their work ends; a bin still open when the profiler is destroyed
// (the work ended by an exception) is closed then.
class GEN_PROFILER
{
public:
    GEN_PROFILER(const char* tag, const char* name, unsigned mask, const char* extra_tag = nullptr,
                 const char* detail = nullptr);
    ~GEN_PROFILER();
    GEN_PROFILER(const GEN_PROFILER&) = delete;
    GEN_PROFILER& operator=(const GEN_PROFILER&) = delete;

    bool opened_bin() const { return m_serial != 0; }

private:
    uint64_t m_serial = 0; // 0: no bin opened
};
