// The personal collection list of a user with 100 bookmarks of mixed kinds,
// read as the server reads it (one statement per kind of data for the whole
// list) beside a naive reader (the item and its lists read per bookmark),
// and one page of the moderation queue. Runs the repository code directly on
// a private database, one caller at a time, so the figures compare the reads
// themselves, without HTTP.
//
//   collection_bench PORT [ITERATIONS]
//
// Creates (and at the end drops) the database lorvane_bench_collections on
// the MariaDB at 127.0.0.1:PORT, loaded from db/schema.sql by the caller.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "repository/collection_list.hpp"
#include "repository/moderation.hpp"

using namespace lorvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTools = 40, kCourses = 30, kProjects = 30;

void Must(Result<db::ExecResult> r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", what, r.error().message.c_str());
    std::exit(1);
  }
}

void Seed(db::Database& db) {
  auto ctx = Context::Background();
  Must(db.Exec(
           ctx,
           "INSERT INTO users (id, username, nickname, email, password) VALUES (1, 'u', 'u', 'u@x.io', 'h')"),
       "user");
  // 500 items of each kind, every fifth one pending, each with three tags,
  // two images, two teachers or three technologies.
  for (int i = 1; i <= 500; ++i) {
    std::string status = i % 5 == 0 ? "pending" : "approved";
    Must(db.Exec(ctx,
                 "INSERT INTO tools (resource_id, resource_name, resource_link, description, category, "
                 "submitter_id, status, created_at) VALUES (?, ?, 'https://x.io', 'a tool of the bench', "
                 "'Editor', "
                 "1, ?, NOW() - INTERVAL ? MINUTE)",
                 {i, "tool " + std::to_string(i), status, i}),
         "tool");
    Must(db.Exec(ctx, "INSERT INTO tool_tags (tool_id, tag) VALUES (?, 'a'), (?, 'b'), (?, 'c')", {i, i, i}),
         "tags");
    Must(db.Exec(ctx,
                 "INSERT INTO tool_images (tool_id, image_url, sort_order) VALUES (?, '/i/2.png', 1), (?, "
                 "'/i/1.png', 0)",
                 {i, i}),
         "images");
    Must(db.Exec(
             ctx,
             "INSERT INTO courses (course_id, name, semester, description, cover, created_at) VALUES (?, ?, "
             "'2026', 'a course', '/c.png', NOW() - INTERVAL ? MINUTE)",
             {i, "course " + std::to_string(i), i}),
         "course");
    Must(db.Exec(ctx, "INSERT INTO course_teachers (course_id, teacher_name) VALUES (?, 'A'), (?, 'B')",
                 {i, i}),
         "teachers");
    if (i % 5 == 0)
      Must(db.Exec(ctx, "INSERT INTO course_contributors (course_id, user_id) VALUES (?, 1)", {i}), "cc");
    Must(db.Exec(ctx,
                 "INSERT INTO projects (project_id, name, description, category, cover, status, created_at) "
                 "VALUES "
                 "(?, ?, 'a project', 'Web', '/p.png', ?, NOW() - INTERVAL ? MINUTE)",
                 {i, "project " + std::to_string(i), status, i}),
         "project");
    Must(db.Exec(ctx,
                 "INSERT INTO project_tech_stack (project_id, tech) VALUES (?, 'C++'), (?, 'Go'), (?, 'SQL')",
                 {i, i, i}),
         "tech");
    Must(db.Exec(ctx, "INSERT INTO project_authors (project_id, user_id) VALUES (?, 1)", {i}), "authors");
  }
  auto mark = [&](const char* kind, int n) {
    for (int k = 1; k <= n; ++k) {
      Must(db.Exec(
               ctx,
               "INSERT INTO collections (user_id, resource_type, resource_id, created_at) VALUES (1, ?, ?, "
               "NOW() - INTERVAL ? SECOND)",
               {kind, k * 7, k}),
           "bookmark");
    }
  };
  mark("tool", kTools);
  mark("course", kCourses);
  mark("project", kProjects);
}

