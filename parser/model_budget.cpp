/*
 * Multiplies the physical page count by the page size, then takes the soft address-space limit if
 * lower.
 */
#include "parser/model_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

uint64_t process_memory_limit() {
  // The ceiling stands when neither value can be read.
  uint64_t limit = kCountCeiling;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && page_size > 0) {
    limit = multiply_bytes(static_cast<uint64_t>(pages), static_cast<uint64_t>(page_size));
  }
  rlimit address_space{};
  if (getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY) {
    limit = std::min<uint64_t>(limit, address_space.rlim_cur);
  }
  return limit;
}
