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
    // Why a failure happened, where the caller says more than the words.
    enum class Cause { Other, RecordInUse };

    Result() = default;  // done
    static Result failure(const QString& error, Cause cause = Cause::Other) {
        Result r(false, error);
        r.cause_ = cause;
        return r;
    }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    // Why it failed; empty when it did not (a failure may have no words either).
    const QString& error() const { return error_; }
    // RecordInUse: another session held what was needed for longer than the program waits.
    Cause cause() const { return cause_; }

    // For callers that report failures by exception: throws RuntimeError with the error text.
    void throwIfFailed() const {
        if (!ok_)
            throw RuntimeError(error_);
    }

private:
    Result(bool ok, const QString& error) : ok_(ok), error_(error) {}
    bool ok_ = true;
    QString error_;
    Cause cause_ = Cause::Other;
};

}  // namespace host
