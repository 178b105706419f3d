/*
 * Runs a removal and its counter decrement as one transaction, and names the failing step in the
 * error text.
 */
#include "repository/counters.hpp"

namespace lorvane::repository {

Result<bool> RemoveAndLower(db::Database& db, const Context& ctx, std::string_view remove_sql,
                            const db::Params& remove_params, std::string_view lower_sql,
                            const db::Params& lower_params, std::string_view remove_what,
                            std::string_view lower_what) {
  // Begin and commit failures count as the removal's.
  std::string_view failed = remove_what;
  auto removed = db.InTx(ctx, [&](db::Tx& tx) -> Result<bool> {
    // InTx may run this lambda again after a deadlock, so each run starts out blaming the removal
    // again.
    failed = remove_what;
    auto res = tx.Exec(remove_sql, remove_params);
    if (!res) return res.error();
    // Nothing removed is a normal outcome (false), not an error, and the counter is left
    // untouched.
    if (res->rows_affected == 0) return false;
    if (!lower_sql.empty()) {
      failed = lower_what;
      if (auto lowered = tx.Exec(lower_sql, lower_params); !lowered) return lowered.error();
      // Switched back after the decrement succeeds, so a later commit failure is named as the
      // removal's.
      failed = remove_what;
    }
    return true;
  });
  // failed holds whichever step was running when the transaction gave up.
  if (!removed) return wrap(failed, removed.error());
  return removed;
}

}  // namespace lorvane::repository
