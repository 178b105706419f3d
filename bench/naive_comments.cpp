// naive_comments: the database work of one tool comment page as a naive
// implementation does it, the comment benchmark's baseline. Each thread holds
// its own connection and, until the time is up, cycles through the given
// tools: the page statement (newest 20 top-level comments), then for every
// comment its reply statement, each statement prepared, executed, fetched and
// closed. No HTTP and no JSON: this is only the database side of a page.
//
//   naive_comments --ids ID,ID,... [--host H] [--port P] [--user U]
//                  [--db NAME] [--threads N] [--duration SECONDS]
//                  [--page-size N]
//
// Prints one line: "pages/s=... p50_ms=... p99_ms=... pages=... errors=...".

#include <mysql.h>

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

namespace {

using Clock = std::chrono::steady_clock;

// The page statement and the per-comment reply statement, as a reader that
// asks for each comment's replies on its own would write them.
constexpr std::string_view kPage =
    "SELECT c.comment_id, c.user_id, c.content, c.love_count, c.reply_total, c.created_at, "
    "COALESCE(u.nickname, u.username) as nickname, COALESCE(u.avatar, '') as avatar "
    "FROM comments c JOIN users u ON c.user_id = u.id "
    "WHERE c.resource_type = 'tool' AND c.resource_id = ? AND c.parent_id IS NULL AND c.deleted_at IS NULL "
    "ORDER BY c.created_at DESC LIMIT ? OFFSET ?";
constexpr std::string_view kReplies =
    "SELECT c.comment_id, c.user_id, c.content, c.love_count, c.created_at, "
    "COALESCE(u.nickname, u.username) as nickname, COALESCE(u.avatar, '') as avatar, c.parent_id "
    "FROM comments c JOIN users u ON c.user_id = u.id "
    "WHERE c.parent_id = ? AND c.deleted_at IS NULL ORDER BY c.created_at ASC";

struct Options {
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

// One comment page: the page statement, then one reply statement per
// comment. The texts are kept as a real reader would keep them, then dropped.
bool Page(MYSQL* conn, long long tool_id, long long page_size) {
  std::vector<long long> ids;
  std::vector<std::string> texts;
  auto keep = [&](const std::vector<Column>& cols) {
    ids.push_back(cols[0].integer);
    texts.push_back(Text(cols[2]));
  };
  if (!RunStatement(conn, kPage, {tool_id, page_size, 0}, keep)) return false;
  for (std::size_t i = 0, n = ids.size(); i < n; ++i) {
    std::vector<std::string> replies;
    auto into = [&](const std::vector<Column>& cols) { replies.push_back(Text(cols[2])); };
    if (!RunStatement(conn, kReplies, {ids[i]}, into)) return false;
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
    if (name == "--ids") {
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
  return argc % 2 == 1 && !o.ids.empty() && o.threads > 0 && o.duration > 0 && o.port > 0;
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
                 "usage: naive_comments --ids ID,ID,... [--host H] [--port P] [--user U] [--db NAME]\n"
                 "                      [--threads N] [--duration SECONDS] [--page-size N]\n");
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
        // Threads start at different tools and cycle through all of them.
        std::size_t next = static_cast<std::size_t>(t) % o.ids.size();
        while (Clock::now() < deadline) {
          auto start = Clock::now();
          long long tool_id = o.ids[next];
          next = (next + 1) % o.ids.size();
          if (!Page(conn, tool_id, o.page_size)) {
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
    if (!r.failure.empty()) std::fprintf(stderr, "naive_comments: %s\n", r.failure.c_str());
  }
  std::sort(all.begin(), all.end());
  std::printf("pages/s=%.1f p50_ms=%.2f p99_ms=%.2f pages=%zu errors=%lld\n",
              static_cast<double>(all.size()) / elapsed, Percentile(all, 0.50), Percentile(all, 0.99),
              all.size(), errors);
  mysql_library_end();
  return errors == 0 ? 0 : 1;
}
