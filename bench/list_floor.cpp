// list_floor: the database work of one list page exactly as the server does
// it, used as the batched floor of the list benchmarks. It calls the
// repository functions the services call, over a database pool opened as the
// server opens its own (db::NewDatabase), so its statements can never drift
// from the server's. N threads each read pages until the time is up. No HTTP
// and no JSON: the server's figure over this one is what HTTP and JSON cost.
//
//   list_floor --kind KIND [--ids ID,ID,...] [--keyword WORD] [--owner ID]
//              [--port P] [--db NAME] [--threads N] [--duration SECONDS]
//              [--page-size N]
//
// KIND and the call each page makes:
//   tool, course, project  the first page of the list in its default order
//   tool-search, course-search, project-search
//                          the first page of the search for --keyword
//   comments               a tool's comment page with the replies; the tools
//                          to cycle through come from --ids
//   collection             the collection list of --owner, every kind
//   moderation             the review queue of every kind, one page each
//
// Prints one line on standard error: "pages/s=... p50_ms=... p99_ms=...
// pages=... errors=... cpu_s=... rows=...", rows being the rows of the first
// page read. Standard output carries the diagnostic lines the collection list
// writes, as the server's does.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "db/database.hpp"
#include "kind/kind.hpp"
#include "page_run.hpp"
#include "repository/comments.hpp"
#include "repository/course_repository.hpp"
#include "repository/moderation.hpp"
#include "repository/project_repository.hpp"
#include "repository/tool_repository.hpp"
#include "repository/user_repository.hpp"
#include "utils/log.hpp"

using namespace lorvane;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string kind;
  std::vector<std::string> ids;
  std::string keyword;
  std::int64_t owner = 0;
  std::string port = "3306";
  std::string db = "lorvane_bench";
  int threads = 32;
  double duration = 10;
  std::int64_t page_size = 20;
};

// One page read: the rows it gave, or the failure. item is the page's item
// for kinds whose list belongs to one.
using PageRead = std::function<Result<std::size_t>(const Context& ctx, const std::string& item)>;

template <class T>
Result<std::size_t> SizeOf(const Result<std::vector<T>>& page) {
  if (!page) return page.error();
  return page->size();
}

