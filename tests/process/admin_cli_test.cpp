// The lorvane-admin operator command: promoting an account, creating an
// administrator, and its refusals.

#include <gtest/gtest.h>

#include <map>

#include "db/database.hpp"
#include "support/process.hpp"
#include "support/test_database.hpp"
#include "utils/password.hpp"

using namespace lorvane;
using namespace std::chrono_literals;

namespace {

// Fixture on the shared test database: each test runs the real lorvane-admin binary against it,
// then reads the users table back to see exactly what the command changed.
class AdminCli : public lorvane::testing::DatabaseTest {
 protected:
  // Outcome of one run: the exit status as Wait gave it, plus everything the child wrote to
  // standard output and standard error.
  struct Run {
    std::optional<int> status;
    std::string out, err;
  };
  // Finds lorvane-admin beside the server binary by swapping the last path segment of
  // LORVANE_SERVER_BIN, e.g. ".../bin/lorvane-server" becomes ".../bin/lorvane-admin".
  // DATABASE_URL is always overwritten with the shared database's DSN, so callers pass only extra
  // variables such as the password. The working directory is a function-local static, made once
  // and shared by every run.
  Run Admin(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    static const std::string dir = test::MakeTempDir("admincli");
    std::string program = std::string(LORVANE_SERVER_BIN);
    program = program.substr(0, program.rfind('/')) + "/lorvane-admin";
    env["DATABASE_URL"] = lorvane::testing::SharedTestDatabase().Dsn();
    test::ChildProcess child(program, dir, env, args);
    Run r;
    r.status = child.Wait(20s);
    r.out = child.Stdout();
    r.err = child.Stderr();
    return r;
  }
  // Each account as "username|email|role" in id order, so a test compares the whole table with one
  // vector equality; a failed query records a non-fatal failure and gives an empty list.
  std::vector<std::string> Accounts() {
    std::vector<std::string> out;
    auto rows = Db().Query(Context::Background(),
                           "SELECT CONCAT_WS('|', username, email, role) FROM users ORDER BY id");
    EXPECT_TRUE(rows);
    if (!rows) return out;
    for (const auto& row : *rows) {
      std::string t;
      (void)row.Scan(t);
      out.push_back(t);
    }
    return out;
  }
};

TEST_F(AdminCli, PromotesAnAccount) {
  // Two plain users with a placeholder password; bo is there to show that promote changes only the
  // named account.
  ASSERT_TRUE(Db().Exec(
      Context::Background(),
      "INSERT INTO users (id, username, nickname, email, password, role) VALUES "
      "(1, 'ann', 'ann', 'ann@example.com', 'h', 'user'), (2, 'bo', 'bo', 'bo@example.com', 'h', 'user')"));
  auto run = Admin({"promote", "ann"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "ann is now an administrator\n");
  EXPECT_EQ(Accounts(), (std::vector<std::string>{"ann|ann@example.com|admin", "bo|bo@example.com|user"}));
  // Again: nothing to do, still a success.
  EXPECT_EQ(Admin({"promote", "ann"}).status, 0);

  // An unknown user name exits 1 and names the missing account on standard error.
  auto missing = Admin({"promote", "nobody"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no account has the user name nobody"), std::string::npos) << missing.err;
}

TEST_F(AdminCli, CreatesAnAdministrator) {
  // The password comes from LORVANE_ADMIN_PASSWORD, not from the arguments.
  auto run = Admin({"create", "root", "root@example.com"}, {{"LORVANE_ADMIN_PASSWORD", "s3cret!"}});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Accounts(), std::vector<std::string>{"root|root@example.com|admin"});
  auto row = Db().QueryRow(Context::Background(), "SELECT password FROM users WHERE username = 'root'");
  ASSERT_TRUE(row && *row);
  std::string hash;
  ASSERT_TRUE((*row)->Scan(hash));
  // The stored value is a hash that CheckPasswordHash accepts for the given password.
  EXPECT_TRUE(password::CheckPasswordHash("s3cret!", hash));

  // Refusals change nothing.
  struct Case {
    std::vector<std::string> args;
    std::string password;
    int status;
    std::string message;
  };
  // Status 1 marks refused input: a duplicate name, a bad address, a password under 6 characters.
  // Status 2 marks wrong usage: a missing argument, an unknown subcommand, or no arguments at all.
  const std::vector<Case> cases = {
      {{"create", "root", "other@example.com"}, "s3cret!", 1, "failed to create the account: "},
      {{"create", "x", "not-an-address"}, "s3cret!", 1, "is not an e-mail address"},
      {{"create", "x", "x@example.com"}, "short", 1, "at least 6 characters"},
      {{"create", "x"}, "s3cret!", 2, "usage:"},
      {{"demote", "root"}, "s3cret!", 2, "usage:"},
      {{}, "s3cret!", 2, "usage:"},
  };
  for (const auto& c : cases) {
    auto r = Admin(c.args, {{"LORVANE_ADMIN_PASSWORD", c.password}});
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // After all six refusals the table still holds only root.
  EXPECT_EQ(Accounts(), std::vector<std::string>{"root|root@example.com|admin"});
}

}  // namespace
