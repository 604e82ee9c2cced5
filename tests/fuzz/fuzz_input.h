#pragma once
// Shared by the libFuzzer targets: each reads one kind of outside input and must end every input with
// a value or the reader's own error, never a crash, a hang or a sanitizer report.

#include <cstddef>
#include <cstdint>
#include <string>

namespace FUZZ {

inline std::string text_of(const std::uint8_t* data, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace FUZZ
