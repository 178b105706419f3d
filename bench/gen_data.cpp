// gen_data: writes a large, deterministic Lorvane catalogue as SQL (multi-row
// INSERTs) to standard output, for loading into an empty database made from
// db/schema.sql:
//
//   gen_data [--users N] [--tools N] [--tags N] [--images N] [--contributors N]
//            [--bookmarks N] [--likes N] [--comments N] [--courses N]
//            [--teachers N] [--course-categories N] [--course-contributors N]
//            [--course-links N] [--course-files N] [--projects N] [--techs N]
//            [--project-images N] [--authors N] [--project-bookmarks N]
//            [--seed N] | mariadb ... DB
//
// The same options always give the same bytes. Tool names and descriptions
// come from word lists; the word "code" appears in about a quarter of the
// names and descriptions (and in some long descriptions), so the search
// benchmark has a common word to look for. Courses and projects come from
// word lists too, each table from a stream of its own.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

// Row counts per table, each set by the --option of the same name, plus the seed of the streams.
// The counts are upper limits: Pairs, and the per-item caps in Tags, Contributors and UserRows,
// can write fewer rows than asked for.
struct Sizes {
  std::int64_t users = 2000;
  std::int64_t tools = 10000;
  std::int64_t tags = 50000;
  std::int64_t images = 30000;
  std::int64_t contributors = 15000;
  std::int64_t bookmarks = 100000;
  std::int64_t likes = 20000;
  std::int64_t comments = 20000;
  std::int64_t courses = 5000;
  std::int64_t teachers = 8000;
  std::int64_t course_categories = 9000;
  std::int64_t course_contributors = 8000;
  std::int64_t course_links = 15000;
  std::int64_t course_files = 8000;
  std::int64_t projects = 10000;
  std::int64_t techs = 30000;
  std::int64_t project_images = 20000;
  std::int64_t authors = 15000;
  std::int64_t project_bookmarks = 30000;
  std::uint64_t seed = 20250101;
};

// A 64-bit LCG (Knuth's MMIX constants); the high bits are the usable ones.
class Rng {
 public:
  // The seed goes through one multiply-add before the first step, so a stream does not start from
  // the raw seed value.
  explicit Rng(std::uint64_t seed) : state_(seed * 2862933555777941757ULL + 3037000493ULL) {}
  std::uint64_t Next() {
    // One LCG step. The arithmetic wraps modulo 2^64 because state_ is unsigned.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // Only the top 31 bits (64 - 33) are returned, so every value is below 2^31 and prints as at
    // most eight hex digits.
    return state_ >> 33;
  }
  // Uniform in [0, n).
  std::int64_t Below(std::int64_t n) { return n <= 0 ? 0 : static_cast<std::int64_t>(Next() % n); }
  // Skewed towards small values: a few popular items get most of the activity.
  std::int64_t Skewed(std::int64_t n) {
    // u takes one of a million evenly spaced steps in [0, 1). Squaring it piles values near zero:
    // with n = 100, u = 0.5 gives 25, so half of all draws fall below 25 and only about 29% reach
    // 50 or more.
    double u = static_cast<double>(Next() % 1000000) / 1000000.0;
    // The min keeps the result at most n - 1. Callers add 1 to get a 1-based id.
    return std::min<std::int64_t>(n - 1, static_cast<std::int64_t>(u * u * n));
  }
  template <class T, std::size_t N>
  const T& Pick(const std::array<T, N>& items) {
    // Each Pick takes exactly one Below draw, so it advances the stream by one step whatever the
    // list holds.
    return items[Below(static_cast<std::int64_t>(N))];
  }

 private:
  std::uint64_t state_;
};

// Picks index into these lists by position, so reordering, adding or removing an entry changes the
// text produced for the same draws.
constexpr std::array<std::string_view, 24> kAdjectives = {
    "Rapid",  "Open",  "Smart",  "Tiny",   "Cloud", "Secure", "Visual", "Quick",
    "Simple", "Swift", "Modern", "Shared", "Live",  "Deep",   "Clean",  "Solid",
    "Bright", "Lean",  "Agile",  "Static", "Micro", "Hyper",  "Pure",   "Native"};
constexpr std::array<std::string_view, 24> kNouns = {
    "Builder", "Runner",  "Editor",   "Linter", "Profiler", "Tracer",    "Studio",  "Notebook",
    "Monitor", "Gateway", "Compiler", "Shell",  "Debugger", "Formatter", "Bundler", "Scanner",
    "Planner", "Viewer",  "Mapper",   "Sync",   "Board",    "Lab",       "Forge",   "Kit"};
// Topics go into names and descriptions; "code" is the common word.
constexpr std::array<std::string_view, 12> kTopics = {"code", "data",   "code",     "web", "testing", "cloud",
                                                      "code", "design", "security", "api", "network", "docs"};
constexpr std::array<std::string_view, 10> kCategories = {
    "Editor", "Version control", "DevOps",     "Testing",       "Debugging",
    "Design", "Database",        "Networking", "Documentation", "Productivity"};
