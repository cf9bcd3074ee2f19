#pragma once

#include <libpq-fe.h>

namespace host {

// libpq's functions the side session and the cancel use, from the library loaded the first time a
// PostgreSQL session needs them. Linked in, libpq (with its TLS, Kerberos and LDAP libraries) would
// be loaded and set up by every start of either program, an SQLite export too, where it is most of
// the start-up's time; by the time a PostgreSQL session asks, Qt's driver has it loaded anyway.
struct Libpq {
    decltype(::PQbackendPID)* PQbackendPID;
    decltype(::PQclear)* PQclear;
    decltype(::PQconnectPoll)* PQconnectPoll;
    decltype(::PQconnectStartParams)* PQconnectStartParams;
    decltype(::PQconsumeInput)* PQconsumeInput;
    decltype(::PQdb)* PQdb;
    decltype(::PQfinish)* PQfinish;
    decltype(::PQflush)* PQflush;
    decltype(::PQgetResult)* PQgetResult;
    decltype(::PQgetvalue)* PQgetvalue;
    decltype(::PQhost)* PQhost;
    decltype(::PQisBusy)* PQisBusy;
    decltype(::PQntuples)* PQntuples;
    decltype(::PQpass)* PQpass;
    decltype(::PQport)* PQport;
    decltype(::PQresultStatus)* PQresultStatus;
    decltype(::PQsendQueryParams)* PQsendQueryParams;
    decltype(::PQsetnonblocking)* PQsetnonblocking;
    decltype(::PQsocket)* PQsocket;
    decltype(::PQstatus)* PQstatus;
    decltype(::PQuser)* PQuser;
};

// The library's functions, loaded on the first call; nullptr when it cannot be loaded or lacks one.
const Libpq* loadLibpq();
// The loaded functions: only after loadLibpq() has returned them.
const Libpq& pq();

}  // namespace host
