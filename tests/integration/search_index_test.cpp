// The search index only narrows: the three searches answer byte for byte as
// the plain LIKE statement does over the same rows, for adversarial and random
// keywords, and every write keeps the index equal to the texts it was built
// from.
//
// The plain statement is reached through the same route: each literal
// character of the keyword is written escaped ("\c", which LIKE reads as c),
// so the keyword means the same to LIKE but has no run of three literal
// characters, and the search reads the catalogue without the index.

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "repository/search_grams.hpp"
#include "support/submission_test.hpp"

using namespace lorvane;
using lorvane::testing::Json;

namespace {

// The keyword with every literal character escaped; wildcards and the
// keyword's own escapes stay as they are.
std::string Plain(const std::string& keyword) {
  std::string out;
  for (std::size_t i = 0; i < keyword.size();) {
    unsigned char lead = static_cast<unsigned char>(keyword[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char c = keyword[i];
    if (c == '%' || c == '_') {
      out += c;
      ++i;
      continue;
    }
    if (c == '\\') {
      // The escape and the character it escapes, as typed.
      out += c;
      ++i;
      if (i < keyword.size()) {
        unsigned char next = static_cast<unsigned char>(keyword[i]);
        std::size_t n = next < 0x80 ? 1 : next < 0xE0 ? 2 : next < 0xF0 ? 3 : 4;
        out.append(keyword, i, n);
        i += n;
      }
      continue;
    }
    out += '\\';
    out.append(keyword, i, length);
    i += length;
  }
  return out;
}

std::string UrlEncode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

// The UTF-8 characters of a text.
std::vector<std::string> Chars(const std::string& text) {
  std::vector<std::string> chars;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    chars.push_back(text.substr(i, length));
    i += length;
  }
  return chars;
}

// The searches and the paging of each; every keyword runs through all.
const std::vector<std::string> kSearches = {
    "/tools/search?page_size=3&keyword=",
    "/tools/search?page_size=50&keyword=",
    "/tools/search?page_size=2&cursor=2026-03-01%2000:00:00&keyword=",
    "/course/search?limit=3&cursor=1&keyword=",
    "/course/search?limit=50&keyword=",
    "/course/search?limit=50&category=CS&keyword=",
    "/projects/search?limit=3&cursor=1&keyword=",
    "/projects/search?limit=50&keyword=",
    "/projects/search?limit=50&category=Web&keyword=",
};

// Keywords chosen for what the index must not get wrong.
const std::vector<std::string> kAdversarial = {
    "",
    "c",
    "ca",
    "caf",
    "cafe",
    "CAFÉ",
    "café",
    "Über",
    "UBER",
    "ß",
    "ss",
    "strasse",
    "ae",
    "æ",
    "数",
    "数据",
    "数据结构",
    "据库",
    "学习数据",
    "%",
    "%%",
    "_",
    "__",
    "___",
    "%_%",
    "100%",
    "100\\%",
    "0%",
    "% p",
    "snake_case",
    "snake\\_case",
    "e_c",
    "_ca",
    "zebra",
    "ZÉBRA",
    "zebra cr",
    "tripes",
    "hashmap",
    "HASH",
    "ash",
    "abc ",
    "bc  ",
    "c  ",
    "😀",
    "emoji 😁",
    "😁 t",
    "tool 99999",
    "99999",
    "\\",
    "a\\",
    "\\%b",
    "a\\%b",
    "ing ",
    "ain",
    "no match at all",
    "plain%here",
    "pl%in",
    "c_f",
    "Trail",
    "ZZZQ",
    "Kaffee",
    "offee",
    "détail",
    "DETAIL WITH",
    "go",
    "Rust",
    "rUsT lang",
    "ust",
    "Compilers",
    "ompilers 2",
    "WEB",
    "éb ",
    "x y",
    "\t",
    "a b",
    " ",
    "   ",
    "q%",
    "%q",
    "q_x",
};

}  // namespace

class SearchIndex : public lorvane::testing::SubmissionTest {
 protected:
  // Tools, courses and projects whose texts try the index: case, accents,
  // CJK, wildcards in texts, trailing spaces, tags and technologies alone,
  // several matching tags, equal creation times, hidden items, NULL texts.
  void Seed() {
    // The administrator who reviews (the admin routes read the account's role).
    Exec(
        "INSERT INTO users (id, username, nickname, email, password, role, created_at, updated_at) VALUES "
        "(9, 'root', 'root', 'r@x.io', 'h', 'admin', NOW(), NOW())");
    const char* t1 = "2026-01-01 10:00:00";
    const char* t2 = "2026-02-01 10:00:00";
    const char* t3 = "2026-03-01 10:00:00";
    auto tool = [&](int id, const char* name, const char* description, const char* detail, const char* status,
                    const char* created) {
      Exec(
          "INSERT INTO tools (resource_id, resource_name, description, description_detail, category, "
          "submitter_id, status, created_at, updated_at) VALUES (?, ?, ?, ?, 'Editor', 1, ?, ?, ?)",
          {id, name ? db::Param(name) : db::Param(nullptr), description ? db::Param(description) : nullptr,
           detail ? db::Param(detail) : nullptr, status, created, created});
    };
    tool(1, "Café Über", "Fast cafe tool", "detail with ß and æ", "approved", t1);
    tool(2, "CAFE uber", "café", nullptr, "approved", t1);
    tool(3, "数据结构与算法", "学习数据库", "CJK 数据", "approved", t2);
    tool(4, "100% pure", "snake_case and 50_50", "under_score", "approved", t1);
    tool(5, "Zebra plain", "no match here", nullptr, "approved", t3);
    tool(6, "Hidden café", "pending one", "zebra", "pending", t3);
    tool(7, "Trailing ", "abc  ", "emoji 😀 text 😁", "approved", t1);
    tool(8, "tool 99999", nullptr, nullptr, "approved", t2);
    tool(9, "Backslash \\ name", "a\\%b", "x y", "approved", t1);
    tool(10, nullptr, "only description", nullptr, "approved", t1);
    tool(11, "Plain", "nothing", "here", "approved", t2);
    tool(12, "Rejected Rust", "rust lang", nullptr, "rejected", t2);
    Exec(
        "INSERT INTO tool_tags (tool_id, tag) VALUES (1, 'Kaffee'), (5, 'zebra crossing'), "
        "(5, 'ZEBRA stripes'), (5, 'zébra'), (6, 'zebra'), (11, 'hashmap'), (11, 'Go'), (8, 'tab\there')");

    auto course = [&](int id, const char* name, const char* created) {
      Exec(
          "INSERT INTO courses (course_id, name, semester, created_at, updated_at) VALUES (?, ?, '2026', ?, "
          "?)",
          {id, name ? db::Param(name) : db::Param(nullptr), created, created});
    };
    course(1, "Café Über", t1);
    course(2, "CAFE uber compilers", t1);
    course(3, "数据结构", t2);
    course(4, "100% course snake_case", t1);
    course(5, nullptr, t1);
    course(6, "Trailing  ", t3);
    course(7, "Compilers 2", t2);
    course(8, "ß strasse", t1);
    Exec(
        "INSERT INTO course_categories (course_id, category) VALUES (1, 'CS'), (2, 'CS'), (3, 'Math'), "
        "(7, 'CS'), (8, 'CS')");

    auto project = [&](int id, const char* name, const char* description, const char* category,
                       const char* status, const char* created) {
      Exec(
          "INSERT INTO projects (project_id, name, description, category, status, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?)",
          {id, name ? db::Param(name) : db::Param(nullptr), description ? db::Param(description) : nullptr,
           category, status, created, created});
    };
    project(1, "Café Über", "Rust lang web", "Web", "approved", t1);
    project(2, "CAFE", "数据库 project", "Web", "approved", t1);
    project(3, "snake_case 100%", nullptr, "CLI", "approved", t2);
    project(4, "Hidden zebra", "pending", "Web", "pending", t3);
    project(5, "Plain", "emoji 😀", "Web", "approved", t1);
    project(6, nullptr, "no name", "CLI", "approved", t3);
    Exec(
        "INSERT INTO project_tech_stack (project_id, tech) VALUES (1, 'Rust'), (2, 'Go'), (5, 'hashmap'), "
        "(5, 'HASH table'), (4, 'zebra'), (6, 'Éb ')");
  }

