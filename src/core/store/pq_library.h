// libpq, loaded when the first server journal is opened rather than when the
// program starts: a file journal, the common case, never pays for it and its
// Kerberos, LDAP and TLS libraries. Callers write pq().PQexec(...) where they
// would write PQexec(...).
#pragma once

#include <libpq-fe.h>

namespace veltrano::store {

// Every libpq function the store calls.
#define VELTRANO_PQ_FUNCTIONS(X)                                                                                       \
    X(PQclear)                                                                                                         \
    X(PQconnectdbParams)                                                                                               \
    X(PQconninfoFree)                                                                                                  \
    X(PQconninfoParse)                                                                                                 \
    X(PQconnectionNeedsPassword)                                                                                       \
    X(PQconnectionUsedPassword)                                                                                        \
    X(PQconsumeInput)                                                                                                  \
    X(PQdb)                                                                                                            \
    X(PQerrorMessage)                                                                                                  \
    X(PQescapeIdentifier)                                                                                              \
    X(PQfinish)                                                                                                        \
    X(PQflush)                                                                                                         \
    X(PQfreemem)                                                                                                       \
    X(PQgetResult)                                                                                                     \
    X(PQgetisnull)                                                                                                     \
    X(PQgetlength)                                                                                                     \
    X(PQgetvalue)                                                                                                      \
    X(PQhost)                                                                                                          \
    X(PQisBusy)                                                                                                        \
    X(PQlibVersion)                                                                                                    \
    X(PQnotifies)                                                                                                      \
    X(PQntuples)                                                                                                       \
    X(PQresultErrorField)                                                                                              \
    X(PQresultErrorMessage)                                                                                            \
    X(PQresultStatus)                                                                                                  \
    X(PQsendQuery)                                                                                                     \
    X(PQsendQueryParams)                                                                                               \
    X(PQsetNoticeProcessor)                                                                                            \
    X(PQsetnonblocking)                                                                                                \
    X(PQsocket)                                                                                                        \
    X(PQstatus)                                                                                                        \
    X(PQtransactionStatus)                                                                                             \
    X(PQuser)

struct PqLibrary {
// decltype(&::name) takes the type of the global function of that name from libpq-fe.h; the header
// is needed for these types, while the calls themselves go through the pointers filled at load
// time.
#define VELTRANO_PQ_POINTER(name) decltype(&::name) name = nullptr;
    // One field per name in the list, in the list's order.
    VELTRANO_PQ_FUNCTIONS(VELTRANO_PQ_POINTER)
#undef VELTRANO_PQ_POINTER
};

// The functions of libpq, which is loaded on the first call; throws
// DatabaseError with a Russian text when it cannot be loaded.
const PqLibrary& pq();

// Whether pq() has loaded libpq already; never loads it.
bool pq_loaded();

}  // namespace veltrano::store
