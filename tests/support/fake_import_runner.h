#pragma once

#include "data/import/import_job.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace lumivo::test {

// A job handle the test finishes when it wants; it counts its cancels.
class FakeImportHandle : public ImportHandle {
    Q_OBJECT
public:
    void cancel() override;

    int cancels = 0;
    // Called on every cancel (for instance to finish the job as a worker would).
    std::function<void(FakeImportHandle&)> onCancel;
};

// An import runner that records every job it is given and hands out fake handles. Jobs
// stay running until the test finishes them, unless `answer` gives an outcome for the job
// (it is then delivered through the event loop, as a worker's would be).
class FakeImportRunner {
public:
    [[nodiscard]] ImportRunner runner();

    // Outcome for a new job, or none to leave it running.
    std::function<std::optional<ImportOutcome>(const ImportJob&)> answer;
    // Called when a job starts, before it is answered.
    std::function<void(const ImportJob&)> onStart;
    // Makes the runner throw for the next job instead of starting it.
    bool throwNext = false;

    QList<ImportJob> jobs;
    QList<std::shared_ptr<FakeImportHandle>> handles;

    [[nodiscard]] int running() const;
    [[nodiscard]] std::shared_ptr<FakeImportHandle> last() const {
        return handles.isEmpty() ? nullptr : handles.last();
    }
};

} // namespace lumivo::test