  // Random keywords: pieces of the stored texts with their case, accents and
  // characters changed and wildcards put in, and a few of random letters.
  std::vector<std::string> RandomKeywords(std::size_t count) {
    std::vector<std::string> texts = Texts(
        "SELECT resource_name FROM tools UNION ALL SELECT description FROM tools UNION ALL "
        "SELECT description_detail FROM tools UNION ALL SELECT tag FROM tool_tags UNION ALL "
        "SELECT name FROM courses UNION ALL SELECT name FROM projects UNION ALL SELECT description "
        "FROM projects UNION ALL SELECT tech FROM project_tech_stack");
    std::mt19937 rng(20261217);
    auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const std::vector<std::string> swaps = {"é", "E", "É", "e", "%", "_", "ü", "U", "数", "😁", " "};
    std::vector<std::string> keywords;
    while (keywords.size() < count) {
      auto chars = Chars(texts[below(texts.size())]);
      if (below(8) == 0 || chars.empty()) chars = {"q", "z", "a", "x"};
      std::size_t from = below(chars.size());
      std::size_t length = 1 + below(std::min<std::size_t>(8, chars.size() - from));
      std::vector<std::string> piece(chars.begin() + from, chars.begin() + from + length);
      for (auto& c : piece) {
        std::size_t roll = below(10);
        if (roll == 0 && c.size() == 1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c[0])));
        if (roll == 1) c = swaps[below(swaps.size())];
      }
      if (below(4) == 0) piece.insert(piece.begin() + below(piece.size() + 1), below(2) ? "%" : "_");
      std::string keyword;
      for (const auto& c : piece) keyword += c;
      keywords.push_back(keyword);
    }
    return keywords;
  }

  // Every search of the keyword answers as its plain form does; counts the
  // keywords that found something, so a broken seed cannot pass unseen.
  void ExpectSameReplies(const std::vector<std::string>& keywords, int& found) {
    for (const auto& keyword : keywords) {
      for (const auto& search : kSearches) {
        auto indexed = Get(search + UrlEncode(keyword));
        auto plain = Get(search + UrlEncode(Plain(keyword)));
        ASSERT_EQ(indexed.status, 200) << search << keyword << " " << indexed.body;
        EXPECT_EQ(indexed.body, plain.body)
            << search << " keyword [" << keyword << "] plain [" << Plain(keyword) << "]";
        if (indexed.body.find("\"resourceId\"") != std::string::npos ||
            indexed.body.find("\"id\"") != std::string::npos)
          ++found;
      }
    }
  }

  // The index holds every run of the stored texts (the collation decides
  // which runs are the same) and, when exact, no other: removed list rows may
  // leave theirs behind.
  void ExpectIndexMatchesTexts(bool exact = true) {
    struct Index {
      const char* table;
      const char* item;
      const char* texts;
    };
    const Index indexes[] = {
        {"tool_search_grams", "tool_id",
         "SELECT resource_id AS id, resource_name AS t FROM tools UNION ALL SELECT resource_id, description "
         "FROM tools UNION ALL SELECT resource_id, description_detail FROM tools UNION ALL SELECT tool_id, "
         "tag "
         "FROM tool_tags"},
        {"course_search_grams", "course_id", "SELECT course_id AS id, name AS t FROM courses"},
        {"project_search_grams", "project_id",
         "SELECT project_id AS id, name AS t FROM projects UNION ALL SELECT project_id, description FROM "
         "projects UNION ALL SELECT project_id, tech FROM project_tech_stack"},
    };
    for (const auto& index : indexes) {
      std::string expected = fmt::format(
          "SELECT SUBSTRING(x.t, s.seq, 3) AS gram, x.id AS item FROM ({}) x "
          "JOIN seq_1_to_16777216 s ON s.seq <= CHAR_LENGTH(x.t) - 2",
          index.texts);
      std::string stored = fmt::format("SELECT gram, {} AS item FROM {}", index.item, index.table);
      EXPECT_EQ(Count(fmt::format("SELECT COUNT(*) FROM ({} EXCEPT {}) d", expected, stored)), 0)
          << index.table << " misses runs";
      if (exact) {
        EXPECT_EQ(Count(fmt::format("SELECT COUNT(*) FROM ({} EXCEPT {}) d", stored, expected)), 0)
            << index.table << " keeps runs no text has";
      }
    }
  }

  test::HeaderList Admin() { return Auth(9, "root", "admin"); }
  void Approve(const std::string& kind, std::int64_t id) {
    auto res = Get(fmt::format("/admin/review/{}?action=approve&resourceType={}", id, kind), Admin());
    ASSERT_EQ(res.status, 200) << res.body;
  }
};