// Both Tags and Techs draw from this list, and its 48 entries are also the most distinct tags or
// technologies one item can get.
constexpr std::array<std::string_view, 48> kTagWords = {
    "python",  "javascript", "typescript", "go",         "rust",     "java",    "kotlin",      "swift",
    "c++",     "c",          "cli",        "gui",        "web",      "desktop", "mobile",      "linux",
    "windows", "macos",      "docker",     "kubernetes", "ci",       "cd",      "git",         "sql",
    "nosql",   "graphql",    "rest",       "http",       "testing",  "unit",    "e2e",         "lint",
    "format",  "debug",      "profiling",  "tracing",    "logging",  "metrics", "security",    "auth",
    "design",  "ui",         "ux",         "docs",       "markdown", "free",    "open-source", "beginner"};
// These sentences serve as tool details, course descriptions and project details.
constexpr std::array<std::string_view, 12> kSentences = {
    "It keeps everyday work fast and predictable.",
    "Works offline and syncs when you are back online.",
    "Plugins cover most languages and frameworks.",
    "Teams use it to review code before it ships.",
    "Configuration lives in one readable file.",
    "It runs on Linux, macOS and Windows.",
    "A free tier covers small projects and students.",
    "The command line and the web view share one engine.",
    "Good defaults mean little set-up for a new project.",
    "It explains every warning with a short example.",
    "Large repositories stay responsive.",
    "Exports reports as HTML, JSON or plain text."};
constexpr std::array<std::string_view, 10> kCommentTexts = {"Great tool, I use it every day.",
                                                            "Helped me a lot with my course project.",
                                                            "The set-up took a while but it was worth it.",
                                                            "Does anyone know a free alternative?",
                                                            "Works well with large code bases.",
                                                            "The documentation could be better.",
                                                            "Thanks for sharing!",
                                                            "I prefer the command line version.",
                                                            "Crashed once on my laptop, otherwise fine.",
                                                            "Recommended by our teacher."};

// Course names are level, subject and id. The 6 × 16 level and subject pairs repeat, but the
// trailing id keeps each name distinct.
constexpr std::array<std::string_view, 6> kCourseLevels = {"Introduction to", "Advanced",       "Applied",
                                                           "Topics in",       "Foundations of", "Practical"};
constexpr std::array<std::string_view, 16> kCourseSubjects = {"Algorithms",
                                                              "Databases",
                                                              "Computer Networks",
                                                              "Compilers",
                                                              "Operating Systems",
                                                              "Machine Learning",
                                                              "Web Development",
                                                              "Computer Graphics",
                                                              "Security",
                                                              "Distributed Systems",
                                                              "Software Engineering",
                                                              "Statistics",
                                                              "Linear Algebra",
                                                              "Discrete Mathematics",
                                                              "Human-Computer Interaction",
                                                              "Cloud Computing"};
constexpr std::array<std::string_view, 8> kSemesters = {"2022-fall",   "2023-spring", "2023-fall",
                                                        "2024-spring", "2024-fall",   "2025-spring",
                                                        "2025-fall",   "2026-spring"};
constexpr std::array<std::string_view, 12> kCourseCategories = {
    "Computer science", "Mathematics", "Systems",  "Theory",    "Data", "Web",
    "Security",         "Graphics",    "Networks", "Languages", "AI",   "Engineering"};
// Teacher names combine these first and last names: 144 combinations, so names repeat across
// courses.
constexpr std::array<std::string_view, 12> kFirstNames = {"Anna",  "Ben",   "Chen", "Dana", "Emil", "Fatima",
                                                          "Goran", "Hanna", "Ivan", "Jun",  "Kira", "Luis"};
constexpr std::array<std::string_view, 12> kLastNames = {"Novak",  "Okafor", "Varga",    "Weber",
                                                         "Raman",  "Keller", "Silva",    "Tanaka",
                                                         "Moreau", "Larsen", "Kowalski", "Haddad"};
constexpr std::array<std::string_view, 10> kProjectCategories = {
    "Web", "Mobile", "Games", "Graphics", "Tools", "Data", "AI", "Systems", "Education", "Security"};

// Every demo password hash in db/demo.sql is the same one; reuse it.
constexpr std::string_view kPasswordHash = "$2b$10$W0W1Ksekg3aZrpN4vwBcMeQ2ylf1brZC67o/zb6B5s.sRLDRaHSGy";

// 2025-01-01 00:00:00, as a count of seconds; times are written as wall-clock
// text, so no zone is involved.
constexpr std::int64_t kYearSeconds = 365LL * 24 * 3600;

// tm_year counts from 1900. timegm reads the fields as UTC and gmtime_r turns the sum back into
// UTC fields, so the printed text does not depend on the machine's time zone. An offset of 3600
// prints one hour after the base. Callers pass offsets from 0 up to kYearSeconds plus one hour.
std::string TimeText(std::int64_t offset_seconds) {
  std::tm tm{};
  tm.tm_year = 125;
  tm.tm_mon = 0;
  tm.tm_mday = 1;
  std::time_t base = timegm(&tm);
  std::time_t t = base + static_cast<std::time_t>(offset_seconds);
  std::tm out{};
  gmtime_r(&t, &out);
  char buf[32];
  // buf holds the 19 characters of "YYYY-MM-DD HH:MM:SS" plus the terminator.
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &out);
  return buf;
}

