#include "fake_import_runner.h"

#include <QMetaObject>

#include <stdexcept>

namespace lumivo::test {

void FakeImportHandle::cancel() {
    ++cancels;
    if (onCancel)
        onCancel(*this);
}

ImportRunner FakeImportRunner::runner() {
    return [this](const ImportJob& job) -> std::shared_ptr<ImportHandle> {
        if (throwNext) {
            throwNext = false;
            throw std::runtime_error("no worker for http://ana:s3cr3t@host/list.m3u");
        }
        auto handle = std::make_shared<FakeImportHandle>();
        jobs.append(job);
        handles.append(handle);
        if (onStart)
            onStart(job);
        if (answer) {
            if (std::optional<ImportOutcome> outcome = answer(job)) {
                std::weak_ptr<FakeImportHandle> weak = handle;
                QMetaObject::invokeMethod(
                    handle.get(),
                    [weak, outcome = *outcome] {
                        if (auto h = weak.lock())
                            h->finish(outcome);
                    },
                    Qt::QueuedConnection);
            }
        }
        return handle;
    };
}

int FakeImportRunner::running() const {
    int count = 0;
    for (const auto& handle : handles)
        count += handle->isFinished() ? 0 : 1;
    return count;
}

} // namespace lumivo::test