TEST_F(SearchIndex, RequiredRunsComeFromTheLiteralPartsOnly) {
  using V = std::vector<std::string>;
  struct Case {
    std::string keyword;
    V grams;
  } cases[] = {
      {"", {}},
      {"ab", {}},
      {"%ab_cd%", {}},
      {"abc", {"abc"}},
      {"abcd", {"abc", "bcd"}},
      {"abcabc", {"abc", "bca", "cab"}},
      {"数据结构", {"数据结", "据结构"}},
      {"ab%cde_fgh", {"cde", "fgh"}},
      {"a\\%bcd", {"bcd"}},
      {"Café", {"Caf", "afé"}},
      {"😀 x", {"😀 x"}},
      // Past four runs, four spread from the first to the last.
      {"abcdefg", {"abc", "bcd", "cde", "efg"}},
      {"abcdefghij", {"abc", "cde", "efg", "hij"}},
      {"ab\xff"
       "cde",
       {}},
      {"\xc3\x28"
       "abc",
       {}},
  };
  for (const auto& c : cases) EXPECT_EQ(repository::RequiredGrams(c.keyword), c.grams) << c.keyword;
}

// Where the index pays: 400 tools named "common <a> <b>", ten words in each
// slot, so each word is in 40 names and each pair of words in 4. With a page
// of one, the index pays up to 14 candidates.
TEST_F(SearchIndex, TheIndexIsChosenWhereItReadsLessThanTheScan) {
  Exec(
      "INSERT INTO tools (resource_id, resource_name, description, category, submitter_id, status) "
      "SELECT seq, CONCAT('common ', ELT(1 + seq MOD 10, 'alpha', 'delta', 'gecko', 'hotel', 'india', "
      "'kilos', 'limes', 'mango', 'oscar', 'tango'), ' ', ELT(1 + (seq DIV 10) MOD 10, 'bravo', 'crumb', "
      "'dwarf', 'frisk', 'glyph', 'jumbo', 'knave', 'plush', 'quirk', 'wrist')), 'd', 'Editor', 1, "
      "'approved' FROM seq_1_to_399");
  Exec(
      "INSERT INTO tools (resource_id, resource_name, description, category, submitter_id, status) "
      "VALUES (400, 'common zyxw', 'd', 'Editor', 1, 'approved')");
  struct Case {
    const char* keyword;
    bool indexed;
  } cases[] = {
      {"zyx", true},                 // one rare run
      {"alpha", false},              // every run in 40 names, and all of them in the same 40
      {"alpha bravo", true},         // every run in 40 names or more, all of them in 4
      {"common alpha bravo", true},  // the same, with a run in every name
      {"common alpha", false},       // 40 names have every run
      {"common", false},             // every run in every name: past what counting may read
  };
  repository::GramCounts counts;
  for (int pass = 0; pass < 2; ++pass) {  // the second answers from what the first counted
    for (const auto& c : cases) {
      auto grams = repository::PayingGrams(Db(), Context::Background(), repository::kToolGrams, counts,
                                           repository::RequiredGrams(c.keyword), 0, 1);
      ASSERT_TRUE(grams) << c.keyword;
      EXPECT_EQ(!grams->empty(), c.indexed) << c.keyword << " pass " << pass;
    }
  }
  int found = 0;
  ExpectSameReplies({"alpha bravo", "common alpha bravo", "zyx", "alpha"}, found);
  EXPECT_GT(found, 5);
}

