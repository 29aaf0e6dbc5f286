#pragma once

#include "screens/classic/classic_services.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace lumivo {

// The content home's server sheet: the account's servers in the order given, each
// measured in turn (a bare request of its API address) and shown as soon as its
// answer is in. Closing it drops what is still to come; the requests under way end on
// their own.
class ServerSelectorState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by the content home")
    // [{url, title, label, color, measured, current}] in list order.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QStringList servers READ servers CONSTANT)

public:
    ServerSelectorState(QStringList servers, QString currentServer, ClassicServices services,
                        QObject* parent = nullptr);
    ~ServerSelectorState() override;

    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] const QStringList& servers() const { return m_servers; }
    [[nodiscard]] std::optional<int> latencyOf(const QString& server) const;
    [[nodiscard]] bool closed() const { return *m_closed; }

    // Measures every server, one after another. Once.
    QCoro::Task<> pingAll();
    // Nothing more is recorded.
    void close();

Q_SIGNALS:
    void rowsChanged();

private:
    QStringList m_servers;
    QString m_current;
    ClassicServices m_services;
    QHash<QString, int> m_latencies;
    std::shared_ptr<bool> m_closed = std::make_shared<bool>(false);
    bool m_started = false;
};

} // namespace lumivo