// SQL string literal; the word lists hold no quotes, but stay safe anyway.
std::string Quote(std::string_view text) {
  // The backslash is escaped along with the quote, since MariaDB's default mode reads a backslash
  // as an escape character. The text O'Neil comes out as 'O\'Neil'.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

// Buffers one table's rows and flushes them as INSERTs of kBatch rows.
class Inserter {
 public:
  // head_ is the "INSERT INTO t (...) VALUES" prefix, written again at the start of each batch.
  Inserter(std::string head) : head_(std::move(head)) {}
  // Rows still buffered when the Inserter goes out of scope are written here, so a table
  // function's output is complete once it returns. For 2500 rows the statements hold 1000, 1000
  // and 500 rows, the last written by this destructor.
  ~Inserter() { Flush(); }
  void Row(const std::string& values) {
    // The first row of a batch opens a new statement with the head. Later rows are joined with
    // commas, each on its own indented line.
    buf_ += rows_ == 0 ? head_ + "\n  (" : ",\n  (";
    buf_ += values;
    buf_ += ')';
    // A full batch is written at once, which keeps buf_ to about 1000 rows of text.
    if (++rows_ == kBatch) Flush();
  }
  void Flush() {
    // An empty buffer writes nothing. A table with zero rows emits no INSERT, and a row count that
    // is an exact multiple of kBatch gets no empty statement from the destructor.
    if (rows_ == 0) return;
    buf_ += ";\n";
    std::fwrite(buf_.data(), 1, buf_.size(), stdout);
    buf_.clear();
    rows_ = 0;
  }

 private:
  static constexpr int kBatch = 1000;
  std::string head_;
  std::string buf_;
  int rows_ = 0;
};

std::string Num(std::int64_t n) { return std::to_string(n); }

// Spreads `total` items over `owners` owners at random: how many each gets.
std::vector<int> Spread(Rng& rng, std::int64_t total, std::int64_t owners) {
  // One counter per owner. Callers read the counter of the 1-based id as counts[id - 1].
  std::vector<int> counts(static_cast<std::size_t>(owners), 0);
  // Each item goes to a uniformly drawn owner, so counts scatter around total / owners. 50000 tags
  // over 10000 tools average 5 per tool, with some tools getting none. With no owners the loop is
  // skipped and the vector is empty.
  for (std::int64_t i = 0; i < total && owners > 0; ++i) ++counts[rng.Below(owners)];
  return counts;
}

// Unique (user, item) pairs over `items` items, skewed towards popular ones.
std::vector<std::pair<std::int64_t, std::int64_t>> Pairs(Rng& rng, std::int64_t count, std::int64_t users,
                                                         std::int64_t items) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  // room is the number of distinct (user, item) pairs there could be.
  std::int64_t room = users * items;
  // With 2000 users and 10000 tools the cap is 10,000,000, far above the default counts. It only
  // cuts in for very small sizes, where it leaves at least half of all pairs undrawn.
  count = std::min(count, room / 2);
  out.reserve(static_cast<std::size_t>(count));
  std::unordered_set<std::uint64_t> seen;
  // Reserving twice the count keeps the set from rehashing while the loop fills it.
  seen.reserve(static_cast<std::size_t>(count) * 2);
  while (static_cast<std::int64_t>(out.size()) < count) {
    // Users are drawn uniformly but items are skewed, so low-numbered items collect most of the
    // bookmarks and likes.
    std::int64_t user = rng.Below(users) + 1;
    std::int64_t tool = rng.Skewed(items) + 1;
    // The pair is packed into one key as user × 2^32 + item. A duplicate draw is discarded and
    // drawn again, so the result holds exactly count distinct pairs, in the order they were drawn.
    if (seen.insert(static_cast<std::uint64_t>(user) * 4294967296ULL + static_cast<std::uint64_t>(tool))
            .second) {
      out.emplace_back(user, tool);
    }
  }
  return out;
}

