/*
 * Ties the asynchronous work of a page to the page's life. Guards check the closed flag and the
 * generation on the object itself, while a shared atomic lets other threads ask the same without
 * touching the object. Closing fails both kinds of check and answers an open dialog with no.
 * Dialogs are shown one at a time, each awaited by the confirm() that created it.
 */
#include "ui/page_state.h"

#include "core/app_logger.h"
#include "ui/error_text.h"
#include "ui/snackbar.h"

#include <QCoroSignal>

#include <limits>

namespace lumivo {

namespace {
const QString kChannel = QStringLiteral("Ui");
}

PageState::PageState(QObject* parent)
    : QObject(parent) {}

PageState::~PageState() {
    if (m_dialog)
        m_dialog->answer(false);
}

bool PageState::Guard::alive() const {
    if (!m_state || m_state->closed())
        return false;
    // A guard taken at generation 3 fails as soon as nextGeneration() makes it 4.
    return !m_checkGeneration || m_state->generation() == m_generation;
}

void PageState::close() {
    if (m_closed)
        return;
    m_closed = true;
    // No captured generation equals this value, so each supersededCheck() reports true from here
    // on.
    m_latest->store(std::numeric_limits<quint64>::max());
    if (m_dialog)
        m_dialog->answer(false);
    onClosed();
    Q_EMIT closedChanged();
}

PageState::Guard PageState::guard() {
    Guard g;
    g.m_state = this;
    return g;
}

PageState::Guard PageState::generationGuard() {
    Guard g = guard();
    g.m_generation = m_generation;
    g.m_checkGeneration = true;
    return g;
}

quint64 PageState::nextGeneration() {
    ++m_generation;
    // Storing after close() would overwrite the closing value and make a closed page look current
    // again.
    if (!m_closed)
        m_latest->store(m_generation);
    return m_generation;
}

std::function<bool()> PageState::supersededCheck() const {
    // Captures the shared counter instead of the object, so it can still be called after the
    // object is gone.
    return [latest = m_latest, generation = m_generation] { return latest->load() != generation; };
}

void PageState::launch(QCoro::Task<> task, const QString& what) {
    QCoro::connect(runGuarded(std::move(task), QPointer<PageState>(this), what), this, [] {});
}

// Static, with a QPointer, because the object may be destroyed while the task is suspended.
QCoro::Task<> PageState::runGuarded(QCoro::Task<> task, QPointer<PageState> self, QString what) {
    std::exception_ptr failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    const QString text = errorText(failure);
    AppLogger::error(what, LogError(text), kChannel);
    if (self && !self->closed())
        Snackbar::instance().show(text);
}

QCoro::Task<bool> PageState::confirm(QString title, QString message, QString yesLabel,
                                     QString noLabel, bool destructive) {
    Question question;
    question.title = std::move(title);
    question.message = std::move(message);
    question.yesLabel = std::move(yesLabel);
    question.noLabel = std::move(noLabel);
    question.destructive = destructive;
    return confirm(std::move(question));
}

QCoro::Task<bool> PageState::confirm(Question question) {
    auto self = guard();
    // A loop, because several callers may wait for the same dialog: the first to resume shows its
    // own, and the others wait again. The guard is tested first, before m_dialog is read.
    while (self && m_dialog) {
        QPointer<PendingDialog> earlier = m_dialog;
        co_await qCoro(earlier.data(), &PendingDialog::finished);
    }
    if (!self)
        co_return false;
    auto* dialog = new PendingDialog(std::move(question), this);
    m_dialog = dialog;
    Q_EMIT dialogChanged();
    QPointer<PendingDialog> pending = dialog;
    const bool yes = co_await qCoro(dialog, &PendingDialog::finished);
    if (pending)
        pending->deleteLater();
    // The object may have been destroyed during the wait, so its members are touched only after
    // this check.
    if (!self.state()) {
        co_return false;
    }
    if (m_dialog == dialog) {
        m_dialog = nullptr;
        Q_EMIT dialogChanged();
    }
    co_return yes;
}

PendingDialog::PendingDialog(PageState::Question question, QObject* parent)
    : QObject(parent)
    , m_question(std::move(question)) {}

void PendingDialog::answer(bool yes) {
    // close() and the destructor may answer a dialog that already has an answer.
    if (m_answered)
        return;
    m_answered = true;
    Q_EMIT finished(yes);
}

} // namespace lumivo
