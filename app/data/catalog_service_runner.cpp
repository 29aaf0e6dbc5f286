#include "data/catalog_service.h"

namespace lumivo {

ImportRunner defaultImportRunner() {
    // Until the background worker is part of the program, every job ends at once as if
    // its worker had stopped.
    return [](const ImportJob&) {
        auto handle = std::make_shared<ImportHandle>();
        handle->finish(ImportOutcome::crash());
        return handle;
    };
}

} // namespace lumivo