bool ParseArgs(int argc, char** argv, Sizes& s) {
  struct Opt {
    const char* name;
    std::int64_t* value;
  };
  // The seed is parsed through a signed copy because every option goes through the same
  // std::int64_t pointer. It is written back as unsigned after the loop.
  std::int64_t seed = static_cast<std::int64_t>(s.seed);
  Opt opts[] = {{"--users", &s.users},
                {"--tools", &s.tools},
                {"--tags", &s.tags},
                {"--images", &s.images},
                {"--contributors", &s.contributors},
                {"--bookmarks", &s.bookmarks},
                {"--likes", &s.likes},
                {"--comments", &s.comments},
                {"--courses", &s.courses},
                {"--teachers", &s.teachers},
                {"--course-categories", &s.course_categories},
                {"--course-contributors", &s.course_contributors},
                {"--course-links", &s.course_links},
                {"--course-files", &s.course_files},
                {"--projects", &s.projects},
                {"--techs", &s.techs},
                {"--project-images", &s.project_images},
                {"--authors", &s.authors},
                {"--project-bookmarks", &s.project_bookmarks},
                {"--seed", &seed}};
  for (int i = 1; i < argc; ++i) {
    bool known = false;
    for (auto& o : opts) {
      // An option only matches when a value follows it. A trailing option with no value leaves
      // known false, and the parse fails.
      if (std::strcmp(argv[i], o.name) == 0 && i + 1 < argc) {
        char* end = nullptr;
        long long v = std::strtoll(argv[++i], &end, 10);
        // Values with trailing characters ("12x") or a minus sign are refused, so no size ends up
        // below zero.
        if (*end != '\0' || v < 0) return false;
        *o.value = v;
        known = true;
      }
    }
    // Any unknown word fails the whole parse, and main then prints the usage text.
    if (!known) return false;
  }
  s.seed = static_cast<std::uint64_t>(seed);
  // Users and tools must be at least one, since later tables take user ids as Below(s.users) + 1
  // and tool ids from s.tools.
  return s.users > 0 && s.tools > 0;
}

void Users(Rng& rng, const Sizes& s) {
  Inserter out(
      "INSERT INTO users (id, username, nickname, email, password, description, role, created_at, "
      "updated_at) "
      "VALUES");
  // Ids run from 1 to users with no gaps, which the Below(s.users) + 1 draws in the other tables
  // depend on.
  for (std::int64_t id = 1; id <= s.users; ++id) {
    char name[32];
    std::snprintf(name, sizeof name, "user%05lld", static_cast<long long>(id));
    // created_at and updated_at share this one drawn time.
    std::string when = Quote(TimeText(rng.Below(kYearSeconds)));
    std::string desc = std::string("Interested in ") + std::string(rng.Pick(kTopics)) + ".";
    // Only id 1 gets the admin role.
    out.Row(Num(id) + "," + Quote(name) + "," + Quote(std::string("User ") + (name + 4)) + "," +
            Quote(std::string(name) + "@bench.lorvane.example") + "," + Quote(kPasswordHash) + "," +
            Quote(desc) + "," + Quote(id == 1 ? "admin" : "user") + "," + when + "," + when);
  }
}

// loves and bookmarks hold per-tool totals, counted in main from the like and bookmark pairs and
// indexed by id - 1. That way the tools counters agree with the rows UserItemRows writes.
void Tools(Rng& rng, const Sizes& s, const std::vector<int>& loves, const std::vector<int>& bookmarks) {
  Inserter out(
      "INSERT INTO tools (resource_id, resource_type, resource_name, resource_link, description, "
      "description_detail, category, submitter_id, status, views, loves, collections, created_at, "
      "updated_at, "
      "audit_time) VALUES");
  for (std::int64_t id = 1; id <= s.tools; ++id) {
    std::string adjective(rng.Pick(kAdjectives)), noun(rng.Pick(kNouns)), topic(rng.Pick(kTopics));
    // The trailing id makes every name distinct even when adjective, topic and noun repeat.
    std::string name = adjective + " " + topic + " " + noun + " " + Num(id);
    std::string description = "A " + adjective + " " + noun + " for " + topic + " work.";
    std::string detail;
    // Details hold two to four sentences: Below(3) adds 0, 1 or 2 to the base of two.
    for (int k = 0, n = 2 + static_cast<int>(rng.Below(3)); k < n; ++k) {
      if (k) detail += ' ';
      detail += rng.Pick(kSentences);
    }
    std::int64_t r = rng.Below(100);
    // r in [0, 100) gives 90% approved, 7% pending and 3% rejected.
    const char* status = r < 90 ? "approved" : r < 97 ? "pending" : "rejected";
    std::int64_t created = rng.Below(kYearSeconds);
    std::string link = "https://tools.bench.lorvane.example/" + Num(id);
    // Pending tools get a bare NULL audit time. The others were audited one hour after creation.
    std::string audit = std::strcmp(status, "pending") == 0 ? "NULL" : Quote(TimeText(created + 3600));
    out.Row(Num(id) + ",'tool'," + Quote(name) + "," + Quote(link) + "," + Quote(description) + "," +
            Quote(detail) + "," + Quote(rng.Pick(kCategories)) + "," + Num(rng.Below(s.users) + 1) + "," +
            Quote(status) + "," + Num(rng.Below(5000)) + "," + Num(loves[id - 1]) + "," +
            Num(bookmarks[id - 1]) + "," + Quote(TimeText(created)) + "," + Quote(TimeText(created)) + "," +
            audit);
  }
}

