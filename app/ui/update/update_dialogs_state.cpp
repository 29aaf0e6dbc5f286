/*
 * Keeps the state of the update dialogs and turns button presses into coroutine results. A
 * question joins a list whose first entry is the one shown, while its coroutine suspends on a
 * DialogAnswer; answering removes the entry and emits given(), which lets the coroutine go on. A
 * closing page and the destructor both use dismissAll(), so that waiting coroutines get an answer
 * and can finish.
 */
#include "ui/update/update_dialogs_state.h"

#include "core/app_logger.h"
#include "ui/error_text.h"
#include "ui/snackbar.h"

#include <QCoroSignal>

namespace lumivo {

// Carries one dialog's answer to the coroutine that waits for it (which owns it).
class DialogAnswer : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void given(bool yes);
};

namespace {
QString channel() {
    return QStringLiteral("Update");
}
QString checkFailed() {
    return QStringLiteral("Comprobación de actualizaciones");
}
} // namespace

UpdateDialogsState::UpdateDialogsState(QObject* parent)
    : UpdatePromptView(parent) {}

UpdateDialogsState::~UpdateDialogsState() {
    // Set before dismissing: isMounted() is then false, so nothing that runs on from an answer can
    // add a question to the lists being emptied.
    m_ending = true;
    dismissAll();
}

void UpdateDialogsState::setPage(PageState* page) {
    if (page == m_page)
        return;
    // The page left behind must not dismiss dialogs that now belong to another one.
    disconnect(m_pageClosed);
    m_page = page;
    if (page)
        m_pageClosed = connect(page, &PageState::closedChanged, this, [this] {
            if (m_page && m_page->closed())
                dismissAll();
        });
    Q_EMIT pageChanged();
}

bool UpdateDialogsState::isMounted() const {
    return !m_ending && !(m_page && m_page->closed());
}

void UpdateDialogsState::showMessage(const QString& text) {
    if (isMounted())
        Snackbar::instance().show(text);
}

QString UpdateDialogsState::offerTitle() const {
    return m_offers.isEmpty() ? QString() : m_offers.first().title;
}

QString UpdateDialogsState::offerContent() const {
    return m_offers.isEmpty() ? QString() : m_offers.first().text;
}

QString UpdateDialogsState::resultTitle() const {
    return m_results.isEmpty() ? QString() : m_results.first().title;
}

QString UpdateDialogsState::resultMessage() const {
    return m_results.isEmpty() ? QString() : m_results.first().text;
}

UpdateDialogsState::Question UpdateDialogsState::question(const QString& title, const QString& text,
                                                          QObject* answer) {
    return Question{title, text, answer};
}

void UpdateDialogsState::answerFirst(QList<Question>& questions, bool yes) {
    // Removed before the signal goes out, so whoever reacts already sees the next question as
    // first. The QPointer is null if the waiting coroutine was destroyed; its question is then
    // dropped unanswered.
    const Question first = questions.takeFirst();
    if (auto* answer = qobject_cast<DialogAnswer*>(first.answer.data()))
        Q_EMIT answer->given(yes);
}

// Both texts are copied into the question before the first suspension, so the caller's strings
// need not outlive the call.
QCoro::Task<bool> UpdateDialogsState::askToUpdate(const QString& title, const QString& content) {
    if (!isMounted())
        co_return false;
    QPointer<UpdateDialogsState> self(this);
    auto answer = std::make_unique<DialogAnswer>();
    m_offers.append(question(title, content, answer.get()));
    // Only a first entry changes what is shown. A second offer is appended silently and appears
    // when answerOffer() removes the one before it and emits offerChanged.
    if (m_offers.size() == 1)
        Q_EMIT offerChanged();
    const bool yes = co_await qCoro(answer.get(), &DialogAnswer::given);
    // This object may be gone by now, so self is tested before use; a "yes" for a page that has
    // since closed counts as "no".
    co_return yes&& self && self->isMounted();
}

void UpdateDialogsState::answerOffer(bool yes) {
    if (m_offers.isEmpty())
        return;
    answerFirst(m_offers, yes);
    Q_EMIT offerChanged();
}

void UpdateDialogsState::showProgress(const QString& title) {
    m_progressTitle = title;
    m_progress = 0;
    m_progressText.clear();
    // Without a mounted view the texts are still reset, but the dialog stays hidden.
    m_progressOpen = isMounted();
    Q_EMIT progressChanged();
}

void UpdateDialogsState::setProgress(double fraction, const QString& text) {
    m_progress = qBound(0.0, fraction, 1.0);
    m_progressText = text;
    Q_EMIT progressChanged();
}

void UpdateDialogsState::closeProgress() {
    if (!m_progressOpen)
        return;
    m_progressOpen = false;
    Q_EMIT progressChanged();
}

QCoro::Task<> UpdateDialogsState::showResult(const QString& title, const QString& message) {
    if (!isMounted())
        co_return;
    auto answer = std::make_unique<DialogAnswer>();
    m_results.append(question(title, message, answer.get()));
    if (m_results.size() == 1)
        Q_EMIT resultChanged();
    // Only the arrival of the answer matters, not its value. No member is touched after this
    // point, so no guard on this object is needed.
    co_await qCoro(answer.get(), &DialogAnswer::given);
}

void UpdateDialogsState::closeResult() {
    if (m_results.isEmpty())
        return;
    answerFirst(m_results, false);
    Q_EMIT resultChanged();
}

void UpdateDialogsState::checkNow() {
    // The prompt handles the update service's own failures; anything else ends here.
    QCoro::connect(
        [](QPointer<UpdateDialogsState> self) -> QCoro::Task<> {
            // The guard is a parameter because the coroutine frame keeps parameters, whereas
            // captures would go with the temporary lambda.
            try {
                co_await UpdatePrompt::checkNow(self.data());
            } catch (...) {
                const QString text = errorText(std::current_exception());
                AppLogger::error(checkFailed(), LogError(text), channel());
                if (self)
                    self->showMessage(text);
            }
        }(this),
        this, [] {});
}

void UpdateDialogsState::dismissAll() {
    while (!m_offers.isEmpty())
        answerOffer(false);
    closeProgress();
    while (!m_results.isEmpty())
        closeResult();
}

} // namespace lumivo

#include "update_dialogs_state.moc"
