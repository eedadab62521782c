// The clock of the bounded waits on Windows: milliseconds since the system started.
// SPDX-License-Identifier: MIT
#include "machine/common/clock.h"
#include "machine/windows/platform.h"

long long MonotonicMs() { return static_cast<long long>(GetTickCount64()); }
