#pragma once

#include <QString>

#include <exception>

namespace lumivo {

// Thrown at a cancel check once the job that runs an import has been cancelled; it
// unwinds the import, which rolls its transaction back on the way out.
class ImportCancelled : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "Actualización cancelada."; }
    [[nodiscard]] QString toString() const { return QString::fromUtf8(what()); }
};

} // namespace lumivo
