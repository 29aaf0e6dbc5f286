#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

namespace lumivo {

class PendingDialog;

// The base of every page's state object. A page's QML calls close() when the page leaves
// (popped, replaced, or destroyed); from then on nothing that page started may show or
// push anything. Work that awaits takes a guard first and checks it after every
// co_await: the guard fails once the object is gone, closed, or (for a generation guard)
// once a newer load has started.
class PageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool closed READ closed NOTIFY closedChanged)
    Q_PROPERTY(PendingDialog* dialog READ dialog NOTIFY dialogChanged)

public:
    explicit PageState(QObject* parent = nullptr);
    ~PageState() override;

    class Guard {
    public:
        Guard() = default;
        [[nodiscard]] bool alive() const;
        explicit operator bool() const { return alive(); }
        // The state object, or null once the guard has failed.
        [[nodiscard]] PageState* state() const { return alive() ? m_state.data() : nullptr; }

    private:
        friend class PageState;
        QPointer<PageState> m_state;
        quint64 m_generation = 0;
        bool m_checkGeneration = false;
    };

    [[nodiscard]] bool closed() const { return m_closed; }
    // Idempotent. Answers every open dialog "no" and calls onClosed().
    Q_INVOKABLE void close();

    // Alive while the object exists and the page is open.
    [[nodiscard]] Guard guard();
    // Alive as guard(), and while no newer generation has started.
    [[nodiscard]] Guard generationGuard();
    [[nodiscard]] quint64 generation() const { return m_generation; }
    // Starts a new generation: every earlier generation guard fails from now on.
    quint64 nextGeneration();
    // Answers, from any thread, whether a newer generation has started or the page has
    // closed since this call: work posted elsewhere (a catalog query queued behind
    // others) asks it before it starts and is skipped once superseded.
    [[nodiscard]] std::function<bool()> supersededCheck() const;

    // Runs `task` detached. A failure it throws is logged (redacted) under `what` and,
    // while the page is open, shown as a snack message with its user text; nothing
    // escapes.
    void launch(QCoro::Task<> task, const QString& what);

    // A yes/no question shown by the page's dialog host; answers false when the page
    // closes first. Only one dialog at a time: a second one waits for the first.
    QCoro::Task<bool> confirm(QString title, QString message, QString yesLabel, QString noLabel,
                              bool destructive = false);

    // A question with more to show than a title and a message.
    struct Question {
        QString title;
        // What it is about (a list's name), larger, above the rest; empty: none.
        QString subject;
        // One line under the subject; empty: none.
        QString summary;
        QString message;
        QString yesLabel;
        QString noLabel;
        // Yes destroys data: the no button has the first focus and yes shows in red.
        bool destructive = false;
        // A click beside the dialog answers no; false where only a deliberate answer may
        // count (the buttons, or Back for no).
        bool outsideClickAnswers = true;
    };
    QCoro::Task<bool> confirm(Question question);

    [[nodiscard]] PendingDialog* dialog() const { return m_dialog; }

Q_SIGNALS:
    void closedChanged();
    void dialogChanged();

protected:
    // Stop timers and drop references here; called once, from close().
    virtual void onClosed() {}

private:
    static QCoro::Task<> runGuarded(QCoro::Task<> task, QPointer<PageState> self, QString what);

    bool m_closed = false;
    quint64 m_generation = 0;
    // The generation as other threads may read it; the highest value once closed.
    std::shared_ptr<std::atomic<quint64>> m_latest = std::make_shared<std::atomic<quint64>>(0);
    QPointer<PendingDialog> m_dialog;
};

// A question shown by a page's dialog host (LDialog). The host binds to its texts and
// calls answer(); it never outlives the answer.
class PendingDialog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Asked through PageState::confirm")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subject READ subject CONSTANT)
    Q_PROPERTY(QString summary READ summary CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString yesLabel READ yesLabel CONSTANT)
    Q_PROPERTY(QString noLabel READ noLabel CONSTANT)
    // When true the "no" button takes the first focus: yes destroys data.
    Q_PROPERTY(bool destructive READ destructive CONSTANT)
    // When false a click beside the dialog does not answer it.
    Q_PROPERTY(bool outsideClickAnswers READ outsideClickAnswers CONSTANT)

public:
    PendingDialog(PageState::Question question, QObject* parent);

    [[nodiscard]] QString title() const { return m_question.title; }
    [[nodiscard]] QString subject() const { return m_question.subject; }
    [[nodiscard]] QString summary() const { return m_question.summary; }
    [[nodiscard]] QString message() const { return m_question.message; }
    [[nodiscard]] QString yesLabel() const { return m_question.yesLabel; }
    [[nodiscard]] QString noLabel() const { return m_question.noLabel; }
    [[nodiscard]] bool destructive() const { return m_question.destructive; }
    [[nodiscard]] bool outsideClickAnswers() const { return m_question.outsideClickAnswers; }
    [[nodiscard]] bool answered() const { return m_answered; }

    // The first answer counts.
    Q_INVOKABLE void answer(bool yes);

Q_SIGNALS:
    void finished(bool yes);

private:
    PageState::Question m_question;
    bool m_answered = false;
};

} // namespace lumivo
