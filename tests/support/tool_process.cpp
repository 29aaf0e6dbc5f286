/*
 * Runs a fixture program as a child process, learns its port from standard output and then talks
 * to it over loopback HTTP. The constructor blocks until a port is read or the attempt fails. A
 * failure throws nothing: it logs a warning and leaves the port at 0, so isRunning() is what tells
 * a usable program from a failed start. The destructor ends the process.
 */
#include "tool_process.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>

namespace lumivo::test {

QString ToolProcess::programPath(const QString& name) {
    // The name fills both places: "fake_provider" gives tools/fake_provider/fake_provider under
    // the build directory.
    return QStringLiteral(LUMIVO_BINARY_DIR "/tools/%1/%1").arg(name);
}

ToolProcess::ToolProcess(const QString& name, const QStringList& arguments)
    : m_process(std::make_unique<QProcess>()) {
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setReadChannel(QProcess::StandardOutput);
    m_process->start(programPath(name), arguments);
    if (!m_process->waitForStarted(10000)) {
        qWarning("fixture program %s did not start", qPrintable(name));
        return;
    }
    // The program builds its data first; the port line says it is listening.
    QByteArray line;
    // The 120 s limit counts for each wait, not for the whole loop. A program that exits early
    // ends the loop as well.
    while (!line.contains('\n') && m_process->state() == QProcess::Running) {
        if (!m_process->waitForReadyRead(120000))
            break;
        line += m_process->readAllStandardOutput();
    }
    m_port = quint16(line.trimmed().toUInt());
    if (!m_port)
        qWarning("fixture program %s printed no port: %s", qPrintable(name), line.constData());
}

ToolProcess::~ToolProcess() {
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        // A program that ignores terminate() for 5 s is killed; the second wait lets it end before
        // the QProcess is destroyed.
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
}

bool ToolProcess::isRunning() const {
    return m_port != 0 && m_process->state() == QProcess::Running;
}

QString ToolProcess::base() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QUrl ToolProcess::url(const QString& pathAndQuery) const {
    return QUrl(base() + pathAndQuery);
}

QByteArray ToolProcess::get(const QString& pathAndQuery) const {
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(url(pathAndQuery)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Whichever comes first, the reply or ten seconds, quits the loop. After a timeout the body is
    // whatever has arrived, with a warning.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const QByteArray body = reply->readAll();
    if (!reply->isFinished() || reply->error() != QNetworkReply::NoError)
        qWarning("fixture program request failed: %s", qPrintable(pathAndQuery));
    reply->deleteLater();
    return body;
}

} // namespace lumivo::test
