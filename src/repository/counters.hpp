#pragma once
// Removing an interaction row and lowering the item's counter as one change.

#include <string_view>

#include "db/database.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::repository {

// Runs remove_sql and, only when it removed a row, lower_sql, in one
// transaction (through Database::InTx, so a deadlock's victim runs again).
// The changed row decides, so of two concurrent removals of one row only one
// lowers the counter, and a failed counter update takes the removal back.
// Gives whether a row was removed. remove_what and lower_what name the steps
// in the error texts ("failed to <what>: cause").
Result<bool> RemoveAndLower(db::Database& db, const Context& ctx, std::string_view remove_sql,
                            const db::Params& remove_params, std::string_view lower_sql,
                            const db::Params& lower_params, std::string_view remove_what,
                            std::string_view lower_what);

}  // namespace lorvane::repository
