// naive_list: the database work of one list page as a naive implementation
// does it, used as the list benchmarks' baselines. Each thread holds its own
// connection and, until the time is up, runs the list statement (default
// order, one page), then the single-item reads for every row, each statement
// prepared, executed, fetched and closed. No HTTP and no JSON: this is only
// the database side of a page. The kinds:
//
//   tool     the tool list, then each tool's tags, images and contributors
//   course   the course list, then each course's first teacher, first
//            category, link count and file count
//   project  the project list, then each project's technologies and authors
//   comments a tool's comment page (newest top-level comments), then each
//            comment's replies; the tools to cycle through come from --ids
//   tool-search, course-search, project-search
//            the search statement for --keyword, then the reads of each row
//            the page shows: a tool's tags, first image and contributors; a
//            course's teachers and categories; a project's technologies and
//            authors
//   collection
//            the collection list of --owner: for each kind its bookmarks,
//            then for each bookmark the item, its first tag, teacher or
//            technology and, for a tool, its first image
//   moderation
//            the review queue of every kind (newest first, one page each),
//            then each entry's tags, first category or technologies
//
//   naive_list [--kind KIND] [--ids ID,ID,...] [--keyword WORD] [--owner ID]
//              [--host H] [--port P] [--user U] [--db NAME] [--threads N]
//              [--duration SECONDS] [--page-size N]
//
// Prints one line: "pages/s=... p50_ms=... p99_ms=... pages=... errors=...
// cpu_s=...", cpu_s being this process's own user and system time.

#include <mysql.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "page_run.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The same texts as the server's list statements with no filter and the
// default order; the course and project lists take a limit and an offset.
constexpr std::string_view kToolList =
    "SELECT t.resource_id, t.resource_type, t.resource_name, t.description, t.category, t.views, "
    "COALESCE((SELECT COUNT(*) FROM collections WHERE resource_type = 'tool' AND resource_id = "
    "t.resource_id), 0) "
    "as collections, t.loves, t.created_at, t.status, u.username"
    " FROM tools t LEFT JOIN users u ON t.submitter_id = u.id WHERE t.status = 'approved'"
    " ORDER BY t.created_at DESC LIMIT ?";
constexpr std::string_view kCourseList =
    "SELECT c.course_id, c.resource_type, c.name, c.semester, c.credit, c.cover, c.views, c.loves, "
    "c.collections, c.created_at FROM courses c WHERE 1=1 ORDER BY c.semester ASC, c.course_id ASC "
    "LIMIT ? OFFSET ?";
constexpr std::string_view kProjectList =
    "SELECT p.project_id, p.resource_type, p.name, p.description, p.category, p.cover, p.views, p.loves, "
    "COALESCE((SELECT COUNT(*) FROM collections WHERE resource_type = 'project' AND resource_id = "
    "p.project_id), 0) as collections, p.created_at FROM projects p WHERE p.status = 'approved' "
    "ORDER BY p.created_at DESC, p.project_id DESC LIMIT ? OFFSET ?";

// A tool's comment page, as the server's page statement with the kind word
// written in; it takes the tool id, a limit and an offset.
constexpr std::string_view kCommentPage =
    "SELECT c.comment_id, c.user_id, c.content, c.love_count, c.reply_total, c.created_at, "
    "COALESCE(u.nickname, u.username) as nickname, COALESCE(u.avatar, '') as avatar "
    "FROM comments c JOIN users u ON c.user_id = u.id "
    "WHERE c.resource_type = 'tool' AND c.resource_id = ? AND c.parent_id IS NULL AND c.deleted_at IS NULL "
    "ORDER BY c.created_at DESC LIMIT ? OFFSET ?";

// The search statements, as the server's with a keyword and no other filter;
// the course and project searches take a limit and an offset.
constexpr std::string_view kToolSearch =
    "SELECT t.resource_id, t.resource_type, t.resource_name, t.description, t.category, t.views, "
    "COALESCE((SELECT COUNT(*) FROM collections WHERE resource_type = 'tool' AND resource_id = "
    "t.resource_id), 0) as collections, t.loves, t.created_at"
    " FROM tools t LEFT JOIN users u ON t.submitter_id = u.id"
    " WHERE t.status = 'approved' AND (t.resource_name LIKE ? OR t.description LIKE ? OR"
    " t.description_detail LIKE ? OR"
    " EXISTS (SELECT 1 FROM tool_tags tt WHERE tt.tool_id = t.resource_id AND tt.tag LIKE ?))"
    " ORDER BY t.created_at DESC LIMIT ?";
