#pragma once

#include "screens/classic/classic_services.h"
#include "ui/page_state.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

namespace lumivo {

// The page on which the account's active Xtream server is picked: the servers without
// duplicates, the active one first, each with its measured latency. It answers the
// chosen server (`finished`), or nothing when the user goes back; it stores nothing.
class ServerSwitcherState : public PageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList servers READ servers WRITE setServers NOTIFY rowsChanged)
    Q_PROPERTY(QString activeServer READ activeServer WRITE setActiveServer NOTIFY rowsChanged)
    // [{server, active, latencyText, latencyColor}] in screen order.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool pinging READ pinging NOTIFY rowsChanged)
    // A run under way with nothing measured yet: placeholder rows instead of the servers.
    Q_PROPERTY(bool placeholders READ placeholders NOTIFY rowsChanged)

public:
    static inline const QString kGrey = QStringLiteral("#9E9E9E");
    static inline const QString kGreen = QStringLiteral("#4CAF50");
    static inline const QString kAmber = QStringLiteral("#FFB300");
    static inline const QString kRed = QStringLiteral("#F44336");

    explicit ServerSwitcherState(QObject* parent = nullptr);
    explicit ServerSwitcherState(ClassicServices services, QObject* parent = nullptr);
    ~ServerSwitcherState() override;

    [[nodiscard]] const QStringList& servers() const { return m_servers; }
    void setServers(const QStringList& servers);
    [[nodiscard]] const QString& activeServer() const { return m_activeServer; }
    void setActiveServer(const QString& server);
    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] bool pinging() const { return m_pinging; }
    [[nodiscard]] bool placeholders() const { return m_pinging && m_latencies.isEmpty(); }
    // The measured latency of a server; none when not measured.
    [[nodiscard]] std::optional<int> latencyOf(const QString& server) const;

    // Puts the servers in the page's order and measures them all. Once.
    Q_INVOKABLE void start();
    // A new run of every server; the results of a run still under way are dropped.
    Q_INVOKABLE void pingAll();
    // The page answers this row's server.
    Q_INVOKABLE void choose(int row);
    Q_INVOKABLE void copyServer(int row);
    [[nodiscard]] Q_INVOKABLE bool isActive(int row) const;

    // The comparison key: trimmed, lower case, without one trailing "/" and then without
    // a leading "http://" or "https://".
    [[nodiscard]] static QString normalize(const QString& server);
    [[nodiscard]] static bool matches(const QString& a, const QString& b);
    // The entries trimmed, without blanks and without repeats of a key (the first stays).
    [[nodiscard]] static QStringList normalizeList(const QStringList& servers);
    [[nodiscard]] static QString pingText(std::optional<int> latency, bool pinging);
    [[nodiscard]] static QString pingColor(std::optional<int> latency);

Q_SIGNALS:
    void rowsChanged();
    // Close the page with this server as its answer.
    void finished(const QString& server);

private:
    QCoro::Task<> measure(QString server, Guard run);

    ClassicServices m_services;
    QStringList m_servers;
    QString m_activeServer;
    QString m_normalizedActive;
    QHash<QString, int> m_latencies;
    int m_waiting = 0;
    bool m_pinging = false;
    bool m_started = false;
};

} // namespace lumivo
