#pragma once

#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

namespace lumivo {

// Thrown at a cancel check once the job that runs an import has been cancelled; it
// unwinds the import, which rolls its transaction back on the way out.
class ImportCancelled : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "Actualización cancelada."; }
    [[nodiscard]] QString toString() const { return QString::fromUtf8(what()); }
};

// The stop request of one import job: a word shared by the side that starts the job
// and the worker that runs it. Both hold it, so whichever lets go last frees it; a
// worker that outlives its handle never reads freed memory. A default-made flag is
// "none": it is never set.
class CancelFlag {
public:
    CancelFlag() = default;

    [[nodiscard]] static CancelFlag create() {
        CancelFlag flag;
        flag.m_word = std::make_shared<std::atomic<int>>(0);
        return flag;
    }

    [[nodiscard]] bool isNone() const { return !m_word; }
    void set() const {
        if (m_word)
            m_word->store(1, std::memory_order_relaxed);
    }
    // A late read only delays the stop to the next check, so no ordering is needed.
    [[nodiscard]] bool isSet() const {
        return m_word && m_word->load(std::memory_order_relaxed) != 0;
    }
    // The cancel test the importers take.
    [[nodiscard]] std::function<bool()> test() const {
        return [word = m_word] { return word && word->load(std::memory_order_relaxed) != 0; };
    }

private:
    std::shared_ptr<std::atomic<int>> m_word;
};

} // namespace lumivo