constexpr std::string_view kCourseSearch =
    "SELECT c.course_id, c.resource_type, c.name, c.semester, c.credit, c.cover, c.views, c.loves, "
    "c.collections, c.created_at FROM courses c WHERE 1=1 AND (c.name LIKE ?) "
    "ORDER BY c.created_at DESC, c.course_id DESC LIMIT ? OFFSET ?";
constexpr std::string_view kProjectSearch =
    "SELECT p.project_id, p.resource_type, p.name, p.description, p.category, p.cover, p.views, p.loves, "
    "COALESCE((SELECT COUNT(*) FROM collections WHERE resource_type = 'project' AND resource_id = "
    "p.project_id), 0) as collections, p.created_at FROM projects p WHERE p.status = 'approved' "
    "AND (p.name LIKE ? OR p.description LIKE ? OR EXISTS (SELECT 1 FROM project_tech_stack pts WHERE "
    "pts.project_id = p.project_id AND pts.tech LIKE ?)) "
    "ORDER BY p.created_at DESC, p.project_id DESC LIMIT ? OFFSET ?";

// One kind of a user's bookmarks, newest first: the owner and the kind word.
constexpr std::string_view kBookmarks =
    "SELECT c.resource_id, c.created_at FROM collections c WHERE c.user_id = ? AND c.resource_type = ? "
    "ORDER BY c.created_at DESC";

// The review queue of each kind, as the server's page statements; each takes
// a limit and an offset.
constexpr std::string_view kPendingTools =
    "SELECT t.resource_id, t.resource_name, t.resource_link, t.description, t.category, NULL, "
    "'pending', t.created_at, NULL, NULL, u.username FROM tools t LEFT JOIN users u ON "
    "t.submitter_id = u.id WHERE t.status = 'pending' ORDER BY t.created_at DESC, t.resource_id "
    "DESC LIMIT ? OFFSET ?";
constexpr std::string_view kPendingCourses =
    "SELECT c.course_id, c.name, NULL, NULL, NULL, NULL, NULL, c.created_at, NULL, NULL, "
    "u.username FROM courses c LEFT JOIN (course_contributors cc JOIN users u ON u.id = cc.user_id) "
    "ON cc.course_id = c.course_id WHERE c.course_id IN (SELECT "
    "DISTINCT course_id FROM course_contributors) ORDER BY c.created_at DESC, c.course_id DESC, u.id "
    "LIMIT ? OFFSET ?";
constexpr std::string_view kPendingProjects =
    "SELECT p.project_id, p.name, NULL, p.description, p.category, p.github_url, p.status, "
    "p.created_at, p.audit_time, p.reject_reason, (SELECT u.username FROM project_authors pa2 JOIN "
    "users u ON pa2.user_id = u.id WHERE pa2.project_id = p.project_id ORDER BY pa2.user_id LIMIT 1) "
    "as username FROM projects p WHERE p.status = 'pending' ORDER BY p.created_at DESC, p.project_id "
    "DESC LIMIT ? OFFSET ?";

// The single-item reads each row gets, one statement each.
const std::vector<std::string_view> kToolReads = {
    "SELECT tag FROM tool_tags WHERE tool_id = ?",
    "SELECT image_url FROM tool_images WHERE tool_id = ? ORDER BY sort_order",
    "SELECT u.username FROM tool_contributors tc JOIN users u ON tc.user_id = u.id WHERE tc.tool_id = ?"};
const std::vector<std::string_view> kCourseReads = {
    "SELECT teacher_name FROM course_teachers WHERE course_id = ? LIMIT 1",
    "SELECT category FROM course_categories WHERE course_id = ? LIMIT 1",
    "SELECT COUNT(*) FROM course_resources_web WHERE course_id = ?",
    "SELECT COUNT(*) FROM course_resources_upload WHERE course_id = ?"};
const std::vector<std::string_view> kProjectReads = {
    "SELECT tech FROM project_tech_stack WHERE project_id = ?",
    "SELECT u.username FROM project_authors pa JOIN users u ON pa.user_id = u.id WHERE pa.project_id = ?"};
const std::vector<std::string_view> kCommentReads = {
    "SELECT c.comment_id, c.user_id, c.content, c.love_count, c.created_at, "
    "COALESCE(u.nickname, u.username) as nickname, COALESCE(u.avatar, '') as avatar, c.parent_id "
    "FROM comments c JOIN users u ON c.user_id = u.id "
    "WHERE c.parent_id = ? AND c.deleted_at IS NULL ORDER BY c.created_at ASC"};