TEST_F(SearchIndex, EverySearchAnswersAsThePlainStatement) {
  Seed();
  ExpectIndexMatchesTexts();
  int found = 0;
  ExpectSameReplies(kAdversarial, found);
  ExpectSameReplies(RandomKeywords(120), found);
  EXPECT_GT(found, 300);
}

TEST_F(SearchIndex, ADatabaseMadeBeforeTheIndexGetsItWhenTheSchemaLoads) {
  Seed();
  Exec("TRUNCATE TABLE tool_search_grams");
  Exec("TRUNCATE TABLE course_search_grams");
  Exec("TRUNCATE TABLE project_search_grams");
  std::ifstream file(std::string(LORVANE_SOURCE_DIR) + "/db/schema.sql");
  std::stringstream schema;
  schema << file.rdbuf();
  ASSERT_TRUE(lorvane::testing::RunSqlAsRoot(lorvane::testing::SharedTestDatabase().Name(), schema.str()));
  EXPECT_GT(Count("SELECT COUNT(*) FROM tool_search_grams"), 100);
  ExpectIndexMatchesTexts();
  int found = 0;
  ExpectSameReplies({"café", "zebra", "数据结构", "snake_case", "hashmap", "tool 99999"}, found);
  EXPECT_GT(found, 20);
}

