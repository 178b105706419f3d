#pragma once
// Pieces shared by the repositories that store submitted items: the inserts
// of an item's lists, the one-transaction run (large submissions taking
// turns), and the stored submission.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "model/catalogue.hpp"
#include "utils/concurrency_limit.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::repository {

// Inserts one row per value, (item id, value), or (item id, value, position
// from 0) when positions is set, in list order (ids ascend with it), many
// rows per statement. insert_head is the statement up to its rows: "INSERT
// INTO t (a, b) VALUES ". A row the server refuses (too long, a duplicate
// key) is left out and every other row is stored. Any other failure fails
// the run: the statement itself cannot run ("failed to prepare statement:
// <cause>"), or the transaction is over (its own error).
Result<void> InsertEach(db::Tx& tx, std::string_view insert_head, const db::Param& item_id,
                        const std::vector<std::string>& values, bool positions = false);

// A submission whose lists hold more rows than this (one full insert
// statement) is a large one.
inline constexpr std::size_t kLargeListRows = 512;

// How many large submissions write at once: the others wait for a slot
// before they take a pooled connection, so that large lists keep at most two
// of the pool's connections and the database's time from the rest. One limit
// is shared by the three submitting repositories.
inline constexpr unsigned kLargeSubmissionSlots = 2;

// Runs body in one transaction through Database::InTx (so a deadlock's
// victim runs again from BEGIN; body must only do database work) and commits
// it. "failed to begin transaction: ..." and "failed to commit transaction:
// ..." wrap those steps, body's own error passes unchanged, and nothing is
// committed on any failure. list_rows is the number of list rows body
// inserts; above kLargeListRows the run first waits for a slot of
// large_submissions.
Result<void> InTransaction(db::Database& db, const Context& ctx, ConcurrencyLimit& large_submissions,
                           std::size_t list_rows, const std::function<Result<void>(db::Tx&)>& body);

// Stores a submission: insert runs its statements inside InTransaction
// (list_rows as there) and gives the new item's id; then the submitter's
// user name is read, "" when it cannot be.
Result<model::Submission> StoreSubmission(db::Database& db, const Context& ctx,
                                          ConcurrencyLimit& large_submissions, std::size_t list_rows,
                                          std::int64_t user_id,
                                          const std::function<Result<std::int64_t>(db::Tx&)>& insert);

// The server's local time now, as a submission shows it.
std::string SubmitTimeNow();

}  // namespace lorvane::repository
