#pragma once

#include <QString>

#include "host/core/errors.h"

namespace host {

// What a host helper that can fail came to: done, or not with the words for why (naming the file,
// or the server's text). The one convention for helpers that return their failure; statements report
// through the transaction's SQLCode and SQLErrText instead, and a failure inside the engine throws
// RuntimeError.
class [[nodiscard]] Result {
public:
    Result() = default;  // done
    static Result failure(const QString& error) { return Result(false, error); }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    // Why it failed; empty when it did not (a failure may have no words either).
    const QString& error() const { return error_; }

    // For callers that report failures by exception: throws RuntimeError with the error text.
    void throwIfFailed() const {
        if (!ok_)
            throw RuntimeError(error_);
    }

private:
    Result(bool ok, const QString& error) : ok_(ok), error_(error) {}
    bool ok_ = true;
    QString error_;
};

}  // namespace host
