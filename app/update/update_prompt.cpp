/*
 * Leads an update from the check to the start of the installer, speaking to the user through an
 * UpdatePromptView. Startup and manual checks share check(), where only a manual one reports
 * failures or that nothing is new; an accepted offer goes on to downloadAndInstall(). The view can
 * vanish during a co_await, so it travels as a QPointer and is tested again before its next use.
 */
#include "update/update_prompt.h"

#include "core/app_logger.h"
#include "core/app_version.h"
#include "core/async_wait.h"
#include "core/clock.h"
#include "update/update_installer.h"

#include <QCoreApplication>

namespace lumivo {

namespace {

const QString kChannel = QStringLiteral("Update");
// Never cleared in a normal run: one automatic check per process, however often checkOnStartup()
// is called.
bool g_startupCheckBegun = false;

bool mounted(const QPointer<UpdatePromptView>& view) {
    return view && view->isMounted();
}


} // namespace

UpdatePrompt::Environment& UpdatePrompt::environment() {
    static Environment env{
        [] { return QCoreApplication::applicationVersion(); },
        [](qint64 build) { return std::make_unique<UpdateService>(build); },
        nullptr,
    };
    return env;
}

#ifdef LUMIVO_TEST_HOOKS
void UpdatePrompt::resetForTests() {
    g_startupCheckBegun = false;
}
#endif

QString UpdatePrompt::offerTitle(const UpdateInfo& info) {
    return QStringLiteral("Lumivo %1 disponible").arg(info.version);
}

QString UpdatePrompt::offerContent(const QString& runningVersion, const UpdateInfo& info) {
    // The parts are joined with a newline and the later ones start with another, which leaves an
    // empty line between them.
    QStringList parts{QStringLiteral("Tienes la versión %1.").arg(runningVersion)};
    if (!info.notes.isEmpty())
        parts << u'\n' + info.notes;
    // The size is in bytes: 52428800 / 1048576 gives "50.0 MB".
    parts << QStringLiteral("\nTamaño: %1 MB.")
                 .arg(QString::number(double(info.asset.size) / 1048576.0, 'f', 1));
    return parts.join(u'\n');
}

QString UpdatePrompt::progressTitle(const UpdateInfo& info) {
    return QStringLiteral("Descargando Lumivo %1").arg(info.version);
}

// Rounds to whole percent: 0.256 becomes "26 %".
QString UpdatePrompt::progressText(double fraction) {
    return QStringLiteral("%1 %").arg(QString::number(fraction * 100.0, 'f', 0));
}

void UpdatePrompt::checkOnStartup(UpdatePromptView* view) {
    if (g_startupCheckBegun || qEnvironmentVariableIsSet(kTestRunVariable))
        return;
    g_startupCheckBegun = true;
    QPointer<UpdatePromptView> guard(view);
    // Nobody awaits this task, so exceptions must be caught and logged inside it. The guard is
    // passed as a parameter because the lambda object is gone once the coroutine has suspended.
    [](QPointer<UpdatePromptView> guard) -> QCoro::Task<> {
        try {
            TimerSource& timers =
                environment().timers ? *environment().timers : TimerSource::system();
            co_await waitFor(timers, kStartupDelay);
            // A view closed during the delay ends the startup check for good, as the flag is
            // already set.
            if (!mounted(guard))
                co_return;
            QPointer<UpdatePromptView> target = guard;
            co_await check(std::move(target), false);
        } catch (const std::exception& e) {
            AppLogger::error(QStringLiteral("Comprobación de actualizaciones"), e, kChannel);
        } catch (...) {
            AppLogger::error(QStringLiteral("Comprobación de actualizaciones"),
                             QStringLiteral("error desconocido"), kChannel);
        }
    }(guard);
}

QCoro::Task<> UpdatePrompt::checkNow(UpdatePromptView* view) {
    return check(QPointer<UpdatePromptView>(view), true);
}

QCoro::Task<> UpdatePrompt::check(QPointer<UpdatePromptView> view, bool manual) {
    // The references point into the coroutine frame, so they stay valid across each co_await
    // below.
    const auto say = [&](const QString& text) {
        if (manual && mounted(view))
            view->showMessage(text);
    };
    if (!UpdateInstaller::isSupported()) {
        say(QStringLiteral("Las actualizaciones automáticas solo funcionan con Lumivo instalado."));
        co_return;
    }
    const AppVersion running = AppVersion::parse(environment().version());
    const QString version = running.version;
    const qint64 build = running.build;
    std::unique_ptr<UpdateService> service = environment().makeService(build);
    std::optional<UpdateInfo> info;
    try {
        // Only UpdateException is dealt with here. Others leave through the task to whoever awaits
        // it: the startup coroutine logs them, and UpdateDialogsState::checkNow() also shows them.
        info = co_await service->check();
    } catch (const UpdateException& e) {
        AppLogger::warn(QStringLiteral("Comprobación de actualizaciones: ") + e.code(), {},
                        kChannel);
        say(e.message());
        co_return;
    }
    if (!info) {
        say(QStringLiteral("Tienes la última versión (%1).").arg(version));
        co_return;
    }
    if (!mounted(view))
        co_return;
    const QString title = offerTitle(*info);
    const QString content = offerContent(version, *info);
    const bool yes = co_await view->askToUpdate(title, content);
    if (yes && mounted(view)) {
        QPointer<UpdatePromptView> target = view;
        // The service is lent by reference; it stays alive because this frame owns it and waits
        // for the download to end.
        co_await downloadAndInstall(std::move(target), *service, *info);
    }
}

// The caller must have just checked that the view is mounted, since it is used here untested up to
// the first co_await. The info is taken by value, so the frame has its own copy.
QCoro::Task<> UpdatePrompt::downloadAndInstall(QPointer<UpdatePromptView> view,
                                               UpdateService& service, UpdateInfo info) {
    QPointer<UpdatePromptView> progressOwner = view;
    view->showProgress(progressTitle(info));
    view->setProgress(0.0, progressText(0.0));
    QString message;
    try {
        UpdateService::Progress onProgress = [progressOwner](qint64 received, qint64 total) {
            // An unknown total of 0 gives 0.0 instead of a division by zero; 30 of 120 bytes give
            // 0.25, shown as "25 %".
            const double fraction = total == 0 ? 0.0 : double(received) / double(total);
            if (progressOwner)
                progressOwner->setProgress(fraction, progressText(fraction));
        };
        const QString file = co_await service.download(info, std::move(onProgress));
        const QString result = UpdateInstaller::install(file);
        if (result == u"started")
            message.clear();
        else if (result == u"needs_permission")
            message = QStringLiteral(
                "Permite «Instalar aplicaciones desconocidas» para Lumivo en la pantalla que se ha "
                "abierto y vuelve a pulsar Actualizar (Ajustes → Buscar actualizaciones).");
        else
            message = QStringLiteral("No se ha podido abrir el instalador (%1).").arg(result);
    } catch (const UpdateException& e) {
        message = e.message();
    } catch (const std::exception& e) {
        AppLogger::error(QStringLiteral("Fallo al instalar la actualización"), e, kChannel);
        message = QStringLiteral("No se ha podido instalar la actualización.");
    }
    // Asks only whether the view still exists, not whether it is mounted, so the progress state is
    // closed on a closed page too.
    if (progressOwner)
        progressOwner->closeProgress();
    // The message is empty after "started": the app is already ending and has nothing to report.
    if (mounted(view) && !message.isEmpty()) {
        const QString title = QStringLiteral("Actualización");
        co_await view->showResult(title, message);
    }
}

} // namespace lumivo
