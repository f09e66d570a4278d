#pragma once
// What every fuzz target shares: the entry point libFuzzer calls and the check of a property.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace orv::fuzz
{
// A broken property aborts, so that libFuzzer keeps the input as a finding.
inline void check (bool condition)
{
    if (! condition)
        std::abort();
}
} // namespace orv::fuzz
