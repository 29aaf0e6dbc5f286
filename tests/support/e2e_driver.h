#pragma once

#include "utils/preferences_store.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace lumivo::test {

class SeededCatalog;

// Drives the real Lumivo program from the outside, as a user at the keyboard would: it
// starts build/<dir>/bin/Lumivo on the test's X display in a home folder of its own
// (its catalog, preferences and caches live there; a test seeds them before the start),
// presses real keys through the X server's XTEST extension (xdotool), and reads what
// the program shows from its UI trace on standard output (test builds only):
//
//   ui: window <id>           the window, once shown
//   page: <Type>              the page on top of the navigation stack
//   page-frame: <Type>        the first frame drawn with that page
//   focus: <objectName>       the focused element (or its nearest named ancestor)
//   snack: <text>             a snack message
//   shell: <destination>      the shell's current destination
//   controls: shown|hidden    the player page's controls appear or go (they start
//                             shown)
//   player: <phase> <title>   each phase of the session that plays ("playing Canal 1"),
//                             and "stopped" once the session goes
//
// The program talks to the secure store of the test session under its own name; what
// it leaves there (session, registration, device id, the lists' secrets) is removed
// again when the driver goes.
class E2eDriver {
public:
    struct Options {
        // The account server the program uses (empty: the build's, normally none).
        QString accountServer;
        QHash<QString, QString> environment;
        QStringList arguments;
    };

    E2eDriver();
    ~E2eDriver();
    E2eDriver(const E2eDriver&) = delete;
    E2eDriver& operator=(const E2eDriver&) = delete;

    // Why end-to-end runs cannot happen here (no display, no xdotool, no program), or
    // empty.
    [[nodiscard]] static QString unavailableReason();
    [[nodiscard]] static QString programPath();

    [[nodiscard]] QString home() const { return m_home.path(); }
    // The program's support folder (the catalog's folder) and its catalog file.
    [[nodiscard]] QString supportFolder() const;
    [[nodiscard]] QString catalogPath() const;
    // The program's preferences (an INI file under the private home).
    [[nodiscard]] PreferencesStore preferences() const;
    // Leaves an account session where an older version kept it (the preferences); the
    // program moves it into the secure store when it starts.
    void seedSession(const QVariantMap& session);
    // Puts a copy of a seeded catalog (see catalog_scenario.h) where the program keeps
    // its own; false when it cannot be copied.
    bool installCatalog(SeededCatalog& catalog);
    // How many items the program's list named `name` holds, read from the outside while
    // it runs; -1 while there is no such list (or no catalog yet).
    [[nodiscard]] qint64 itemsOfList(const QString& name) const;

    bool start(const Options& options = {});
    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] qint64 processId() const;

    // Waits until the trace holds a line; false (with the trace printed) on time-out or
    // when the program ended first.
    bool waitForLine(const QByteArray& line, int timeoutMs = 60000);
    bool waitForPage(const QString& type, int timeoutMs = 60000);
    bool waitForFocus(const QString& objectName, int timeoutMs = 20000);
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 60000);

    // The latest of each, from the trace read so far.
    [[nodiscard]] QString currentPage();
    [[nodiscard]] QString focused();
    [[nodiscard]] QString destination();
    // "<phase> <title>" of the player's latest phase line; empty before the first.
    [[nodiscard]] QString player();
    [[nodiscard]] QStringList snacks();
    [[nodiscard]] QList<QByteArray> trace();

    // Presses and releases a key by its X name ("Down", "Return", "Escape", "a").
    bool press(const QString& key);
    // Types a text into the focused field, key by key.
    bool type(const QString& text);
    // Presses `key` until `reached` holds, each press once the last one has moved the
    // focus or a moment has passed, as a user walks to a control or presses Back until
    // a page goes; at most `presses` presses. False (with the trace printed) when it
    // never held.
    bool pressUntil(const QString& key, const std::function<bool()>& reached, int presses = 12);
    bool pressUntilFocus(const QString& key, const QString& objectName, int presses = 12);

    // Waits for the program to end; its exit code, or -1 when it did not end in time
    // (it is then killed) or crashed.
    int waitForExit(int timeoutMs = 60000);
    [[nodiscard]] QByteArray errors();

private:
    // Gives the window the keyboard and runs xdotool with `arguments`.
    bool keyboard(const QStringList& arguments);
    void readTrace();
    [[nodiscard]] QString latest(const QByteArray& prefix);
    void removeSecrets();

    QTemporaryDir m_home;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_pending;
    QList<QByteArray> m_lines;
    // Trace and log lines as they came, with ms since the start, printed on a failure.
    QList<std::pair<qint64, QByteArray>> m_timeline;
    QByteArray m_pendingErrors;
    QElapsedTimer m_clock;
    QByteArray m_errors;
    QString m_window;
};

} // namespace lumivo::test
