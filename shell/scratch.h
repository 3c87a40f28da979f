// The four float blocks between the host's buffers and the engine.
#pragma once
#include <cstddef>

#include "shell/plugin.h"

// The processing callback hands the engine at most this many frames at a time,
// whatever block size the host announces or sends, so the scratch blocks have
// a fixed size: large enough that common host blocks go through in one piece,
// small enough that the four blocks stay in the first-level cache.
inline constexpr uint32_t CHUNK = 1024;
// Floats beyond CHUNK in each block.
inline constexpr size_t SCRATCH_MARGIN = 16;

// Sets all four blocks to n zeros, keeping their storage when it is large enough.
// On failure all four are emptied, so that a later size check never trusts one
// block's length for the others; the exception is passed on.
inline void sizeScratch(Plugin* pl, size_t n) {
    std::vector<float>* blocks[] = {&pl->inL, &pl->inR, &pl->outL, &pl->outR};
    try {
        for (std::vector<float>* b : blocks) b->assign(n, 0.0f);
    } catch (...) {
        for (std::vector<float>* b : blocks) b->clear();
        throw;
    }
}