// The read a service makes for one page of the kind, with the arguments the
// handler passes for a request without filters.
PageRead ReaderFor(const Options& o, const std::shared_ptr<db::Database>& db) {
  const std::int64_t size = o.page_size;
  const model::Page first{.offset = 0, .limit = size};
  if (o.kind == "tool" || o.kind == "tool-search") {
    auto repo = repository::NewToolRepository(db);
    if (o.kind == "tool")
      return [repo, size](const Context& ctx, const std::string&) {
        return SizeOf(repo->GetTools(ctx, {}, {}, "", "", size));
      };
    return [repo, size, keyword = o.keyword](const Context& ctx, const std::string&) {
      return SizeOf(repo->Search(ctx, keyword, "", size));
    };
  }
  if (o.kind == "course" || o.kind == "course-search") {
    auto repo = repository::NewCourseRepository(db);
    if (o.kind == "course")
      return [repo, first](const Context& ctx, const std::string&) {
        return SizeOf(repo->GetCourses(ctx, "", {}, "", first));
      };
    return [repo, first, keyword = o.keyword](const Context& ctx, const std::string&) {
      return SizeOf(repo->Search(ctx, keyword, {}, first));
    };
  }
  if (o.kind == "project" || o.kind == "project-search") {
    auto repo = repository::NewProjectRepository(db);
    if (o.kind == "project")
      return [repo, first](const Context& ctx, const std::string&) {
        return SizeOf(repo->GetProjects(ctx, "", {}, "", first));
      };
    return [repo, first, keyword = o.keyword](const Context& ctx, const std::string&) {
      return SizeOf(repo->Search(ctx, keyword, {}, first));
    };
  }
  if (o.kind == "comments") {
    auto threads = std::make_shared<repository::CommentThreads>(db, kind::kTool);
    return [threads, size](const Context& ctx, const std::string& item) {
      return SizeOf(threads->Page(ctx, item, 0, size));
    };
  }
  if (o.kind == "collection") {
    // As the user service: every kind in turn, a failed kind answering null.
    auto repo = repository::NewUserRepository(db);
    return [repo, owner = o.owner](const Context& ctx, const std::string&) -> Result<std::size_t> {
      std::size_t rows = 0;
      for (const kind::Kind* k : kind::kAll) {
        auto list = repo->GetCollections(ctx, owner, *k);
        if (!list) return list.error();
        rows += list->size();
      }
      return rows;
    };
  }
  if (o.kind == "moderation") {
    // As the admin service for a queue of every kind.
    auto repo = repository::NewModerationRepository(db);
    return [repo, size](const Context& ctx, const std::string&) -> Result<std::size_t> {
      std::size_t rows = 0;
      for (const kind::Kind* k : kind::kAll) {
        auto page = repo->GetPending(ctx, *k, {.offset = 0, .limit = size});
        if (!page) return page.error();
        rows += page->size();
      }
      return rows;
    };
  }
  return nullptr;
}

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view name = argv[i];
    std::string value = argv[i + 1];
    if (name == "--kind") {
      o.kind = value;
    } else if (name == "--ids") {
      for (std::size_t start = 0; start <= value.size();) {
        std::size_t comma = std::min(value.find(',', start), value.size());
        if (comma > start) o.ids.push_back(value.substr(start, comma - start));
        start = comma + 1;
      }
    } else if (name == "--keyword") {
      o.keyword = value;
    } else if (name == "--owner") {
      o.owner = std::atoll(value.c_str());
    } else if (name == "--port") {
      o.port = value;
    } else if (name == "--db") {
      o.db = value;
    } else if (name == "--threads") {
      o.threads = std::atoi(value.c_str());
    } else if (name == "--duration") {
      o.duration = std::atof(value.c_str());
    } else if (name == "--page-size") {
      o.page_size = std::atoll(value.c_str());
    } else {
      return false;
    }
  }
  bool searches = o.kind.ends_with("-search");
  return argc % 2 == 1 && o.threads > 0 && o.duration > 0 && o.page_size > 0 &&
         (o.kind != "comments" || !o.ids.empty()) && (!searches || !o.keyword.empty()) &&
         (o.kind != "collection" || o.owner > 0);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: list_floor --kind KIND [--ids ID,ID,...] [--keyword WORD] [--owner ID]\n"
                 "                  [--port P] [--db NAME] [--threads N] [--duration SECONDS]\n"
                 "                  [--page-size N]\n"
                 "KIND: tool, course, project, tool-search, course-search, project-search,\n"
                 "      comments, collection, moderation\n");
    return 2;
  }
  auto db = db::NewDatabase("root@tcp(127.0.0.1:" + o.port + ")/" + o.db +
                            "?parseTime=true&loc=Local&charset=utf8mb4&collation=utf8mb4_unicode_ci");
  if (!db) {
    std::fprintf(stderr, "list_floor: %s\n", db.error().message.c_str());
    return 1;
  }
  PageRead read = ReaderFor(o, *db);
  if (!read) {
    std::fprintf(stderr, "list_floor: unknown kind %s\n", o.kind.c_str());
    return 2;
  }
  // One page first: its rows are reported, and a kind that reads nothing
  // would measure nothing.
  auto rows = read(Context(), o.ids.empty() ? std::string() : o.ids.front());
  if (!rows) {
    std::fprintf(stderr, "list_floor: %s\n", rows.error().message.c_str());
    return 1;
  }

  std::vector<bench::ThreadResult> results(static_cast<std::size_t>(o.threads));
  std::atomic<bool> go{false};
  Clock::time_point deadline;
  std::vector<std::thread> threads;
  for (int t = 0; t < o.threads; ++t) {
    threads.emplace_back([&, t] {
      bench::ThreadResult& r = results[static_cast<std::size_t>(t)];
      while (!go.load()) std::this_thread::yield();
      // Threads start at different items and cycle through all of them.
      std::size_t next = o.ids.empty() ? 0 : static_cast<std::size_t>(t) % o.ids.size();
      static const std::string kNone;
      while (Clock::now() < deadline) {
        const std::string& item = o.ids.empty() ? kNone : o.ids[next];
        if (!o.ids.empty()) next = (next + 1) % o.ids.size();
        auto start = Clock::now();
        // A context per page, as the server makes one per request.
        auto page = read(Context(), item);
        if (!page) {
          ++r.errors;
          r.failure = page.error().message;
          continue;
        }
        r.latencies_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
    });
  }
  auto start = Clock::now();
  deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.duration));
  go = true;
  for (auto& th : threads) th.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  log::Flush();
  auto summary = bench::Summarise(results, elapsed, "list_floor");
  std::fprintf(stderr, "%s rows=%zu\n", summary.line.c_str(), *rows);
  (void)(*db)->Close();
  return summary.errors == 0 ? 0 : 1;
}