// A search row shows only a tool's first image, and all of a course's
// teachers and categories.
const std::vector<std::string_view> kToolSearchReads = {
    "SELECT tag FROM tool_tags WHERE tool_id = ?",
    "SELECT image_url FROM tool_images WHERE tool_id = ? ORDER BY sort_order LIMIT 1",
    "SELECT u.username FROM tool_contributors tc JOIN users u ON tc.user_id = u.id WHERE tc.tool_id = ?"};
const std::vector<std::string_view> kCourseSearchReads = {
    "SELECT teacher_name FROM course_teachers WHERE course_id = ?",
    "SELECT category FROM course_categories WHERE course_id = ?"};
// A bookmark shows the item, its first tag, teacher or technology and a
// tool's first image (a course's and a project's image is its cover).
const std::vector<std::string_view> kBookmarkedToolReads = {
    "SELECT resource_id, resource_name, category, description, views, loves, collections FROM tools "
    "WHERE resource_id = ?",
    "SELECT tag FROM tool_tags WHERE tool_id = ? ORDER BY id LIMIT 1",
    "SELECT image_url FROM tool_images WHERE tool_id = ? ORDER BY sort_order, id LIMIT 1"};
const std::vector<std::string_view> kBookmarkedCourseReads = {
    "SELECT course_id, name, semester, description, cover, views, loves, collections FROM courses "
    "WHERE course_id = ?",
    "SELECT teacher_name FROM course_teachers WHERE course_id = ? ORDER BY id LIMIT 1"};
const std::vector<std::string_view> kBookmarkedProjectReads = {
    "SELECT project_id, name, category, description, cover, views, loves, collections FROM projects "
    "WHERE project_id = ?",
    "SELECT tech FROM project_tech_stack WHERE project_id = ? ORDER BY id LIMIT 1"};
// A queue entry shows a tool's tags, a course's first category, a project's
// technologies.
const std::vector<std::string_view> kPendingToolReads = {
    "SELECT tag FROM tool_tags WHERE tool_id = ? ORDER BY id"};
const std::vector<std::string_view> kPendingCourseReads = {
    "SELECT category FROM course_categories WHERE course_id = ? ORDER BY id LIMIT 1"};
const std::vector<std::string_view> kPendingProjectReads = {
    "SELECT tech FROM project_tech_stack WHERE project_id = ? ORDER BY id"};

// What a list statement's parameters are, in order.
enum class Arg { Limit, Offset, Item, Pattern, Owner, Word };

// One list statement of a page and the reads each of its rows gets; the
// first column of a row is the id the reads take.
struct Part {
  std::string_view list;
  std::vector<Arg> args;
  std::vector<std::string_view> reads;
  std::string_view word = {};  // the kind word Arg::Word stands for
};

struct Kind {
  std::string_view name;
  std::vector<Part> parts;
  bool Takes(Arg a) const {
    for (const auto& p : parts)
      for (Arg x : p.args)
        if (x == a) return true;
    return false;
  }
};

const std::vector<Kind>& Kinds() {
  using enum Arg;
  static const std::vector<Kind> kinds = {
      {"tool", {{kToolList, {Limit}, kToolReads}}},
      {"course", {{kCourseList, {Limit, Offset}, kCourseReads}}},
      {"project", {{kProjectList, {Limit, Offset}, kProjectReads}}},
      {"comments", {{kCommentPage, {Item, Limit, Offset}, kCommentReads}}},
      {"tool-search", {{kToolSearch, {Pattern, Pattern, Pattern, Pattern, Limit}, kToolSearchReads}}},
      {"course-search", {{kCourseSearch, {Pattern, Limit, Offset}, kCourseSearchReads}}},
      {"project-search", {{kProjectSearch, {Pattern, Pattern, Pattern, Limit, Offset}, kProjectReads}}},
      {"collection",
       {{kBookmarks, {Owner, Word}, kBookmarkedToolReads, "tool"},
        {kBookmarks, {Owner, Word}, kBookmarkedCourseReads, "course"},
        {kBookmarks, {Owner, Word}, kBookmarkedProjectReads, "project"}}},
      {"moderation",
       {{kPendingTools, {Limit, Offset}, kPendingToolReads},
        {kPendingCourses, {Limit, Offset}, kPendingCourseReads},
        {kPendingProjects, {Limit, Offset}, kPendingProjectReads}}},
  };
  return kinds;
}

struct Options {
  const Kind* kind = &Kinds()[0];
  std::vector<long long> ids;
  std::string keyword;
  long long owner = 0;
  std::string host = "127.0.0.1";
  unsigned port = 3306;
  std::string user = "root";
  std::string db = "lorvane_bench";
  int threads = 32;
  double duration = 10;
  long long page_size = 20;
};

