#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "host/core/h/host_input_error.h"
#include "host/device/h/dev_device.h"
#include "host/device/h/device_description.h"

// A device file or description that cannot be built. The text names the file, the line and the reason
// ("tiny29.dev:7: unknown record 'wyre'"); problems of a description found at build time carry no line.
class DEVICE_FILE_ERROR : public HOST_INPUT_ERROR
{
public:
    using HOST_INPUT_ERROR::HOST_INPUT_ERROR;
};

// Reads a device file: line-oriented text, '#' comments, one record per line:
//   device <name>                      family <f> [base <b>]           enums device <d> part <p>
//   speed <s>                          trait <n> on|off                grid <nx> <ny>
//   column <x[-x2]> io|lab|mlab|ram|dsp   (columns not named are LAB columns)
//   wire <enum> len <L> axis h|v|none tracks <t> kelo_every <k>
//   lablines <count> fanin <wires>     leim_fanin <lab lines>          sector <S> region <rows>
//   rowclocks <n>                      delay wire <enum> <base ps> <per-tile ps>
//   delay cell <id> <ps>               corner fast <f> min <m> fall <r>
//   blacklist <gid>                    victim <gid> <aggressor gid> <capacitance>
//   lookahead on|off                   leim_kelo on|off   (off: no kelo site on the LAB input muxes)
// Throws DEVICE_FILE_ERROR on an unknown record, a bad number or an out-of-range value; returns
// nothing half-read.
DEVICE_DESCRIPTION read_device_file(const std::string& path);

// The same from text already in memory; `source_name` names it in errors.
DEVICE_DESCRIPTION parse_device_text(const std::string& text, const std::string& source_name);

// Builds the device a description states, deterministically: two builds of one description give
// identical ids. Throws DEVICE_FILE_ERROR when the description is not buildable.
// A device whose estimated memory exceeds the limit is refused before anything large is allocated.
struct DEVICE_GENERATOR
{
    static std::unique_ptr<DEV_DEVICE> build(const DEVICE_DESCRIPTION& description);
    // Bytes a build of `description` is expected to need at its peak.
    static uint64_t estimated_bytes(const DEVICE_DESCRIPTION& description);
    // The setting DEVICE_MEMORY_LIMIT_KEY (megabytes) when positive, else the machine's physical memory.
    static uint64_t memory_limit_bytes();
};

// Setting that caps the memory a device build may take, in megabytes; unset or 0: the machine's memory.
inline constexpr const char* DEVICE_MEMORY_LIMIT_KEY = "device_memory_limit_mb";

// Empty when `description` fits the memory limit, else the reason with the estimate.
std::string device_memory_problem(const DEVICE_DESCRIPTION& description);
