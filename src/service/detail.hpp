#pragma once
// The detail read that the tool and course services share.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "kind/kind.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::service {

// The item's detail with the caller's like and bookmark flags (a signed-in
// caller only; a failed check reads as false). No row is the kind's "not
// found"; any other failure is the repository's own.
template <class Detail, class Repository>
Result<Detail> DetailWithMarks(const Context& ctx, const Repository& repo, const kind::Kind& kind,
                               std::string_view item_id, std::int64_t user_id) {
  auto detail = repo.GetDetail(ctx, item_id);
  if (!detail) return detail.error();
  if (!*detail) return NotFound(std::string(kind.notFound));
  if (user_id > 0) {
    auto liked = repo.CheckUserLike(ctx, user_id, item_id);
    auto collected = repo.CheckUserCollect(ctx, user_id, item_id);
    (*detail)->liked = liked && *liked;
    (*detail)->collected = collected && *collected;
  }
  return std::move(**detail);
}

}  // namespace lorvane::service