void Tags(Rng& rng, const Sizes& s) {
  Inserter out("INSERT INTO tool_tags (tool_id, tag) VALUES");
  auto counts = Spread(rng, s.tags, s.tools);
  // One working copy of the list serves every tool. Each tool's shuffle starts from the order the
  // previous tool left, which is enough because tags only need to be distinct within one tool.
  std::array<std::string_view, kTagWords.size()> words = kTagWords;
  for (std::int64_t id = 1; id <= s.tools; ++id) {
    // Capped at the 48 words, since a tool cannot have more distinct tags than the list holds.
    int n = std::min<int>(counts[id - 1], static_cast<int>(words.size()));
    // A partial shuffle gives n distinct tags.
    for (int k = 0; k < n; ++k) {
      // A random word from positions k onward is swapped into slot k (a Fisher–Yates shuffle
      // stopped after n steps). So slots 0 to n-1 hold the chosen tags and no word is taken twice.
      std::swap(words[k], words[k + rng.Below(static_cast<std::int64_t>(words.size()) - k)]);
      out.Row(Num(id) + "," + Quote(words[k]));
    }
  }
}

void Images(Rng& rng, const Sizes& s) {
  Inserter out("INSERT INTO tool_images (tool_id, image_url, sort_order) VALUES");
  auto counts = Spread(rng, s.images, s.tools);
  for (std::int64_t id = 1; id <= s.tools; ++id) {
    int n = counts[id - 1];
    // Stored out of order, so the reads' ORDER BY sort_order matters.
    for (int k = n - 1; k >= 0; --k) {
      char url[80];
      // The month is 01 to 12. Each Next() value is below 2^31, so each %08llx field is exactly
      // eight hex digits and the URL fits in 80 bytes.
      std::snprintf(url, sizeof url, "/uploads/images/2025/%02d/%08llx%08llx.png",
                    static_cast<int>(rng.Below(12) + 1), static_cast<unsigned long long>(rng.Next()),
                    static_cast<unsigned long long>(rng.Next()));
      // With n = 3, rows are written with sort_order 2, 1, 0 in that order.
      out.Row(Num(id) + "," + Quote(url) + "," + Num(k));
    }
  }
}

void Contributors(Rng& rng, const Sizes& s) {
  Inserter out("INSERT INTO tool_contributors (tool_id, user_id) VALUES");
  auto counts = Spread(rng, s.contributors, s.tools);
  for (std::int64_t id = 1; id <= s.tools; ++id) {
    // Capped at the user count, since more consecutive ids would wrap onto users already taken for
    // this tool.
    int n = std::min<int>(counts[id - 1], static_cast<int>(s.users));
    // With 2000 users, first = 1998 and n = 4 give users 1999, 2000, 1 and 2.
    std::int64_t first = rng.Below(s.users);
    // Consecutive users from a random start: distinct without a set.
    for (int k = 0; k < n; ++k) out.Row(Num(id) + "," + Num((first + k) % s.users + 1));
  }
}

void UserItemRows(Rng& rng, const char* table, std::string_view kind,
                  const std::vector<std::pair<std::int64_t, std::int64_t>>& pairs) {
  // main passes the table and kind, so the same writer serves tool bookmarks, tool likes and
  // project bookmarks.
  Inserter out(std::string("INSERT INTO ") + table +
               " (user_id, resource_type, resource_id, created_at) VALUES");
  for (auto [user, item] : pairs) {
    // One time is drawn per pair, in pair order, so the pair vector's order fixes which time each
    // row gets.
    out.Row(Num(user) + "," + Quote(kind) + "," + Num(item) + "," + Quote(TimeText(rng.Below(kYearSeconds))));
  }
}

void Comments(Rng& rng, const Sizes& s) {
  Inserter out(
      "INSERT INTO comments (comment_id, resource_type, resource_id, parent_id, user_id, content, "
      "love_count, "
      "reply_total, created_at, updated_at, deleted_at) VALUES");
  // Every fourth comment replies to the comment before it; one in twenty is
  // deleted. reply_total counts live replies.
  std::vector<int> replies(static_cast<std::size_t>(s.comments) + 1, 0);
  // All these arrays are indexed by comment id. They hold one slot more than there are comments,
  // and slot 0 stays unused.
  std::vector<std::int64_t> tool_of(static_cast<std::size_t>(s.comments) + 1, 0);
  std::vector<bool> deleted(static_cast<std::size_t>(s.comments) + 1, false);
  std::vector<std::int64_t> parent(static_cast<std::size_t>(s.comments) + 1, 0);
  // The first pass fixes the thread structure before any row is written. A parent's reply_total
  // must be known when its row goes out, and that row comes before its reply.
  for (std::int64_t id = 1; id <= s.comments; ++id) {
    deleted[id] = rng.Below(20) == 0;
    // Only ids divisible by four can be replies, and id - 1 is then never a reply itself. So every
    // reply's parent is top-level and each parent has at most one reply: comment 8 replies to 7,
    // on 7's tool.
    if (id % 4 == 0 && parent[id - 1] == 0) {
      parent[id] = id - 1;
      tool_of[id] = tool_of[id - 1];
      // A deleted reply is not counted, so if comment 8 is deleted, comment 7's reply_total stays
      // 0.
      if (!deleted[id]) ++replies[id - 1];
    } else {
      // Top-level comments go to skewed tool ids, so the popular tools get the most threads.
      tool_of[id] = rng.Skewed(s.tools) + 1;
    }
  }
  for (std::int64_t id = 1; id <= s.comments; ++id) {
    std::string when = Quote(TimeText(rng.Below(kYearSeconds)));
    // A deleted comment's deleted_at equals its creation time. parent_id is written as a bare NULL
    // for top-level comments.
    out.Row(Num(id) + ",'tool'," + Num(tool_of[id]) + "," + (parent[id] ? Num(parent[id]) : "NULL") + "," +
            Num(rng.Below(s.users) + 1) + "," + Quote(rng.Pick(kCommentTexts)) + "," + Num(rng.Below(10)) +
            "," + Num(replies[id]) + "," + when + "," + when + "," + (deleted[id] ? when : "NULL"));
  }
}

