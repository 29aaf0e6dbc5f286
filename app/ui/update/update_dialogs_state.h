#pragma once

#include "ui/page_state.h"
#include "update/update_prompt.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

namespace lumivo {

// The update prompt's dialogs on a page: the offer, the progress of the download and
// the result, as properties that UpdateDialogs.qml shows, and the answers it gives
// back. It counts as mounted while its page is open (or, without a page, while it
// lives); when the page closes, an open offer answers "no" and an open result counts
// as closed. Each dialog shows one question at a time: a second offer or result waits
// behind the one showing.
class UpdateDialogsState : public UpdatePromptView {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PageState* page READ page WRITE setPage NOTIFY pageChanged)

    Q_PROPERTY(bool offerVisible READ offerVisible NOTIFY offerChanged)
    Q_PROPERTY(QString offerTitle READ offerTitle NOTIFY offerChanged)
    Q_PROPERTY(QString offerContent READ offerContent NOTIFY offerChanged)

    Q_PROPERTY(bool progressVisible READ progressVisible NOTIFY progressChanged)
    Q_PROPERTY(QString progressTitle READ progressTitle NOTIFY progressChanged)
    // 0..1; exactly 0 shows a bar that moves without a value.
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)

    Q_PROPERTY(bool resultVisible READ resultVisible NOTIFY resultChanged)
    Q_PROPERTY(QString resultTitle READ resultTitle NOTIFY resultChanged)
    Q_PROPERTY(QString resultMessage READ resultMessage NOTIFY resultChanged)

public:
    explicit UpdateDialogsState(QObject* parent = nullptr);
    ~UpdateDialogsState() override;

    [[nodiscard]] PageState* page() const { return m_page; }
    void setPage(PageState* page);

    [[nodiscard]] bool offerVisible() const { return !m_offers.isEmpty(); }
    [[nodiscard]] QString offerTitle() const;
    [[nodiscard]] QString offerContent() const;
    [[nodiscard]] bool progressVisible() const { return m_progressOpen; }
    [[nodiscard]] const QString& progressTitle() const { return m_progressTitle; }
    [[nodiscard]] double progress() const { return m_progress; }
    [[nodiscard]] const QString& progressText() const { return m_progressText; }
    [[nodiscard]] bool resultVisible() const { return !m_results.isEmpty(); }
    [[nodiscard]] QString resultTitle() const;
    [[nodiscard]] QString resultMessage() const;

    // The answer to the offer showing: "Actualizar" (true) or anything else (false).
    Q_INVOKABLE void answerOffer(bool yes);
    Q_INVOKABLE void closeResult();
    // The manual check (the settings page's "Buscar actualizaciones").
    Q_INVOKABLE void checkNow();

    // UpdatePromptView
    [[nodiscard]] bool isMounted() const override;
    void showMessage(const QString& text) override;
    QCoro::Task<bool> askToUpdate(const QString& title, const QString& content) override;
    void showProgress(const QString& title) override;
    void setProgress(double fraction, const QString& text) override;
    void closeProgress() override;
    QCoro::Task<> showResult(const QString& title, const QString& message) override;

Q_SIGNALS:
    void pageChanged();
    void offerChanged();
    void progressChanged();
    void resultChanged();

private:
    // One dialog waiting for its answer. The answer object belongs to the coroutine
    // that waits, so the answer reaches it even after this object is gone.
    struct Question {
        QString title;
        QString text;
        QPointer<QObject> answer;
    };
    [[nodiscard]] static Question question(const QString& title, const QString& text,
                                           QObject* answer);
    // Answers the question showing and shows the next one.
    static void answerFirst(QList<Question>& questions, bool yes);
    // The page closed or this object goes: nobody is left to answer.
    void dismissAll();

    QPointer<PageState> m_page;
    QMetaObject::Connection m_pageClosed;
    QList<Question> m_offers;
    bool m_progressOpen = false;
    QString m_progressTitle, m_progressText;
    double m_progress = 0;
    QList<Question> m_results;
    bool m_ending = false;
};

} // namespace lumivo
