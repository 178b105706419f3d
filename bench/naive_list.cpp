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
//
//   naive_list [--kind tool|course|project|comments] [--ids ID,ID,...]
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
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// The single-item reads each row gets, one statement each.
constexpr std::string_view kToolReads[] = {
    "SELECT tag FROM tool_tags WHERE tool_id = ?",
    "SELECT image_url FROM tool_images WHERE tool_id = ? ORDER BY sort_order",
    "SELECT u.username FROM tool_contributors tc JOIN users u ON tc.user_id = u.id WHERE tc.tool_id = ?"};
constexpr std::string_view kCourseReads[] = {
    "SELECT teacher_name FROM course_teachers WHERE course_id = ? LIMIT 1",
    "SELECT category FROM course_categories WHERE course_id = ? LIMIT 1",
    "SELECT COUNT(*) FROM course_resources_web WHERE course_id = ?",
    "SELECT COUNT(*) FROM course_resources_upload WHERE course_id = ?"};
constexpr std::string_view kProjectReads[] = {
    "SELECT tech FROM project_tech_stack WHERE project_id = ?",
    "SELECT u.username FROM project_authors pa JOIN users u ON pa.user_id = u.id WHERE pa.project_id = ?"};
constexpr std::string_view kCommentReads[] = {
    "SELECT c.comment_id, c.user_id, c.content, c.love_count, c.created_at, "
    "COALESCE(u.nickname, u.username) as nickname, COALESCE(u.avatar, '') as avatar, c.parent_id "
    "FROM comments c JOIN users u ON c.user_id = u.id "
    "WHERE c.parent_id = ? AND c.deleted_at IS NULL ORDER BY c.created_at ASC"};

struct Kind {
  std::string_view name;
  std::string_view list;
  bool offset;  // the list statement takes an offset after the limit
  bool item;    // the list statement takes an item id (from --ids) first
  const std::string_view* reads;
  std::size_t read_count;
};

constexpr Kind kKinds[] = {
    {"tool", kToolList, false, false, kToolReads, std::size(kToolReads)},
    {"course", kCourseList, true, false, kCourseReads, std::size(kCourseReads)},
    {"project", kProjectList, true, false, kProjectReads, std::size(kProjectReads)},
    {"comments", kCommentPage, true, true, kCommentReads, std::size(kCommentReads)},
};

struct Options {
  const Kind* kind = &kKinds[0];
  std::vector<long long> ids;
  std::string host = "127.0.0.1";
  unsigned port = 3306;
  std::string user = "root";
  std::string db = "lorvane_bench";
  int threads = 32;
  double duration = 10;
  long long page_size = 20;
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

// Prepares, binds the integer parameters, executes, fetches every row and
// closes the statement: the life of one statement in a naive reader. Each
// row's columns go to `on_row`.
template <class OnRow>
bool RunStatement(MYSQL* conn, std::string_view sql, std::vector<long long> params, OnRow on_row) {
  MYSQL_STMT* stmt = mysql_stmt_init(conn);
  if (!stmt) return false;
  bool ok = false;
  do {
    if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) break;
    std::vector<MYSQL_BIND> in(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
      in[i] = MYSQL_BIND{};
      in[i].buffer_type = MYSQL_TYPE_LONGLONG;
      in[i].buffer = &params[i];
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

// One list page: the list statement, then the kind's reads for each row.
// The values are kept as a real reader would keep them, then dropped. item
// is the page's item for kinds whose list belongs to one.
bool Page(MYSQL* conn, const Kind& kind, long long page_size, long long item) {
  std::vector<long long> ids;
  std::vector<long long> list_params;
  if (kind.item) list_params.push_back(item);
  list_params.push_back(page_size);
  if (kind.offset) list_params.push_back(0);
  bool ok = RunStatement(conn, kind.list, list_params,
                         [&](const std::vector<Column>& cols) { ids.push_back(cols[0].integer); });
  if (!ok) return false;
  for (long long id : ids) {
    for (std::size_t r = 0; r < kind.read_count; ++r) {
      std::vector<std::string> values;
      auto keep = [&values](const std::vector<Column>& cols) {
        if (cols[0].is_null) return;
        values.push_back(cols[0].type == MYSQL_TYPE_LONGLONG ? std::to_string(cols[0].integer)
                                                             : Text(cols[0]));
      };
      if (!RunStatement(conn, kind.reads[r], {id}, keep)) return false;
    }
  }
  return true;
}

struct ThreadResult {
  std::vector<double> latencies_ms;
  long long errors = 0;
  std::string failure;
};

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--kind") {
      o.kind = nullptr;
      for (const auto& k : kKinds) {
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
  return argc % 2 == 1 && o.threads > 0 && o.duration > 0 && o.port > 0 && (!o.kind->item || !o.ids.empty());
}

double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: naive_list [--kind tool|course|project|comments] [--ids ID,ID,...]\n"
                 "                  [--host H] [--port P] [--user U] [--db NAME] [--threads N]\n"
                 "                  [--duration SECONDS] [--page-size N]\n");
    return 2;
  }
  if (mysql_library_init(0, nullptr, nullptr) != 0) return 1;

  std::vector<ThreadResult> results(static_cast<std::size_t>(o.threads));
  std::atomic<int> connected{0};
  std::atomic<bool> go{false};
  Clock::time_point deadline;
  std::vector<std::thread> threads;
  for (int t = 0; t < o.threads; ++t) {
    threads.emplace_back([&, t] {
      ThreadResult& r = results[static_cast<std::size_t>(t)];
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
          if (!Page(conn, *o.kind, o.page_size, item)) {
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

  std::vector<double> all;
  long long errors = 0;
  for (const auto& r : results) {
    all.insert(all.end(), r.latencies_ms.begin(), r.latencies_ms.end());
    errors += r.errors;
    if (!r.failure.empty()) std::fprintf(stderr, "naive_list: %s\n", r.failure.c_str());
  }
  std::sort(all.begin(), all.end());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  std::printf("pages/s=%.1f p50_ms=%.2f p99_ms=%.2f pages=%zu errors=%lld cpu_s=%.3f\n",
              static_cast<double>(all.size()) / elapsed, Percentile(all, 0.50), Percentile(all, 0.99),
              all.size(), errors, seconds(usage.ru_utime) + seconds(usage.ru_stime));
  mysql_library_end();
  return errors == 0 ? 0 : 1;
}
