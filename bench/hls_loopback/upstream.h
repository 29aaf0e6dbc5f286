#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace bench {

// Microseconds on the system-wide monotonic clock: comparable across processes.
std::int64_t nowUs();

constexpr int kMaxSegments = 512;

// What the upstream process and the measuring process share (an anonymous shared
// mapping made before the fork).
struct Shared {
    std::atomic<int> port{0};
    // Per segment: when the upstream wrote its first body byte and its last body piece.
    std::atomic<std::int64_t> firstByteUs[kMaxSegments];
    std::atomic<std::int64_t> lastByteUs[kMaxSegments];
};

Shared* makeShared();

// The provider, run in the forked child on blocking sockets, one thread per
// connection. Playlists:
//   /relay.m3u8  segments /r<i>.ts: 256 KiB, the head first, the body 2 ms later (odd
//                ones are a single packet, so a segment fetched ahead is soon done)
//   /whole.m3u8  segments /w<i>.ts: 1 MiB in 64 KiB pieces 1 ms apart, the last stamped
//   /bulk.m3u8   segments /b<i>.ts: 8 MiB as fast as the socket takes them
// Never returns.
[[noreturn]] void runUpstream(Shared* shared, int segments);

// A blocking GET on 127.0.0.1: the status, and the body in `body` (when not null). Stamps
// the arrival of the first body byte in `firstBodyUs`.
int fetch(int port, const std::string& path, std::string* body, std::int64_t* firstBodyUs,
          std::int64_t* bytes = nullptr);

} // namespace bench