// What a straightforward reader does: the bookmarks of a kind, then for each
// bookmark the item and its first list entries, statement by statement.
std::size_t NaiveList(db::Database& db) {
  auto ctx = Context::Background();
  auto conn = db.Acquire(ctx);
  if (!conn) std::exit(1);
  std::size_t rows = 0;
  struct Kind {
    const char* word;
    std::vector<const char*> reads;
  };
  const Kind kinds[] = {
      {"tool",
       {"SELECT resource_name, category, description, views, collections, loves FROM tools WHERE resource_id "
        "= ?",
        "SELECT tag FROM tool_tags WHERE tool_id = ? LIMIT 1",
        "SELECT image_url FROM tool_images WHERE tool_id = ? ORDER BY sort_order LIMIT 1"}},
      {"course",
       {"SELECT name, semester, description, cover, views, loves, collections FROM courses WHERE course_id = "
        "?",
        "SELECT teacher_name FROM course_teachers WHERE course_id = ? LIMIT 1",
        "SELECT category FROM course_categories WHERE course_id = ? LIMIT 1"}},
      {"project",
       {"SELECT name, category, description, cover, views, loves, collections FROM projects WHERE project_id "
        "= ?",
        "SELECT tech FROM project_tech_stack WHERE project_id = ? LIMIT 1",
        "SELECT image_url FROM project_images WHERE project_id = ? ORDER BY sort_order LIMIT 1"}},
  };
  for (const auto& kind : kinds) {
    auto marks = conn->Query(
        "SELECT c.resource_id, c.created_at FROM collections c WHERE c.user_id = ? AND c.resource_type = ? "
        "ORDER "
        "BY c.created_at DESC",
        {1, kind.word});
    if (!marks) std::exit(1);
    for (const auto& m : *marks) {
      std::int64_t id = 0;
      (void)m.Scan(id);
      for (const char* sql : kind.reads) {
        auto r = conn->Query(sql, {id});
        if (r) rows += r->size();
      }
    }
  }
  return rows;
}

std::size_t BatchedList(db::Database& db) {
  std::size_t n = 0;
  for (const kind::Kind* kind : kind::kAll) {
    auto items = repository::CollectionsOf(db, Context::Background(), 1, *kind);
    if (!items) std::exit(1);
    n += items->size();
  }
  return n;
}

std::size_t QueuePage(db::Database& db) {
  auto ctx = Context::Background();
  std::size_t n = 0;
  for (const kind::Kind* kind : kind::kAll) {
    auto page = repository::PendingOf(db, ctx, *kind, {20, 10});
    if (!page) std::exit(1);
    n += page->size();
  }
  return n;
}

template <class F>
double PerSecond(const char* name, int iterations, F&& f) {
  f();  // warm: statements prepared, pages cached
  auto start = Clock::now();
  std::size_t total = 0;
  for (int i = 0; i < iterations; ++i) total += f();
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  double rate = iterations / secs;
  std::fprintf(stderr, "%-24s %8.1f /s  %7.3f ms each  (%zu rows per run)\n", name, rate, 1000.0 / rate,
               total / iterations);
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PORT [ITERATIONS]\n", argv[0]);
    return 2;
  }
  int iterations = argc > 2 ? std::atoi(argv[2]) : 300;
  std::string dsn =
      std::string("root@tcp(127.0.0.1:") + argv[1] +
      ")/lorvane_bench_collections?parseTime=true&loc=Local&charset=utf8mb4&collation=utf8mb4_unicode_ci";
  auto db = db::Database::Open(dsn);
  if (!db) {
    std::fprintf(stderr, "open: %s\n", db.error().message.c_str());
    return 1;
  }
  Seed(**db);
  // The "[DEBUG]" lines go to standard output; the caller sends them away.
  std::fprintf(stderr, "100 bookmarks (%d tools, %d courses, %d projects), %d runs each\n", kTools, kCourses,
               kProjects, iterations);
  double naive = PerSecond("naive collection list", iterations, [&] { return NaiveList(**db); });
  double batched = PerSecond("collection list", iterations, [&] { return BatchedList(**db); });
  PerSecond("moderation queue page", iterations, [&] { return QueuePage(**db); });
  std::fprintf(stderr, "collection list / naive: %.1fx\n", batched / naive);
  return 0;
}
