/*
 * Loads libpq at run time on the first call to pq() and looks up each function listed in
 * VELTRANO_PQ_FUNCTIONS into one PqLibrary table of pointers, which then serves every later call.
 * pq_loaded reports whether that first call has succeeded, through an atomic flag set only once
 * the table exists, so asking never loads anything. A failed load or lookup throws DatabaseError;
 * because the static table was then never initialized, the next pq() call tries the whole load
 * again.
 */
#include "pq_library.h"

#include "store_records.h"

#include <QLibrary>

#include <atomic>

namespace veltrano::store {

namespace {

// Written only by pq() after the table is built, so a load that throws leaves it false.
std::atomic<bool> loaded{false};

PqLibrary load_pq()
{
#ifdef _WIN32
    QLibrary library(QStringLiteral("libpq"));
#else
    // The major version 5 makes QLibrary look for the versioned library file name rather than an
    // unversioned one.
    QLibrary library(QStringLiteral("pq"), 5);
#endif
    if (!library.load())
        throw DatabaseError(QStringLiteral("Не удалось загрузить библиотеку PostgreSQL (libpq): %1")
                                .arg(library.errorString())
                                .toStdString());
    PqLibrary functions;
// For each name, looks the symbol up by its own spelling and casts it to the pointer type the
// field already has; the first name missing throws, so a library lacking any listed function is
// refused whole rather than failing at its first call.
#define VELTRANO_PQ_RESOLVE(name)                                                                                      \
    functions.name = reinterpret_cast<decltype(functions.name)>(library.resolve(#name));                               \
    if (!functions.name)                                                                                               \
        throw DatabaseError(QStringLiteral("В библиотеке PostgreSQL (libpq) нет функции %1")                           \
                                .arg(QLatin1StringView(#name))                                                         \
                                .toStdString());
    // One lookup and check per name, in the list's order.
    VELTRANO_PQ_FUNCTIONS(VELTRANO_PQ_RESOLVE)
#undef VELTRANO_PQ_RESOLVE
    // Stays loaded for the life of the process: QLibrary unloads only when asked.
    return functions;
}

}  // namespace

const PqLibrary& pq()
{
    // The language initializes this once, even with several threads calling at the same moment; if
    // load_pq throws, it stays uninitialized and the next call runs load_pq again.
    static const PqLibrary functions = load_pq();
    // Reached only after the table exists, so pq_loaded never reports true before the functions
    // can be called.
    loaded.store(true);
    return functions;
}

bool pq_loaded()
{
    return loaded.load();
}

}  // namespace veltrano::store
