#pragma once

#include "core/background.h"
#include "screens/classic/classic_services.h"
#include "utils/preferences_service.h"

#include <QThreadPool>

#include <functional>

#include <QCoroTask>

namespace lumivo {

// The classic screens' reads and writes of the user preferences (favourite channels,
// hidden channels): off the UI thread, one at a time and in the order they were asked,
// so a reorder saved just before a removal is written before it, and two changes of
// one list never read the same old value. The store is the one the classic services
// name (a test's own, or the user's).
class ClassicPreferences {
public:
    template <typename T> static QCoro::Task<T> run(std::function<T(PreferencesService&)> work) {
        const ClassicServices services = ClassicServices::current().completed();
        std::function<T()> job = [work = std::move(work), store = services.preferences,
                                  clock = services.clock]() -> T {
            PreferencesService preferences(store, *clock);
            return work(preferences);
        };
        std::function<void(std::function<void()>)> dispatch = [](std::function<void()> task) {
            pool().start(std::move(task));
        };
        if constexpr (std::is_void_v<T>) {
            co_await runElsewhere<void>(std::move(dispatch), std::move(job));
        } else {
            T result = co_await runElsewhere<T>(std::move(dispatch), std::move(job));
            co_return result;
        }
    }

private:
    // One thread: its queue keeps the order of the calls.
    static QThreadPool& pool();
};

} // namespace lumivo