std::string ImageURL(Rng& rng) {
  // One draw per statement: the order of the draws is part of the output.
  int month = static_cast<int>(rng.Below(12) + 1);
  auto high = static_cast<unsigned long long>(rng.Next());
  auto low = static_cast<unsigned long long>(rng.Next());
  char url[80];
  // The format matches the tool images: month 01 to 12, then two draws below 2^31 printed as eight
  // hex digits each.
  std::snprintf(url, sizeof url, "/uploads/images/2025/%02d/%08llx%08llx.png", month, high, low);
  return url;
}

// Up to n distinct words of a list per item, in a random order.
template <std::size_t N>
void DistinctWords(Rng& rng, Inserter& out, std::int64_t id, int n, std::array<std::string_view, N> words) {
  // Capped at the list size N. words is taken by value, so unlike Tags, every call starts from the
  // list's declared order.
  n = std::min<int>(n, static_cast<int>(N));
  for (int k = 0; k < n; ++k) {
    // The same partial Fisher–Yates step as in Tags: slot k takes a random word from positions k
    // to N-1, so the n words written are distinct.
    std::swap(words[k], words[k + rng.Below(static_cast<std::int64_t>(N) - k)]);
    out.Row(Num(id) + "," + Quote(words[k]));
  }
}

// Consecutive users from a random start: distinct without a set.
void UserRows(Rng& rng, Inserter& out, std::int64_t id, int n, std::int64_t users) {
  // Capped at users, so the wrapping ids never repeat within one item.
  n = std::min<int>(n, static_cast<int>(users));
  std::int64_t first = rng.Below(users);
  for (int k = 0; k < n; ++k) out.Row(Num(id) + "," + Num((first + k) % users + 1));
}

// Courses are public whatever their status: most approved, some pending,
// rejected or never reviewed (NULL).
void Courses(Rng& rng, const Sizes& s) {
  Inserter out(
      "INSERT INTO courses (course_id, resource_type, name, semester, credit, cover, description, views, "
      "loves, "
      "collections, created_at, updated_at, status) VALUES");
  for (std::int64_t id = 1; id <= s.courses; ++id) {
    std::string name =
        std::string(rng.Pick(kCourseLevels)) + " " + std::string(rng.Pick(kCourseSubjects)) + " " + Num(id);
    // One course in four gets an empty cover (''). Because of the branch, ImageURL's three draws
    // happen only for covered courses, which moves every later draw of this stream.
    std::string cover = rng.Below(4) == 0 ? std::string() : ImageURL(rng);
    std::int64_t r = rng.Below(100);
    // The status strings carry their own quotes so that NULL can be written bare. r in [0, 100)
    // gives 70% approved, 10% pending, 5% rejected and 15% NULL.
    const char* status = r < 70 ? "'approved'" : r < 80 ? "'pending'" : r < 85 ? "'rejected'" : "NULL";
    std::string created = Quote(TimeText(rng.Below(kYearSeconds)));
    // loves and collections are skewed draws below 300 and 200. No collections rows are written
    // for courses, so nothing else has to agree with these numbers.
    out.Row(Num(id) + ",'course'," + Quote(name) + "," + Quote(rng.Pick(kSemesters)) + "," +
            Num(rng.Below(5) + 1) + "," + Quote(cover) + "," + Quote(rng.Pick(kSentences)) + "," +
            Num(rng.Below(5000)) + "," + Num(rng.Skewed(300)) + "," + Num(rng.Skewed(200)) + "," + created +
            "," + created + "," + status);
  }
}

void Teachers(Rng& rng, const Sizes& s) {
  Inserter out("INSERT INTO course_teachers (course_id, teacher_name) VALUES");
  // Teacher names are not made distinct, so a course can list the same name twice.
  auto counts = Spread(rng, s.teachers, s.courses);
  for (std::int64_t id = 1; id <= s.courses; ++id) {
    for (int k = 0; k < counts[id - 1]; ++k) {
      out.Row(Num(id) + "," +
              Quote(std::string(rng.Pick(kFirstNames)) + " " + std::string(rng.Pick(kLastNames))));
    }
  }
}

