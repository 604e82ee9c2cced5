#pragma once

// Ports of a RAM or DSP block tile (MEDIUM_EAB_RE / MAC_RE route elements): inputs at indexes 0..15, the
// outputs after them.
constexpr int DEV_BLOCK_INPUT_PORTS = 16;
constexpr int DEV_BLOCK_OUTPUT_PORTS = 8;
