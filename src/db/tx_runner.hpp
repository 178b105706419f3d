#pragma once
// Inside the database layer: the loop behind InTx, apart from connections so
// that its decisions can be tried with a scripted transaction.

#include <utility>

#include "db/database.hpp"
#include "db/errors.hpp"
#include "utils/result.hpp"

namespace lorvane::db {

// Runs one transaction to its end: begin() gives a Result of a transaction
// with Aborted(), Commit() and Rollback(); body(tx) does the work; pause(n)
// waits before the n-th retry (and fails when the request is cancelled).
//
// A deadlock's victim was rolled back by the server and wrote nothing,
// whether it lost in a statement or at COMMIT (a Galera node reports a write
// set that failed certification as 1213 there), so it runs again from BEGIN,
// up to `retries` more times. Any other failed COMMIT, a lost connection
// above all, leaves the outcome unknown and is reported as it is.
template <class Begin, class Body, class Pause>
Result<void> RunTransaction(Begin&& begin, Body&& body, Pause&& pause, int retries = kDeadlockRetries) {
  for (int retry = 0;; ++retry) {
    auto tx = begin();
    if (!tx) return tx.error();
    Result<void> outcome = body(*tx);
    Result<void> ended;
    if (const Error* aborted = tx->Aborted()) {
      // The body may have wrapped the database's error or made something
      // else of it; the transaction is over either way.
      Error cause = *aborted;
      (void)tx->Rollback();
      if (!IsDeadlock(cause) || retry >= retries) {
        if (!outcome) return outcome;
        return cause;
      }
    } else if (!outcome) {
      return outcome;  // tx rolls back as it goes
    } else {
      ended = tx->Commit();
      if (ended || !IsDeadlock(ended.error()) || retry >= retries) return ended;
    }
    if (auto paused = pause(retry); !paused) return paused.error();
  }
}

}  // namespace lorvane::db
