#include "repository/collection_list.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <ctime>
#include <optional>
#include <unordered_map>

#include "repository/catalogue.hpp"
#include "repository/counters.hpp"
#include "repository/interactions.hpp"
#include "utils/log.hpp"

namespace lorvane::repository {

namespace {

constexpr std::string_view kBookmarks =
    "SELECT c.resource_id, c.created_at FROM collections c WHERE c.user_id = ? AND c.resource_type = ? ORDER "
    "BY c.created_at DESC";

constexpr std::string_view kDeleteBookmark =
    "DELETE FROM collections WHERE user_id = ? AND resource_type = ? AND resource_id = ?";

// A list of which only each item's first row is shown: its table, text
// column and order. The item's id is the column "<kind word>_id".
struct FirstOf {
  std::string_view table = {};  // empty: none
  std::string_view column = {};
  std::string_view order = "id";
};

// What one kind's list reads besides the bookmarks, and the words of its
// "[DEBUG]" lines.
struct Summary {
  // The item's texts as every kind reads them, NULL where the kind has none:
  // name, category, semester, description, cover.
  std::string_view texts = {};
  FirstOf first = {};              // the first tag, teacher or technology
  FirstOf image = {};              // none: the cover is the item's image
  std::string_view listWhat = {};  // "tags" in "Failed to query tool tags for ..."
  std::string_view listName = {};  // "tags" in "[DEBUG] Tool ID=7, tags=[...]"
};

constexpr Summary kToolSummary{.texts = "resource_name, category, NULL, description, NULL",
                               .first = {"tool_tags", "tag"},
                               .image = {"tool_images", "image_url", "sort_order, id"},
                               .listWhat = "tags",
                               .listName = "tags"};
constexpr Summary kCourseSummary{.texts = "name, NULL, semester, description, cover",
                                 .first = {"course_teachers", "teacher_name"},
                                 .listWhat = "teachers",
                                 .listName = "teachers"};
constexpr Summary kProjectSummary{.texts = "name, category, NULL, description, cover",
                                  .first = {"project_tech_stack", "tech"},
                                  .listWhat = "tech stack",
                                  .listName = "techStack"};

const Summary& SummaryOf(const kind::Kind& kind) {
  static constexpr const Summary* kSummaries[] = {&kToolSummary, &kCourseSummary, &kProjectSummary};
  return *kSummaries[static_cast<std::size_t>(kind.id)];
}

// The items of the whole list, "{}" taking the ids: id, the texts, and the
// counters views, loves, collections.
std::string ItemsStatement(const kind::Kind& kind, const Summary& s) {
  return fmt::format("SELECT {0}, {1}, views, loves, collections FROM {2} WHERE {0} IN ({{}})", kind.key,
                     s.texts, kind.table);
}

// The first row of each item's list, kept in the database (ROW_NUMBER), so
// that a long tag list or a large image is not sent only to be dropped.
std::string FirstStatement(const kind::Kind& kind, const FirstOf& list) {
  if (list.table.empty()) return {};
  return fmt::format(
      "SELECT {0}_id, {1} FROM (SELECT {0}_id, {1}, ROW_NUMBER() OVER (PARTITION BY {0}_id ORDER BY {2}) AS "
      "n "
      "FROM {3} WHERE {0}_id IN ({{}})) t WHERE n = 1",
      kind.word, list.column, list.order, list.table);
}

// "Tool" for "tool".
std::string Title(std::string_view word) {
  std::string title(word);
  if (!title.empty()) title[0] = static_cast<char>(title[0] - 'a' + 'A');
  return title;
}

struct Bookmark {
  std::int64_t id = 0;
  DateTime created;
};

using Items = std::unordered_map<std::int64_t, model::BookmarkedItem>;

// The items' texts and counters; a row that cannot be read is left out, so
// its item shows empty.
Result<Items> ReadItems(const Context& ctx, db::Conn& conn, std::string_view sql,
                        const std::vector<std::int64_t>& ids) {
  auto rows = UnlessCancelled(ctx, QueryByIDs(conn, sql, ids), db::Rows{});
  if (!rows) return rows.error();
  Items items;
  for (const auto& row : *rows) {
    model::BookmarkedItem item;
    std::optional<std::string> name, category, semester, description, cover;
    if (!row.Scan(item.id, name, category, semester, description, cover, item.views, item.loves,
                  item.collections)) {
      continue;
    }
    for (auto [to, from] : {std::pair{&item.name, &name},
                            {&item.category, &category},
                            {&item.semester, &semester},
                            {&item.description, &description},
                            {&item.cover, &cover}}) {
      *to = from->value_or("");
    }
    items[item.id] = std::move(item);
  }
  return items;
}

// A first-row list that could not be read gives every item none; the
// failure is passed to the caller to report per item.
struct FirstTexts {
  TextLists lists;
  std::optional<std::string> failure;
};
Result<FirstTexts> ReadFirst(const Context& ctx, db::Conn& conn, std::string_view sql,
                             const std::vector<std::int64_t>& ids) {
  FirstTexts out;
  if (sql.empty()) return out;
  auto lists = FirstTextByID(conn, sql, ids);
  if (lists) {
    out.lists = std::move(*lists);
  } else {
    if (ctx.Cancelled()) return lists.error();
    out.failure = lists.error().message;
  }
  return out;
}

// The item as the "[DEBUG]" line shows it.
std::string Describe(const model::BookmarkedItem& i) {
  return fmt::format(
      "{{resourceId:{} resourceType:{} name:{} category:{} semester:{} description:{} cover:{} first:{} "
      "image:{} views:{} loves:{} collections:{} created_at:{}}}",
      i.id, i.kind->word, i.name, i.category, i.semester, i.description, i.cover, i.first, i.images, i.views,
      i.loves, i.collections, FormatDateTime(i.bookmarked));
}

}  // namespace

std::string DebugTime(const DateTime& t) {
  std::tm local{};
  local.tm_year = t.year - 1900;
  local.tm_mon = t.month - 1;
  local.tm_mday = t.day;
  local.tm_hour = t.hour;
  local.tm_min = t.minute;
  local.tm_sec = t.second;
  local.tm_isdst = -1;
  std::time_t at = std::mktime(&local);
  std::tm zone{};
  if (at == static_cast<std::time_t>(-1) || localtime_r(&at, &zone) == nullptr) {
    return FormatDateTime(t);
  }
  long offset = zone.tm_gmtoff / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  return fmt::format("{} {}{:02}{:02} {}", FormatDateTime(t), sign, offset / 60, offset % 60,
                     zone.tm_zone ? zone.tm_zone : "");
}

Result<std::vector<model::BookmarkedItem>> CollectionsOf(db::Database& db, const Context& ctx,
                                                         std::int64_t user_id, const kind::Kind& kind) {
  auto conn = db.Acquire(ctx);
  if (!conn) return wrap("failed to query collections", conn.error());
  auto rows = conn->Query(kBookmarks, {user_id, kind.word});
  if (!rows) return wrap("failed to query collections", rows.error());
  std::vector<Bookmark> marks;
  std::vector<std::int64_t> ids;
  for (const auto& row : *rows) {
    Bookmark m;
    if (auto scanned = row.Scan(m.id, m.created); !scanned) {
      log::Debug(fmt::format("[DEBUG] Failed to scan collection row: {}\n", scanned.error().message));
      continue;
    }
    marks.push_back(m);
    ids.push_back(m.id);
  }
  std::vector<model::BookmarkedItem> out;
  if (marks.empty()) return out;
  const Summary& s = SummaryOf(kind);
  auto items = ReadItems(ctx, *conn, ItemsStatement(kind, s), ids);
  if (!items) return items.error();
  auto first = ReadFirst(ctx, *conn, FirstStatement(kind, s.first), ids);
  if (!first) return first.error();
  // A failed image read gives no image and no line.
  auto images = ReadFirst(ctx, *conn, FirstStatement(kind, s.image), ids);
  if (!images) return images.error();
  const std::string title = Title(kind.word);
  out.reserve(marks.size());
  for (const auto& m : marks) {
    log::Debug(fmt::format("[DEBUG] Processing {} with ID={}, createdAt={}\n", kind.word, m.id,
                           DebugTime(m.created)));
    if (first->failure) {
      log::Debug(fmt::format("[DEBUG] Failed to query {0} {1} for {0}_id={2}: {3}\n", kind.word, s.listWhat,
                             m.id, *first->failure));
    }
    model::BookmarkedItem item;
    if (auto found = items->find(m.id); found != items->end()) item = found->second;
    item.kind = &kind;
    item.id = m.id;
    item.bookmarked = m.created;
    item.first = ListOf(first->lists, m.id);
    log::Debug(fmt::format("[DEBUG] {} ID={}, {}={}\n", title, m.id, s.listName, item.first));
    if (!s.image.table.empty()) {
      item.images = ListOf(images->lists, m.id);
    } else if (!item.cover.empty()) {
      item.images = {item.cover};
    }
    log::Debug(fmt::format("[DEBUG] {} item: {}\n", title, Describe(item)));
    out.push_back(std::move(item));
  }
  return out;
}

Result<void> RemoveCollection(db::Database& db, const Context& ctx, std::int64_t user_id,
                              std::string_view kind_word, std::int64_t item_id) {
  // Any other word removes only bookmarks stored under it and moves no counter.
  const kind::Kind* kind = kind::Named(kind_word);
  std::string lower = kind ? StatementsOf(*kind, Mark::Collection).lower : std::string();
  auto removed = RemoveAndLower(db, ctx, kDeleteBookmark, {user_id, kind_word, item_id}, lower, {item_id},
                                "failed to delete collection", "failed to lower the collection count");
  if (!removed) return removed.error();
  return {};
}

}  // namespace lorvane::repository
