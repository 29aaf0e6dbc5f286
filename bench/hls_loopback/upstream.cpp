/*
 * Speaks just enough HTTP over raw sockets to act as both ends of the benchmark. makeShared has to
 * run before the fork so that both processes see one mapping; the child then stays in runUpstream,
 * which publishes its port there. Each accepted connection gets a thread in serve, which reads one
 * request, answers by path and stamps segment times in the mapping just before the matching
 * writes. fetch is the client: it reads until the peer closes, so it needs a server that ends the
 * connection after its answer.
 */
#include "upstream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace bench {

std::int64_t nowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

Shared* makeShared() {
    void* memory =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        std::perror("mmap");
        std::exit(1);
    }
    // Constructing in place sets port to 0, which the waiting parent reads as not listening yet.
    return new (memory) Shared;
}

namespace {

// Loops because send may take only part of the data. False can come after some bytes have gone
// out. MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE,
// which would end the process.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool writeAll(int fd, const std::string& text) {
    return writeAll(fd, text.data(), text.size());
}

std::string head(size_t length, const char* type) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) +
           "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

// The prefix ties a list to its kind of segment: 'w' with 2 segments lists /w0.ts and /w1.ts. No
// end tag is written, so an HLS reader takes the list as one that may still grow.
std::string playlist(char prefix, int segments) {
    std::string text =
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n";
    for (int i = 0; i < segments; ++i)
        text += "#EXTINF:2.0,\n/" + std::string(1, prefix) + std::to_string(i) + ".ts\n";
    return text;
}

// Owns fd and closes it on every return.
void serve(int fd, Shared* shared, int segments) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ::close(fd);
            return;
        }
        request.append(buffer, size_t(n));
    }
    const size_t start = request.find(' ') + 1;
    // For "GET /w12.ts HTTP/1.1", start is 4 and the path is "/w12.ts".
    const std::string path = request.substr(start, request.find(' ', start) - start);
    static const std::string chunk(64 * 1024, 'x');
    static const std::string bulk(1024 * 1024, 'y');

    if (path == "/relay.m3u8" || path == "/whole.m3u8" || path == "/bulk.m3u8") {
        const std::string body = playlist(path[1], segments);
        writeAll(fd, head(body.size(), "application/vnd.apple.mpegurl") + body);
    } else if (path.size() > 4 && path[0] == '/' && path.ends_with(".ts")) {
        const char kind = path[1];
        // atoi stops at the dot, so "/w12.ts" gives 12; the remainder folds 515 onto 3.
        const int index = std::atoi(path.c_str() + 2) % kMaxSegments;
        // This branch stamps no time, so odd relay segments cannot serve as overhead samples.
        if (kind == 'r' && index % 2 == 1) {
            writeAll(fd, head(188, "video/mp2t") + std::string(188, 'G'));
        } else if (kind == 'r') {
            const size_t size = 4 * chunk.size();
            writeAll(fd, head(size, "video/mp2t"));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Stamped before the write, so the measured overhead includes this side's own send.
            shared->firstByteUs[index] = nowUs();
            for (int i = 0; i < 4; ++i)
                writeAll(fd, chunk);
        } else if (kind == 'w') {
            const int pieces = 16;
            writeAll(fd, head(pieces * chunk.size(), "video/mp2t"));
            for (int i = 0; i < pieces; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (i == 0)
                    shared->firstByteUs[index] = nowUs();
                // i is 15 here: the stamp precedes the final 64 KiB, and the hand-over time
                // includes sending it.
                if (i == pieces - 1)
                    shared->lastByteUs[index] = nowUs();
                writeAll(fd, chunk);
            }
        } else if (kind == 'b') {
            const int pieces = 8;
            writeAll(fd, head(pieces * bulk.size(), "video/mp2t"));
            shared->firstByteUs[index] = nowUs();
            for (int i = 0; i < pieces; ++i)
                if (!writeAll(fd, bulk))
                    break;
        }
    } else {
        writeAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    ::shutdown(fd, SHUT_WR);
    // Let the peer read to the end before the socket goes.
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(fd);
}

} // namespace

void runUpstream(Shared* shared, int segments) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one, which getsockname reads back below.
    address.sin_port = 0;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0) {
        std::perror("upstream listen");
        // Skips exit handlers and buffered output inherited from the parent through the fork.
        std::_Exit(1);
    }
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // Set only after listen succeeds, so a parent that sees a non-zero port can connect at once.
    shared->port = ntohs(address.sin_port);
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        std::thread(serve, fd, shared, segments).detach();
    }
}

// Returns -1 when the connection fails or no status line arrives. The caller must set *firstBodyUs
// to 0, since only a zero is overwritten; it stays 0 if no body comes.
int fetch(int port, const std::string& path, std::string* body, std::int64_t* firstBodyUs,
          std::int64_t* bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    writeAll(fd, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\r\nAccept: */*\r\n\r\n");
    std::string headText;
    std::vector<char> buffer(256 * 1024);
    size_t headEnd = std::string::npos;
    std::int64_t received = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        if (headEnd == std::string::npos) {
            headText.append(buffer.data(), size_t(n));
            headEnd = headText.find("\r\n\r\n");
            if (headEnd == std::string::npos)
                continue;
            // The read that completes the head may already carry body: with 150 bytes so far and
            // headEnd at 96, 50 belong to the body.
            const size_t extra = headText.size() - (headEnd + 4);
            if (extra > 0 && firstBodyUs && !*firstBodyUs)
                *firstBodyUs = nowUs();
            received += std::int64_t(extra);
            if (body)
                body->append(headText, headEnd + 4, std::string::npos);
            continue;
        }
        if (firstBodyUs && !*firstBodyUs)
            *firstBodyUs = nowUs();
        received += n;
        if (body)
            body->append(buffer.data(), size_t(n));
    }
    ::close(fd);
    if (bytes)
        *bytes = received;
    // "HTTP/1.1 200" is 12 characters, with the status code starting at offset 9.
    if (headText.size() < 12)
        return -1;
    return std::atoi(headText.c_str() + 9);
}

} // namespace bench
