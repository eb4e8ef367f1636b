// Counts every plain allocation of a benchmark program: the file that
// defines AllocationCount also replaces the global operator new and delete,
// and a program that calls it links them in.
#pragma once

namespace Bench
{
// Plain allocations (operator new) since the program started.
long long AllocationCount();
}  // namespace Bench
