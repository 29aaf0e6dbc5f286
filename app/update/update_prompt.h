#pragma once

#include "update/update_service.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace lumivo {

class TimerSource;

// What the prompt needs of the screen that hosts it: short messages and three dialogs.
// The screen is "mounted" while the object lives and says so.
class UpdatePromptView : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    [[nodiscard]] virtual bool isMounted() const { return true; }
    virtual void showMessage(const QString& text) = 0;
    // The offer; true when the user chose "Actualizar".
    virtual QCoro::Task<bool> askToUpdate(const QString& title, const QString& content) = 0;
    // The progress dialog, which the user cannot close; a fraction of 0 shows no value.
    virtual void showProgress(const QString& title) = 0;
    virtual void setProgress(double fraction, const QString& text) = 0;
    virtual void closeProgress() = 0;
    virtual QCoro::Task<> showResult(const QString& title, const QString& message) = 0;
};

// The user's side of the self-update: the silent check after start-up and the manual
// check of the settings page.
class UpdatePrompt {
public:
    // The name of the variable that marks an automated test run.
    static constexpr const char* kTestRunVariable = "LUMIVO_TEST_RUN";
    static constexpr std::chrono::milliseconds kStartupDelay{6000};

    static void checkOnStartup(UpdatePromptView* view);
    static QCoro::Task<> checkNow(UpdatePromptView* view);

    // Texts of the dialogs.
    [[nodiscard]] static QString offerTitle(const UpdateInfo& info);
    [[nodiscard]] static QString offerContent(const QString& runningVersion,
                                              const UpdateInfo& info);
    [[nodiscard]] static QString progressTitle(const UpdateInfo& info);
    [[nodiscard]] static QString progressText(double fraction);

    struct Environment {
        std::function<QString()> version; // e.g. "1.0.8+38"
        std::function<std::unique_ptr<UpdateService>(qint64 build)> makeService;
        TimerSource* timers = nullptr;
    };
    static Environment& environment();
#ifdef LUMIVO_TEST_HOOKS
    static void resetForTests();
#endif

private:
    static QCoro::Task<> check(QPointer<UpdatePromptView> view, bool manual);
    static QCoro::Task<> downloadAndInstall(QPointer<UpdatePromptView> view, UpdateService& service,
                                            UpdateInfo info);
};

} // namespace lumivo
