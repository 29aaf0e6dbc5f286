/*
 * Wraps startImport as an ImportRunner.
 */
#include "data/catalog_service.h"

#include "data/import/import_worker.h"

namespace lumivo {

ImportRunner defaultImportRunner() {
    // Captures nothing, so it can outlive this call.
    return [](const ImportJob& job) { return startImport(job); };
}

} // namespace lumivo
