// Built where the machine has libpq's header (KAVELRPT_HAVE_LIBPQ); the library is not linked.
#ifdef KAVELRPT_HAVE_LIBPQ
#include "host/core/libpq.h"

#include <QLibrary>
#include <QtGlobal>

namespace host {

namespace {
Libpq load() {
    Libpq f{};
#ifdef _WIN32
    QLibrary lib(QStringLiteral("libpq"));
#else
    QLibrary lib(QStringLiteral("pq"), 5);
#endif
    if (!lib.load())
        return f;
    // Never unloaded: the functions stay valid for the process. Each one found or counted missing.
    int missing = 0;
    const auto get = [&lib, &missing](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib.resolve(name));
        missing += fn == nullptr;
    };
    get(f.PQbackendPID, "PQbackendPID");
    get(f.PQclear, "PQclear");
    get(f.PQconnectPoll, "PQconnectPoll");
    get(f.PQconnectStartParams, "PQconnectStartParams");
    get(f.PQconsumeInput, "PQconsumeInput");
    get(f.PQdb, "PQdb");
    get(f.PQfinish, "PQfinish");
    get(f.PQflush, "PQflush");
    get(f.PQgetResult, "PQgetResult");
    get(f.PQgetvalue, "PQgetvalue");
    get(f.PQhost, "PQhost");
    get(f.PQisBusy, "PQisBusy");
    get(f.PQntuples, "PQntuples");
    get(f.PQpass, "PQpass");
    get(f.PQport, "PQport");
    get(f.PQresultStatus, "PQresultStatus");
    get(f.PQsendQueryParams, "PQsendQueryParams");
    get(f.PQsetnonblocking, "PQsetnonblocking");
    get(f.PQsocket, "PQsocket");
    get(f.PQstatus, "PQstatus");
    get(f.PQuser, "PQuser");
    if (missing > 0)
        f = Libpq{};
    return f;
}

const Libpq& loaded() {
    static const Libpq functions = load();  // once, whichever thread asks first
    return functions;
}
}  // namespace

const Libpq* loadLibpq() {
    const Libpq& f = loaded();
    return f.PQfinish ? &f : nullptr;
}

const Libpq& pq() {
    Q_ASSERT(loadLibpq());
    return loaded();
}

}  // namespace host

#endif  // KAVELRPT_HAVE_LIBPQ
