/* The registry links SQLite in from its archive. SQLite starts its built-in
 * extension modules (full-text search, R-tree, dbstat, sqlite_stmt) on every
 * connection it opens; the registry uses none of them. Defining their start
 * functions here, as doing nothing, keeps the modules out of the library, and
 * out of the memory and the start-up time of each process that reads a
 * setting (the helper's link relay, at every caught navigation).
 *
 * Each has taken the connection and answered SQLITE_OK (0) for as long as the
 * modules exist. Should a SQLite release move one of them elsewhere, the link
 * fails with a duplicate definition rather than anything going unnoticed. */

struct sqlite3;

#define HAULWISE_SQLITE_MODULE(name) \
    __attribute__((visibility("hidden"))) int name(struct sqlite3* db) \
    { \
        (void)db; \
        return 0; \
    }

HAULWISE_SQLITE_MODULE(sqlite3Fts3Init)
HAULWISE_SQLITE_MODULE(sqlite3Fts5Init)
HAULWISE_SQLITE_MODULE(sqlite3RtreeInit)
HAULWISE_SQLITE_MODULE(sqlite3DbstatRegister)
HAULWISE_SQLITE_MODULE(sqlite3StmtVtabInit)