TEST_F(SearchIndex, EveryWriteKeepsTheIndexRight) {
  Seed();
  // Submissions through the routes, then their review.
  auto tool = PostJson("/tools/submit", R"({"name": "Ünïcode Édit", "link": "https://e.io",
      "description": "new_tool 100% fresh", "description_detail": "数据 detail", "catagory": "Editor",
      "tags": ["Fresh TAG", "zébra"], "images": []})",
                       Auth());
  ASSERT_EQ(tool.status, 200) << tool.body;
  auto course = PostJson("/course/submit", R"({"name":"Fresh Compilers Ü","semester":"2026","credit":3,
      "teacher":["Aho"],"category":["CS"],"cover":""})",
                         Auth());
  ASSERT_EQ(course.status, 200) << course.body;
  auto project = PostJson("/projects/upload", R"({"name":"Fresh Project","description":"first words",
      "detail":"d","github":"","catagory":"Web","techStack":["OldTech"],"images":[]})",
                          Auth());
  ASSERT_EQ(project.status, 200) << project.body;
  std::int64_t tool_id = Count("SELECT MAX(resource_id) FROM tools");
  std::int64_t project_id = Count("SELECT MAX(project_id) FROM projects");
  Approve("tool", tool_id);
  Approve("project", project_id);
  // The author's update replaces the texts and the technologies.
  auto headers = Auth();
  headers.emplace_back("Content-Type", "application/json");
  auto updated = Send("PUT", fmt::format("/projects/{}", project_id), R"({"name":"Renamed Projéct",
      "description":"second words","detail":"d","github":"","catagory":"Web","techStack":["NewTech","Zig"]})",
                      headers);
  ASSERT_EQ(updated.status, 200) << updated.body;
  // Writers other than the routes: a text changed by case only, a tag
  // renamed, a tag and an item removed.
  Exec("UPDATE tools SET resource_name = 'CAFÉ ÜBER' WHERE resource_id = 1");
  Exec("UPDATE tool_tags SET tag = 'Kaffeehaus' WHERE tool_id = 1");
  Exec("DELETE FROM tool_tags WHERE tool_id = 5 AND tag = 'zébra'");
  Exec("DELETE FROM tools WHERE resource_id = 2");
  Exec("UPDATE courses SET name = 'Trailing' WHERE course_id = 6");
  Exec("DELETE FROM project_tech_stack WHERE project_id = 5 AND tech = 'hashmap'");
  Exec("UPDATE projects SET views = views + 1, status = 'approved' WHERE project_id = 4");

  ExpectIndexMatchesTexts(false);
  int found = 0;
  ExpectSameReplies({"Ünïcode",      "unicode édit", "fresh",      "new_tool", "100%",    "数据",
                     "Fresh TAG",    "zébra",        "Compilers",  "Renamed",  "projéct", "first words",
                     "second words", "OldTech",      "NewTech",    "Zig",      "CAFÉ",    "café über",
                     "Kaffee",       "Kaffeehaus",   "trailing  ", "hashmap",  "HASH",    "zebra"},
                    found);
  EXPECT_GT(found, 60);
}

TEST_F(SearchIndex, ConcurrentWritersKeepTheIndexRight) {
  Seed();
  Exec("INSERT INTO project_authors (project_id, user_id) VALUES (1, 1)");
  constexpr int kWriters = 2;
  constexpr int kRounds = 6;
  std::vector<std::string> failures(kWriters);
  std::latch start(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      start.arrive_and_wait();
      try {
        for (int round = 0; round < kRounds; ++round) {
          test::HttpConnection client(Port(), std::chrono::seconds(120));
          auto headers = Auth();
          headers.emplace_back("Content-Type", "application/json");
          // Both writers share words, so their runs meet in the same keys.
          auto tool = client.Send(
              {.method = "POST",
               .target = "/tools/submit",
               .headers = headers,
               .body = fmt::format(R"({{"name":"Shared tool w{0}r{1}","link":"https://e.io","description":
                   "shared words {1}","description_detail":"d","catagory":"Editor","tags":["shared","w{0}"],
                   "images":[]}})",
                                   w, round)});
          if (tool.status != 200) failures[w] += "submit: " + tool.body + "\n";
          auto update = client.Send(
              {.method = "PUT",
               .target = "/projects/1",
               .headers = headers,
               .body = fmt::format(R"({{"name":"Café Über w{0}r{1}","description":"shared words","detail":"d",
                   "github":"","catagory":"Web","techStack":["Rust","shared w{0}"]}})",
                                   w, round)});
          if (update.status != 200) failures[w] += "update: " + update.body + "\n";
        }
      } catch (const std::exception& e) {
        failures[w] += e.what();
      }
    });
  }
  for (auto& writer : writers) writer.join();
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
  Exec("UPDATE tools SET status = 'approved'");

  ExpectIndexMatchesTexts(false);
  int found = 0;
  ExpectSameReplies({"shared", "Shared tool w1", "w0r5", "shared words", "Café Über w", "r3", "Rust"}, found);
  EXPECT_GT(found, 15);
}