// A statement parameter: an integer or a text.
struct Value {
  long long integer = 0;
  std::string text;
  bool is_text = false;
  Value(long long i) : integer(i) {}
  Value(std::string t) : text(std::move(t)), is_text(true) {}
};

// One result column, read as its own type: integers as integers, times as
// times, everything else as text.
struct Column {
  enum_field_types type = MYSQL_TYPE_STRING;
  long long integer = 0;
  MYSQL_TIME time{};
  std::vector<char> text;
  unsigned long length = 0;
  my_bool is_null = 0;
  my_bool error = 0;
};

bool IsInteger(enum_field_types t) {
  return t == MYSQL_TYPE_TINY || t == MYSQL_TYPE_SHORT || t == MYSQL_TYPE_LONG || t == MYSQL_TYPE_INT24 ||
         t == MYSQL_TYPE_LONGLONG;
}

bool IsTime(enum_field_types t) {
  return t == MYSQL_TYPE_DATETIME || t == MYSQL_TYPE_TIMESTAMP || t == MYSQL_TYPE_DATE;
}

// Prepares, binds the parameters, executes, fetches every row and closes the
// statement: the life of one statement in a naive reader. Each row's columns
// go to `on_row`.
template <class OnRow>
bool RunStatement(MYSQL* conn, std::string_view sql, std::vector<Value> params, OnRow on_row) {
  MYSQL_STMT* stmt = mysql_stmt_init(conn);
  if (!stmt) return false;
  bool ok = false;
  do {
    if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) break;
    std::vector<MYSQL_BIND> in(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
      in[i] = MYSQL_BIND{};
      if (params[i].is_text) {
        in[i].buffer_type = MYSQL_TYPE_STRING;
        in[i].buffer = params[i].text.data();
        in[i].buffer_length = params[i].text.size();
      } else {
        in[i].buffer_type = MYSQL_TYPE_LONGLONG;
        in[i].buffer = &params[i].integer;
      }
    }
    if (mysql_stmt_bind_param(stmt, in.data()) != 0) break;
    if (mysql_stmt_execute(stmt) != 0) break;
    my_bool update_max = 1;
    mysql_stmt_attr_set(stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &update_max);
    if (mysql_stmt_store_result(stmt) != 0) break;

    MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
    if (!meta) break;
    unsigned n = mysql_num_fields(meta);
    MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    std::vector<Column> cols(n);
    std::vector<MYSQL_BIND> out(n);
    for (unsigned i = 0; i < n; ++i) {
      Column& c = cols[i];
      MYSQL_BIND& b = out[i];
      b = MYSQL_BIND{};
      b.is_null = &c.is_null;
      b.error = &c.error;
      b.length = &c.length;
      if (IsInteger(fields[i].type)) {
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &c.integer;
      } else if (IsTime(fields[i].type)) {
        b.buffer_type = MYSQL_TYPE_DATETIME;
        b.buffer = &c.time;
      } else {
        c.text.resize(fields[i].max_length + 1);
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = c.text.data();
        b.buffer_length = c.text.size();
      }
      c.type = b.buffer_type;
    }
    mysql_free_result(meta);
    if (mysql_stmt_bind_result(stmt, out.data()) != 0) break;
    int rc;
    while ((rc = mysql_stmt_fetch(stmt)) == 0) on_row(cols);
    ok = rc == MYSQL_NO_DATA;
  } while (false);
  mysql_stmt_close(stmt);
  return ok;
}

std::string Text(const Column& c) { return c.is_null ? std::string() : std::string(c.text.data(), c.length); }

// The parameters of a part's list statement.
std::vector<Value> ListParams(const Part& part, const Options& o, long long item) {
  std::vector<Value> params;
  for (Arg a : part.args) {
    switch (a) {
      case Arg::Limit:
        params.emplace_back(o.page_size);
        break;
      case Arg::Offset:
        params.emplace_back(0LL);
        break;
      case Arg::Item:
        params.emplace_back(item);
        break;
      case Arg::Pattern:
        params.emplace_back("%" + o.keyword + "%");
        break;
      case Arg::Owner:
        params.emplace_back(o.owner);
        break;
      case Arg::Word:
        params.emplace_back(std::string(part.word));
        break;
    }
  }
  return params;
}

