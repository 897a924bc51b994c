/*
** Script VM: CPU cycle accounting.
** The interpreter charges every instruction to cpu_cycles_slice and takes
** the forced-yield path once (cpu_superyield | cpu_cycles_slice) exceeds
** the slice budget; the console runtime drives the counters through the
** functions below.
*/
#include "vm/lcpu.h"

#include <algorithm>

#include "vm/llimits.h"

// Keeps the process-wide cycle counters and the calls that drive them. Charges accumulate in
// cpu_cycles_slice, and lua_cpu_prepare_for_slice folds them into cpu_cycles_frame before
// restarting the slice, so lua_get_cpu_cycles reports the whole frame. lua_cpu_superyield sets the
// request bit, and lua_cpu_prepare_for_resume clears it.
uint32_t cpu_cycles_slice = 0;
uint32_t cpu_cycles_frame = 0;
uint32_t cpu_cycles_slice_max = 0x22222;
uint32_t cpu_superyield = 0;
int cpu_superyielded_coresume = 0;
static int32_t cpu_deferral_limit = Z6_CPU_DEFERRAL_LIMIT;

void lua_cpu_prepare_for_resume(void) { cpu_superyield = 0; }

void lua_cpu_prepare_for_slice(void) {
    cpu_cycles_frame += cpu_cycles_slice;
    cpu_cycles_slice = 0;
}

int lua_get_cpu_superyielded_coresume(void) { return cpu_superyielded_coresume; }

void lua_set_cpu_superyielded_coresume(int v) { cpu_superyielded_coresume = v; }

int lua_get_cpu_cycles(void) { return static_cast<int32_t>(cpu_cycles_slice + cpu_cycles_frame); }

void lua_add_cpu_cycles(int n) { cpu_cycles_slice += static_cast<uint32_t>(n); }

void lua_set_cpu_cycles_slice_max(int n) { cpu_cycles_slice_max = static_cast<uint32_t>(n); }

void lua_reset_cpu_cycles(void) {
    cpu_cycles_frame = 0;
    cpu_cycles_slice = 0;
}

void lua_set_cpu_deferral_limit(int n) { cpu_deferral_limit = n; }

void lua_cpu_superyield(void) {
    cpu_superyield = Z6_SUPERYIELD_REQUEST;
    cpu_superyielded_coresume = 1;
}

int64_t cpu_overdue_point(void) {
    // The budget is read as int32 and widened to int64 before the limit is added, so the defaults
    // give 0x22222 + 0x5000000 = 0x5022222 without int32 overflow.
    return int64_t{static_cast<int32_t>(cpu_cycles_slice_max)} + cpu_deferral_limit;
}

bool cpu_deferred_yield_overdue(void) {
    // Because the comparison is signed, a counter driven negative by refunds is never overdue.
    return static_cast<int32_t>(cpu_cycles_slice) > cpu_overdue_point();
}

uint32_t cpu_capped(int64_t n) {
    // A charge of 2^32 becomes INT32_MAX instead of wrapping to 0.
    return static_cast<uint32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

long distance(const void *a, const void *b) {
    return static_cast<long>(static_cast<const char *>(b) - static_cast<const char *>(a));
}