void CourseCategories(Rng& rng, const Sizes& s) {
  Inserter out("INSERT INTO course_categories (course_id, category) VALUES");
  // Categories are distinct within a course, at most the 12 in the list.
  auto counts = Spread(rng, s.course_categories, s.courses);
  for (std::int64_t id = 1; id <= s.courses; ++id)
    DistinctWords(rng, out, id, counts[id - 1], kCourseCategories);
}

void CourseContributors(Rng& rng, const Sizes& s) {
  Inserter out("INSERT INTO course_contributors (course_id, user_id) VALUES");
  auto counts = Spread(rng, s.course_contributors, s.courses);
  for (std::int64_t id = 1; id <= s.courses; ++id) UserRows(rng, out, id, counts[id - 1], s.users);
}

// Links (web) or file references (upload) of the courses.
void CourseResources(Rng& rng, const Sizes& s, bool web) {
  Inserter out(
      web ? "INSERT INTO course_resources_web (course_id, resource_intro, resource_url, sort_order, "
            "created_at) VALUES"
          : "INSERT INTO course_resources_upload (course_id, resource_intro, resource_upload, sort_order, "
            "created_at) VALUES");
  // Links and files use separate sizes and streams but the same layout. ref embeds the course id
  // and k, so each reference is unique, while sort_order is a random 0 to 2 and can tie within a
  // course.
  auto counts = Spread(rng, web ? s.course_links : s.course_files, s.courses);
  for (std::int64_t id = 1; id <= s.courses; ++id) {
    for (int k = 0; k < counts[id - 1]; ++k) {
      std::string intro = std::string(web ? "Notes on " : "Handout on ") + std::string(rng.Pick(kTopics));
      std::string ref = web ? "https://courses.bench.lorvane.example/" + Num(id) + "/" + Num(k)
                            : "/uploads/files/2025/" + Num(id) + "-" + Num(k) + ".pdf";
      out.Row(Num(id) + "," + Quote(intro) + "," + Quote(ref) + "," + Num(rng.Below(3)) + "," +
              Quote(TimeText(rng.Below(kYearSeconds))));
    }
  }
}

// Projects: about 90% approved, as for tools; the cover stays empty, as every
// upload leaves it.
void Projects(Rng& rng, const Sizes& s, const std::vector<int>& bookmarks) {
  Inserter out(
      "INSERT INTO projects (project_id, resource_type, name, description, detail, github_url, category, "
      "cover, "
      "status, views, loves, collections, created_at, updated_at, audit_time) VALUES");
  for (std::int64_t id = 1; id <= s.projects; ++id) {
    std::string adjective(rng.Pick(kAdjectives)), noun(rng.Pick(kNouns)), topic(rng.Pick(kTopics));
    std::string name = adjective + " " + topic + " " + noun + " " + Num(id);
    std::string description = "A " + adjective + " " + noun + " for " + topic + " work.";
    std::string detail = std::string(rng.Pick(kSentences)) + " " + std::string(rng.Pick(kSentences));
    std::int64_t r = rng.Below(100);
    // The same 90/7/3 split of approved, pending and rejected as for tools.
    const char* status = r < 90 ? "approved" : r < 97 ? "pending" : "rejected";
    std::int64_t created = rng.Below(kYearSeconds);
    std::string audit = std::strcmp(status, "pending") == 0 ? "NULL" : Quote(TimeText(created + 3600));
    // cover is written as an empty literal. loves is a free skewed draw, while collections comes
    // from the project bookmark pairs and so matches the collections rows written in main.
    out.Row(Num(id) + ",'project'," + Quote(name) + "," + Quote(description) + "," + Quote(detail) + "," +
            Quote("https://git.bench.lorvane.example/p/" + Num(id)) + "," +
            Quote(rng.Pick(kProjectCategories)) + ",''," + Quote(status) + "," + Num(rng.Below(5000)) + "," +
            Num(rng.Skewed(300)) + "," + Num(bookmarks[id - 1]) + "," + Quote(TimeText(created)) + "," +
            Quote(TimeText(created)) + "," + audit);
  }
}

void Techs(Rng& rng, const Sizes& s) {
  Inserter out("INSERT INTO project_tech_stack (project_id, tech) VALUES");
  auto counts = Spread(rng, s.techs, s.projects);
  // Technologies reuse the tag word list, so a project has at most 48 distinct ones.
  for (std::int64_t id = 1; id <= s.projects; ++id) DistinctWords(rng, out, id, counts[id - 1], kTagWords);
}

void ProjectImages(Rng& rng, const Sizes& s) {
  Inserter out("INSERT INTO project_images (project_id, image_url, sort_order) VALUES");
  auto counts = Spread(rng, s.project_images, s.projects);
  for (std::int64_t id = 1; id <= s.projects; ++id) {
    // Stored out of order, so the reads' ORDER BY sort_order matters.
    for (int k = counts[id - 1] - 1; k >= 0; --k)
      out.Row(Num(id) + "," + Quote(ImageURL(rng)) + "," + Num(k));
  }
}

