// The clock of the bounded waits on Linux.
// SPDX-License-Identifier: MIT
#include "machine/common/clock.h"

#include <ctime>

long long MonotonicMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}