// One page: for each part, its list statement, then its reads for each row.
// The values are kept as a real reader would keep them, then dropped. item
// is the page's item for kinds whose list belongs to one.
bool Page(MYSQL* conn, const Options& o, long long item) {
  for (const Part& part : o.kind->parts) {
    std::vector<long long> ids;
    bool ok = RunStatement(conn, part.list, ListParams(part, o, item),
                           [&](const std::vector<Column>& cols) { ids.push_back(cols[0].integer); });
    if (!ok) return false;
    for (long long id : ids) {
      for (std::string_view read : part.reads) {
        std::vector<std::string> values;
        auto keep = [&values](const std::vector<Column>& cols) {
          if (cols[0].is_null) return;
          values.push_back(cols[0].type == MYSQL_TYPE_LONGLONG ? std::to_string(cols[0].integer)
                                                               : Text(cols[0]));
        };
        if (!RunStatement(conn, read, {Value(id)}, keep)) return false;
      }
    }
  }
  return true;
}

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--kind") {
      o.kind = nullptr;
      for (const auto& k : Kinds()) {
        if (k.name == value) o.kind = &k;
      }
      if (!o.kind) return false;
    } else if (name == "--ids") {
      for (const char* p = value; *p != '\0';) {
        char* end = nullptr;
        long long id = std::strtoll(p, &end, 10);
        if (end == p) return false;
        o.ids.push_back(id);
        p = *end == ',' ? end + 1 : end;
      }
    } else if (name == "--keyword") {
      o.keyword = value;
    } else if (name == "--owner") {
      o.owner = std::atoll(value);
    } else if (name == "--host") {
      o.host = value;
    } else if (name == "--port") {
      o.port = static_cast<unsigned>(std::atoi(value));
    } else if (name == "--user") {
      o.user = value;
    } else if (name == "--db") {
      o.db = value;
    } else if (name == "--threads") {
      o.threads = std::atoi(value);
    } else if (name == "--duration") {
      o.duration = std::atof(value);
    } else if (name == "--page-size") {
      o.page_size = std::atoll(value);
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && o.threads > 0 && o.duration > 0 && o.port > 0 &&
         (!o.kind->Takes(Arg::Item) || !o.ids.empty()) &&
         (!o.kind->Takes(Arg::Pattern) || !o.keyword.empty()) && (!o.kind->Takes(Arg::Owner) || o.owner > 0);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: naive_list [--kind KIND] [--ids ID,ID,...] [--keyword WORD] [--owner ID]\n"
                 "                  [--host H] [--port P] [--user U] [--db NAME] [--threads N]\n"
                 "                  [--duration SECONDS] [--page-size N]\n"
                 "KIND: tool, course, project, comments, tool-search, course-search,\n"
                 "      project-search, collection, moderation\n");
    return 2;
  }
  if (mysql_library_init(0, nullptr, nullptr) != 0) return 1;

  std::vector<bench::ThreadResult> results(static_cast<std::size_t>(o.threads));
  std::atomic<int> connected{0};
  std::atomic<bool> go{false};
  Clock::time_point deadline;
  std::vector<std::thread> threads;
  for (int t = 0; t < o.threads; ++t) {
    threads.emplace_back([&, t] {
      bench::ThreadResult& r = results[static_cast<std::size_t>(t)];
      mysql_thread_init();
      MYSQL* conn = mysql_init(nullptr);
      if (!mysql_real_connect(conn, o.host.c_str(), o.user.c_str(), nullptr, o.db.c_str(), o.port, nullptr,
                              0)) {
        r.failure = mysql_error(conn);
        ++r.errors;
      } else {
        mysql_set_character_set(conn, "utf8mb4");
      }
      ++connected;
      while (!go.load()) std::this_thread::yield();
      if (r.failure.empty()) {
        // Threads start at different items and cycle through all of them.
        std::size_t next = o.ids.empty() ? 0 : static_cast<std::size_t>(t) % o.ids.size();
        while (Clock::now() < deadline) {
          auto start = Clock::now();
          long long item = o.ids.empty() ? 0 : o.ids[next];
          if (!o.ids.empty()) next = (next + 1) % o.ids.size();
          if (!Page(conn, o, item)) {
            ++r.errors;
            r.failure = mysql_error(conn);
            break;  // a broken connection would only repeat the error
          }
          r.latencies_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
      }
      mysql_close(conn);
      mysql_thread_end();
    });
  }
  while (connected.load() < o.threads) std::this_thread::yield();
  auto start = Clock::now();
  deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.duration));
  go = true;
  for (auto& th : threads) th.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  auto summary = bench::Summarise(results, elapsed, "naive_list");
  std::printf("%s\n", summary.line.c_str());
  mysql_library_end();
  return summary.errors == 0 ? 0 : 1;
}
