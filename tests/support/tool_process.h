#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace lumivo::test {

// One fixture program of tools/ (fake_provider, fake_account …) running in a process of
// its own: started with its arguments, its port read from the first line it prints,
// stopped when this object goes away.
class ToolProcess {
public:
    explicit ToolProcess(const QString& name, const QStringList& arguments = {});
    ~ToolProcess();

    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const;
    // "http://127.0.0.1:<port>"
    [[nodiscard]] QString base() const;

    // A blocking GET on the program (for its /control address); the reply body.
    QByteArray get(const QString& pathAndQuery) const;

    // Where the build puts the program.
    [[nodiscard]] static QString programPath(const QString& name);

private:
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

} // namespace lumivo::test
