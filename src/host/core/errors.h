#pragma once

#include <QString>
#include <stdexcept>

namespace host {

// The one error a failed host call throws (missing element, unwritable file, lost connection inside
// the engine). Event handlers run inside a guard that reports it and ends only that handler.
class RuntimeError : public std::runtime_error {
public:
    explicit RuntimeError(const QString& what) : std::runtime_error(what.toStdString()), text_(what) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

}  // namespace host
