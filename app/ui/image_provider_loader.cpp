#include "ui/image_provider_loader.h"

#include "core/http_client.h"
#include "core/network_errors.h"
#include "core/network_failure.h"
#include "core/redactor.h"
#include "ui/image_provider_decode.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>

#include <algorithm>
#include <chrono>

namespace lumivo {

PictureTicket::PictureTicket(QString address, QSize size, QObject* receiver, Answer answer)
    : m_address(std::move(address))
    , m_size(size)
    , m_key(keyOf(m_address, size))
    , m_receiver(receiver)
    , m_answer(std::move(answer)) {}

void PictureTicket::answer(const QImage& image, const QString& error) {
    QMutexLocker lock(&m_mutex);
    if (!m_receiver)
        return;
    // Queued even on the receiver's own thread: the provider's caller connects to the
    // response only after it has it.
    QMetaObject::invokeMethod(
        m_receiver, [answer = m_answer, image, error] { answer(image, error); },
        Qt::QueuedConnection);
    m_receiver = nullptr;
    m_wanted = false;
}

void PictureTicket::withdraw() {
    QMutexLocker lock(&m_mutex);
    m_receiver = nullptr;
    m_wanted = false;
}

QString PictureTicket::keyOf(const QString& address, QSize size) {
    return QString::number(std::max(size.width(), 0)) + u'x' +
           QString::number(std::max(size.height(), 0)) + u' ' + address;
}

// Every wish for one address, while its download waits or runs.
struct PictureLoader::Job {
    QString address;
    QList<std::shared_ptr<PictureTicket>> tickets;
    // Its download stopped because nobody wanted it any more; a new wish needs a new one.
    bool abandoned = false;

