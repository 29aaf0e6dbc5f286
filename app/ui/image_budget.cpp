/*
 * Holds one process-wide byte budget, atomic so threads can read and set it concurrently.
 */
#include "ui/image_budget.h"

#include <atomic>

namespace lumivo {

namespace {
std::atomic<qint64> g_budget{kImageBudgetDefault};
}

qint64 imageBudgetBytes() {
    return g_budget.load();
}

void setImageBudgetBytes(qint64 bytes) {
    g_budget.store(bytes);
}

} // namespace lumivo