void Authors(Rng& rng, const Sizes& s) {
  Inserter out("INSERT INTO project_authors (project_id, user_id) VALUES");
  auto counts = Spread(rng, s.authors, s.projects);
  for (std::int64_t id = 1; id <= s.projects; ++id) UserRows(rng, out, id, counts[id - 1], s.users);
}

}  // namespace

int main(int argc, char** argv) {
  Sizes s;
  // Bad options print the usage text and return 2 before anything is written to standard output.
  if (!ParseArgs(argc, argv, s)) {
    std::fprintf(stderr,
                 "usage: gen_data [--users N] [--tools N] [--tags N] [--images N] [--contributors N]\n"
                 "                [--bookmarks N] [--likes N] [--comments N] [--courses N] [--teachers N]\n"
                 "                [--course-categories N] [--course-contributors N] [--course-links N]\n"
                 "                [--course-files N] [--projects N] [--techs N] [--project-images N]\n"
                 "                [--authors N] [--project-bookmarks N] [--seed N]\n");
    return 2;
  }
  // A static 1 MiB buffer with full buffering groups the many small fwrite calls into large
  // writes. Being static, it outlives every write up to the final flush.
  static char outbuf[1 << 20];
  std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);

  // One transaction without per-row checks loads several times faster; the
  // generator guarantees the keys are unique.
  std::fputs(
      "SET NAMES utf8mb4 COLLATE utf8mb4_unicode_ci;\n"
      "SET autocommit=0, unique_checks=0, foreign_key_checks=0;\n",
      stdout);

  // Each table draws from its own stream, so changing one size leaves the
  // other tables as they were.
  Rng pair_rng(s.seed + 1);
  auto bookmarks = Pairs(pair_rng, s.bookmarks, s.users, s.tools);
  auto likes = Pairs(pair_rng, s.likes, s.users, s.tools);
  // Per-tool totals, indexed by tool - 1. They must exist before Tools runs, since each tools row
  // carries its loves and collections counts.
  std::vector<int> bookmark_count(static_cast<std::size_t>(s.tools), 0), like_count(bookmark_count);
  for (auto [user, tool] : bookmarks) ++bookmark_count[tool - 1];
  for (auto [user, tool] : likes) ++like_count[tool - 1];

  // Seeds seed + 2 to seed + 8 give each tool-side table its own stream.
  Rng users_rng(s.seed + 2), tools_rng(s.seed + 3), tags_rng(s.seed + 4), images_rng(s.seed + 5),
      contrib_rng(s.seed + 6), rows_rng(s.seed + 7), comments_rng(s.seed + 8);
  Users(users_rng, s);
  Tools(tools_rng, s, like_count, bookmark_count);
  Tags(tags_rng, s);
  Images(images_rng, s);
  Contributors(contrib_rng, s);
  UserItemRows(rows_rng, "collections", "tool", bookmarks);
  UserItemRows(rows_rng, "likes", "tool", likes);
  Comments(comments_rng, s);

  // With --courses 0, none of the course tables are written and their streams are never made.
  if (s.courses > 0) {
    Rng courses_rng(s.seed + 9), teachers_rng(s.seed + 10), categories_rng(s.seed + 11),
        course_contrib_rng(s.seed + 12), links_rng(s.seed + 13), files_rng(s.seed + 14);
    Courses(courses_rng, s);
    Teachers(teachers_rng, s);
    CourseCategories(categories_rng, s);
    CourseContributors(course_contrib_rng, s);
    CourseResources(links_rng, s, true);
    CourseResources(files_rng, s, false);
  }
  if (s.projects > 0) {
    Rng project_pair_rng(s.seed + 15), projects_rng(s.seed + 16), techs_rng(s.seed + 17),
        project_images_rng(s.seed + 18), authors_rng(s.seed + 19), project_rows_rng(s.seed + 20);
    // Project bookmarks come from their own stream. They are counted per project before Projects
    // runs, so each projects row's collections count matches the rows written last.
    auto project_bookmarks = Pairs(project_pair_rng, s.project_bookmarks, s.users, s.projects);
    std::vector<int> project_bookmark_count(static_cast<std::size_t>(s.projects), 0);
    for (auto [user, project] : project_bookmarks) ++project_bookmark_count[project - 1];
    Projects(projects_rng, s, project_bookmark_count);
    Techs(techs_rng, s);
    ProjectImages(project_images_rng, s);
    Authors(authors_rng, s);
    // Project bookmarks go into the same collections table as tool bookmarks and are told apart by
    // resource_type 'project'.
    UserItemRows(project_rows_rng, "collections", "project", project_bookmarks);
  }

  // COMMIT ends the transaction that autocommit=0 left open. The SET statements above apply only
  // to the loading session.
  std::fputs("COMMIT;\n", stdout);
  // A failed final flush turns into exit status 1, so a pipeline can notice a cut-off dump.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