    [[nodiscard]] bool wanted() const {
        return std::any_of(tickets.cbegin(), tickets.cend(),
                           [](const auto& t) { return t->isWanted(); });
    }
    void dropUnwanted() {
        tickets.removeIf([](const auto& t) { return !t->isWanted(); });
    }
};

struct PictureLoader::Fetched {
    QByteArray body;
    // Why there is no picture; empty when the body arrived whole.
    QString error;
};

namespace {

// How long the application's end waits for the aborted downloads to wind up.
constexpr std::chrono::milliseconds kStopWait{1000};

QString failureText(const NetworkFailure& failure) {
    switch (failure.kind()) {
    case FailureKind::timeout:
        return QStringLiteral("tiempo agotado");
    case FailureKind::responseTooLarge:
        return QStringLiteral("archivo demasiado grande");
    case FailureKind::dns:
        return QStringLiteral("servidor desconocido");
    case FailureKind::noConnection:
        return QStringLiteral("sin conexión");
    case FailureKind::tls:
        return QStringLiteral("conexión segura fallida");
    default:
        return QStringLiteral("error de red");
    }
}

} // namespace

// The error comes back as a text that names no part of the address (it may carry a user
// and a password).
QCoro::Task<PictureLoader::Fetched> PictureLoader::fetch(std::shared_ptr<Job> job,
                                                         PictureLimits limits) {
    Fetched fetched;
    try {
        HttpLimits http;
        http.maxBytes = limits.maxBytes;
        http.timeout = limits.timeout;
        http.total = limits.timeout;
        http.maxRedirects = limits.maxRedirects;
        auto body = std::make_shared<QByteArray>();
        auto status = std::make_shared<int>(0);
        ChunkSink sink = [job, body, status](QByteArrayView piece) {
            if (!job->wanted()) {
                job->abandoned = true;
                return false;
            }
            if (*status >= 200 && *status < 300)
                body->append(piece);
            return true;
        };
        // An error reply is read to its end (within the same bounds) rather than cut at its
        // head: Qt reports the error of such a reply itself, and one cut there twice.
        HeadSink onHead = [job, body, status](const HttpHead& head) {
            *status = head.status;
            const bool ok = head.status >= 200 && head.status < 300;
            if (ok && head.contentLength && *head.contentLength > 0)
                body->reserve(qsizetype(*head.contentLength));
            job->abandoned = !job->wanted();
            return !job->abandoned;
        };
        QNetworkRequest request{QUrl(job->address)};
        HttpClient client;
        HttpResponse response =
            co_await client.stream(std::move(request), http, std::move(sink), std::move(onHead));
        Q_UNUSED(response);
        if (*status < 200 || *status >= 300)
            fetched.error = QStringLiteral("HTTP ") + QString::number(*status);
        else if (job->abandoned)
            fetched.error = QStringLiteral("ya no se necesita");
        else if (body->isEmpty())
            fetched.error = QStringLiteral("respuesta vacía");
        else
            fetched.body = *body;
    } catch (const HttpClientError&) {
        // Its text may come from Qt, which names the address.
        fetched.error = QStringLiteral("error de HTTP");
    } catch (const std::exception& e) {
        fetched.error = failureText(NetworkFailure::fromException(e));
    } catch (...) {
        fetched.error = QStringLiteral("error de red");
    }
    co_return fetched;
}

PictureLoader::PictureLoader(PictureCache& cache, QThreadPool& decoders)
    : m_cache(cache)
    , m_decoders(decoders) {}

PictureLoader::~PictureLoader() = default;

void PictureLoader::load(std::shared_ptr<PictureTicket> ticket) {
    QMetaObject::invokeMethod(
        this, [this, ticket = std::move(ticket)] { enqueue(ticket); }, Qt::QueuedConnection);
}

void PictureLoader::setLimits(const PictureLimits& limits) {
    QMutexLocker lock(&m_mutex);
    m_limits = limits;
}

PictureLimits PictureLoader::limits() const {
    QMutexLocker lock(&m_mutex);
    return m_limits;
}

PictureLoader::Stats PictureLoader::stats() const {
    QMutexLocker lock(&m_mutex);
    return m_stats;
}

void PictureLoader::resetStats() {
    QMutexLocker lock(&m_mutex);
    m_stats = {};
}

void PictureLoader::stop() {
    m_stopping = true;
    m_queue.clear();
    // Every download waits on a reply of this thread's manager: aborted, each one
    // finishes and its coroutine runs to its end.
    const QList<QNetworkReply*> replies =
        HttpClient().manager()->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
    for (QNetworkReply* reply : replies)
        reply->abort();
    // What an abort leaves to the event loop (the readers' last steps) runs here.
    const QDeadlineTimer deadline(kStopWait);
    while (m_running > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void PictureLoader::enqueue(const std::shared_ptr<PictureTicket>& ticket) {
    if (m_stopping || !ticket->isWanted())
        return;
    // Another wish may have stored it since the provider looked.
    if (const auto image = m_cache.find(ticket->key())) {
        ticket->answer(*image, {});
        return;
    }
    std::shared_ptr<Job>& job = m_jobs[ticket->address()];
    if (!job || job->abandoned) {
        job = std::make_shared<Job>();
        job->address = ticket->address();
        m_queue.push_back(job->address);
    }
    job->tickets.append(ticket);
    pump();
}

void PictureLoader::pump() {
    if (m_stopping)
        return;
    const int most = std::max(1, limits().maxDownloads);
    while (m_running < most && !m_queue.empty()) {
        const QString address = m_queue.front();
        m_queue.pop_front();
        const std::shared_ptr<Job> job = m_jobs.value(address);
        if (!job)
            continue;
        // Cards scrolled past before their turn came cost nothing.
        job->dropUnwanted();
        if (job->tickets.isEmpty()) {
            m_jobs.remove(address);
            continue;
        }
        start(job);
    }
}

void PictureLoader::start(const std::shared_ptr<Job>& job) {
    ++m_running;
    {
        QMutexLocker lock(&m_mutex);
        ++m_stats.started;
        m_stats.peak = std::max(m_stats.peak, m_running);
    }
    QCoro::connect(fetch(job, limits()), this,
                   [this, job](const Fetched& fetched) { finish(job, fetched); });
}

void PictureLoader::finish(const std::shared_ptr<Job>& job, const Fetched& fetched) {
    --m_running;
    {
        QMutexLocker lock(&m_mutex);
        ++m_stats.finished;
    }
    if (m_jobs.value(job->address) == job)
        m_jobs.remove(job->address);
    job->dropUnwanted();
    const QString host = Redactor::hostOnly(job->address);
    if (!fetched.error.isEmpty()) {
        const QString error = QStringLiteral("Imagen no disponible (") + fetched.error +
                              QStringLiteral(") de ") + host;
        for (const auto& ticket : std::as_const(job->tickets))
            ticket->answer({}, error);
    } else if (!job->tickets.isEmpty()) {
        decode(fetched.body, job->tickets, host);
    }
    pump();
}

void PictureLoader::decode(const QByteArray& bytes, QList<std::shared_ptr<PictureTicket>> tickets,
                           const QString& host) {
    const qint64 maxPixels = limits().maxPixels;
    // One decoding per size asked for; wishes for the same size share it.
    while (!tickets.isEmpty()) {
        const QSize size = tickets.front()->size();
        QList<std::shared_ptr<PictureTicket>> same;
        tickets.removeIf([&](const auto& t) {
            if (t->size() != size)
                return false;
            same.append(t);
            return true;
        });
        m_decoders.start([this, bytes, size, same, host, maxPixels] {
            const DecodedPicture picture = decodePicture(bytes, size, maxPixels);
            if (picture.image.isNull()) {
                const QString error = QStringLiteral("Imagen no disponible (") + picture.error +
                                      QStringLiteral(") de ") + host;
                for (const auto& ticket : same)
                    ticket->answer({}, error);
                return;
            }
            m_cache.insert(same.front()->key(), picture.image);
            for (const auto& ticket : same)
                ticket->answer(picture.image, {});
            Q_EMIT stored();
        });
    }
}

} // namespace lumivo
