#pragma once

#include <functional>
#include <memory>
#include <string_view>

namespace lumivo {

// Inflates a gzip stream chunk by chunk, or passes a plain one through: the choice is
// made by the first two bytes (1F 8B), never by the address or a header. The output
// comes in pieces of at most kPieceBytes, so a small compressed bomb never expands in
// memory beyond one piece before the caller can count it and stop.
class MaybeGunzip {
public:
    using Sink = std::function<void(std::string_view)>;
    static constexpr size_t kPieceBytes = 64 * 1024;

    MaybeGunzip();
    ~MaybeGunzip();
    MaybeGunzip(const MaybeGunzip&) = delete;
    MaybeGunzip& operator=(const MaybeGunzip&) = delete;

    // Throws FormatError on corrupt compressed data.
    void push(std::string_view chunk, const Sink& sink);
    // The end of the input; a compressed stream cut short throws FormatError.
    void finish(const Sink& sink);

    [[nodiscard]] bool isGzip() const { return m_mode == Mode::gzip; }

private:
    enum class Mode { undecided, plain, gzip };
    void decide(std::string_view head);
    void inflateChunk(std::string_view chunk, const Sink& sink);

    struct Inflater;
    Mode m_mode = Mode::undecided;
    char m_firstByte = 0;
    bool m_haveFirstByte = false;
    std::unique_ptr<Inflater> m_inflater;
};

} // namespace lumivo
