/*
 * Tests TokenSigner's validation and generation against tokens built without the code under test:
 * B64 gives unpadded base64url, Mac gives a raw HMAC, and Sign joins header, payload and signature
 * with dots. The accepted cases cover the three HMAC sizes, missing or boundary times and extra
 * claims. The refused cases cover tampering, time limits, algorithm mismatches, wrong claim types
 * and malformed structure. The generated token is then decoded by hand to check its exact header,
 * key order, escaping and lifetime. A fixed clock value is passed to Validate so that time checks
 * do not depend on when the tests run.
 */
#include "utils/jwt.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <string>
#include <vector>

namespace lorvane::jwt {
namespace {

using std::chrono::seconds;

// The same secret is used by the helper Sign and by the signers under test, so their signatures
// must agree.
constexpr std::string_view kSecret = "unit-test-secret";
// Fixed Unix seconds; kNowTime is the same instant as a clock time point, passed to Validate as
// the current time.
constexpr int64_t kNow = 1'700'000'000;
const Clock::time_point kNowTime{seconds(kNow)};

// Built with OpenSSL's own encoder so that the tokens do not depend on the code
// under test.
std::string B64(std::string_view bytes) {
  // EVP_EncodeBlock writes 4 characters per 3-byte group plus a terminating NUL. For example, 5
  // bytes need 4*((5+2)/3) = 8 characters, plus 1 for the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  // n excludes the NUL. The standard '=' padding is then stripped and '+' and '/' are mapped to
  // base64url's '-' and '_'.
  out.resize(n);
  while (!out.empty() && out.back() == '=') out.pop_back();
  std::replace(out.begin(), out.end(), '+', '-');
  std::replace(out.begin(), out.end(), '/', '_');
  return out;
}

std::string Mac(const EVP_MD* md, std::string_view secret, std::string_view data) {
  // The buffer holds the largest digest OpenSSL can produce. len receives the actual size: 32, 48
  // or 64 bytes for SHA-256, SHA-384 and SHA-512.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(md, secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

// The MAC covers the encoded "header.payload" text, not the raw JSON. The md and secret defaults
// give a correct HS256 token, and callers override them to build mismatches.
std::string Sign(std::string_view header, std::string_view payload, const EVP_MD* md = EVP_sha256(),
                 std::string_view secret = kSecret) {
  std::string input = B64(header) + "." + B64(payload);
  return input + "." + B64(Mac(md, secret, input));
}

constexpr std::string_view kHS256 = R"({"alg":"HS256","typ":"JWT"})";

// Extra members are appended after a comma inside the same object. Empty extra leaves only the
// three identity claims, with no time claims at all.
std::string Payload(std::string_view extra = "") {
  std::string p = R"({"user_id":7,"username":"ann","role":"user")";
  if (!extra.empty()) {
    p += ',';
    p += extra;
  }
  p += '}';
  return p;
}

// Builds the text of two numeric members, exp first, for use as Payload's extra.
std::string Times(int64_t exp, int64_t iat) {
  return "\"exp\":" + std::to_string(exp) + ",\"iat\":" + std::to_string(iat);
}

// Valid for an hour after kNow and issued 10 seconds before it, so it passes every time check at
// kNowTime.
const std::string kGood = Sign(kHS256, Payload(Times(kNow + 3600, kNow - 10)));

// Splits at every dot and keeps empty pieces. "a.b." gives {"a", "b", ""}, and text without a dot
// gives one part, so part-count cases are counted faithfully.
std::vector<std::string> Split(const std::string& token) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t dot; (dot = token.find('.', start)) != std::string::npos; start = dot + 1) {
    parts.push_back(token.substr(start, dot - start));
  }
  parts.push_back(token.substr(start));
  return parts;
}

TEST(TokenSigner, AcceptsWellSignedTokens) {
  struct Case {
    const char* name;
    std::string token;
    Clock::time_point now = kNowTime;
  };
  // Taken with the refused cases, these show the time rules: exp must be later than now, even by
  // under a second, while iat and nbf may equal now. Fractional dates are accepted.
  const Case cases[] = {
      {"HS256", kGood},
      {"HS384", Sign(R"({"alg":"HS384","typ":"JWT"})", Payload(Times(kNow + 3600, kNow)), EVP_sha384())},
      {"HS512", Sign(R"({"alg":"HS512","typ":"JWT"})", Payload(Times(kNow + 3600, kNow)), EVP_sha512())},
      {"no time claims", Sign(kHS256, Payload())},
      {"last moment before exp", Sign(kHS256, Payload(Times(kNow + 1, kNow))),
       kNowTime + std::chrono::milliseconds(999)},
      {"iat and nbf equal to now",
       Sign(kHS256, Payload(Times(kNow + 60, kNow) + ",\"nbf\":" + std::to_string(kNow)))},
      {"fractional dates", Sign(kHS256, Payload("\"exp\":1700000060.5,\"iat\":1699999999.9"))},
      {"registered texts and audience list",
       Sign(kHS256, Payload(R"("iss":"x","sub":"y","jti":"z","aud":["a","b"],"other":{"k":1})"))},
  };
  TokenSigner signer{std::string(kSecret)};
  for (const auto& c : cases) {
    auto claims = signer.Validate(c.token, c.now);
    // ASSERT stops at the first refusal, so the claim checks below never read a failed result.
    ASSERT_TRUE(claims.ok()) << c.name << ": " << claims.error().message;
    EXPECT_EQ(claims->UserID, 7) << c.name;
    EXPECT_EQ(claims->Username, "ann") << c.name;
    EXPECT_EQ(claims->Role, "user") << c.name;
  }
}

TEST(TokenSigner, ReadsRegisteredClaims) {
  TokenSigner signer{std::string(kSecret)};
  // Fractional times are cut to whole seconds: 1700000060.9 reads as 1700000060 and 1699999999.5
  // as 1699999999. A single aud text becomes a one-element list.
  auto claims = signer.Validate(
      Sign(kHS256,
           Payload(R"("exp":1700000060.9,"nbf":1699999990,"iat":1699999999.5,"aud":"web","iss":"lv")")),
      kNowTime);
  ASSERT_TRUE(claims.ok()) << claims.error().message;
  EXPECT_EQ(claims->ExpiresAt, 1700000060);
  EXPECT_EQ(claims->NotBefore, 1699999990);
  EXPECT_EQ(claims->IssuedAt, 1699999999);
  EXPECT_EQ(claims->Audience, std::vector<std::string>{"web"});
  EXPECT_EQ(claims->Issuer, "lv");
  EXPECT_FALSE(claims->Subject.has_value());
  EXPECT_FALSE(claims->ID.has_value());
}

TEST(TokenSigner, RefusesBadTokens) {
  auto good = Split(kGood);
  std::string tampered_signature = good[2];
  // Replaces the first character with a different base64url letter whatever it was, so the
  // signature always changes.
  tampered_signature[0] = tampered_signature[0] == 'A' ? 'B' : 'A';
  // hs256_body is reused by the padded case, whose signature is otherwise correct but ends in '='.
  const std::string hs256_body = B64(kHS256) + "." + B64(Payload());

  struct Case {
    const char* name;
    std::string token;
  };
  // Every case is refused for one reason: mismatched signature, exp at or before now, iat or nbf
  // after now, an alg that is not the HMAC named and used, a claim of the wrong type or out of
  // range, an unparsable header or payload, or a structure other than three unpadded base64url
  // parts.
  const Case cases[] = {
      {"tampered payload",
       good[0] + "." + B64(R"({"user_id":1,"username":"ann","role":"admin"})") + "." + good[2]},
      {"tampered signature", good[0] + "." + good[1] + "." + tampered_signature},
      {"other secret", Sign(kHS256, Payload(), EVP_sha256(), "another-secret")},
      {"expired: exp equals now", Sign(kHS256, Payload(Times(kNow, kNow - 60)))},
      {"future iat", Sign(kHS256, Payload(Times(kNow + 60, kNow + 1)))},
      {"future nbf", Sign(kHS256, Payload("\"nbf\":" + std::to_string(kNow + 1)))},
      {"alg none, no signature", B64(R"({"alg":"none","typ":"JWT"})") + "." + B64(Payload()) + "."},
      {"alg none, HMAC signature", Sign(R"({"alg":"none","typ":"JWT"})", Payload())},
      {"alg RS256", Sign(R"({"alg":"RS256","typ":"JWT"})", Payload())},
      {"alg ES256", Sign(R"({"alg":"ES256","typ":"JWT"})", Payload())},
      {"missing alg", Sign(R"({"typ":"JWT"})", Payload())},
      {"alg not a text", Sign(R"({"alg":256})", Payload())},
      {"header names HS512, signed HS256", Sign(R"({"alg":"HS512"})", Payload())},
      {"header not JSON", Sign("{alg:HS256}", Payload())},
      {"user_id as text", Sign(kHS256, R"({"user_id":"7","username":"ann","role":"user"})")},
      {"user_id fractional", Sign(kHS256, R"({"user_id":7.5,"username":"ann","role":"user"})")},
      {"user_id too large", Sign(kHS256, R"({"user_id":9223372036854775808})")},
      {"exp as text", Sign(kHS256, Payload("\"exp\":\"" + std::to_string(kNow + 60) + "\""))},
      {"exp out of range", Sign(kHS256, Payload("\"exp\":1e300"))},
      {"username as number", Sign(kHS256, R"({"user_id":7,"username":5,"role":"user"})")},
      {"role as null", Sign(kHS256, R"({"user_id":7,"username":"ann","role":null})")},
      {"aud list with a number", Sign(kHS256, Payload(R"("aud":["a",1])"))},
      {"iss as number", Sign(kHS256, Payload(R"("iss":1)"))},
      {"payload not an object", Sign(kHS256, "[1,2]")},
      {"payload not JSON", Sign(kHS256, "user_id=7")},
      {"empty", ""},
      {"two parts", good[0] + "." + good[1]},
      {"four parts", kGood + "." + good[2]},
      {"bad base64 character", good[0] + "." + good[1] + "*." + good[2]},
      {"padded signature", hs256_body + "." + B64(Mac(EVP_sha256(), kSecret, hs256_body)) + "="},
  };
  TokenSigner signer{std::string(kSecret)};
  for (const auto& c : cases) {
    EXPECT_FALSE(signer.Validate(c.token, kNowTime).ok()) << c.name;
  }
}

TEST(TokenSigner, GeneratesTheDocumentedTokenForm) {
  TokenSigner signer{std::string(kSecret)};
  // before and after bracket Generate at whole-second resolution, so the token's iat must fall
  // between them.
  int64_t before = std::chrono::floor<seconds>(Clock::now().time_since_epoch()).count();
  auto token = signer.Generate(42, "a<b\"c", "admin");
  int64_t after = std::chrono::floor<seconds>(Clock::now().time_since_epoch()).count();
  ASSERT_TRUE(token.ok()) << token.error().message;

  auto parts = Split(*token);
  ASSERT_EQ(parts.size(), 3u);
  // The header must be exactly the encoded kHS256 text, which fixes both the field order and the
  // absence of spaces.
  EXPECT_EQ(parts[0], B64(kHS256));
  // The signature is recomputed here with OpenSSL over the first two parts, independently of the
  // signer.
  EXPECT_EQ(parts[2], B64(Mac(EVP_sha256(), kSecret, parts[0] + "." + parts[1])));

  // Decode the payload with OpenSSL (after restoring the standard alphabet).
  std::string b64 = parts[1];
  std::replace(b64.begin(), b64.end(), '-', '+');
  std::replace(b64.begin(), b64.end(), '_', '/');
  while (b64.size() % 4 != 0) b64 += '=';
  std::string raw(b64.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(raw.data()),
                          reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  ASSERT_GT(n, 0);
  // EVP_DecodeBlock counts padding as decoded zero bytes. For example, a 5-byte payload encodes to
  // 7 characters, is padded to 8, and decodes to 6, minus 1 for the '=', giving 5.
  raw.resize(n - std::count(b64.end() - 2, b64.end(), '='));
  EXPECT_NE(raw.find(R"("username":"a\u003cb\"c")"), std::string::npos) << raw;

  auto payload = boost::json::parse(raw).as_object();
  std::vector<std::string> keys;
  for (const auto& kv : payload) keys.emplace_back(kv.key());
  // boost::json::object keeps insertion order, so this fixes the order in which Generate writes
  // the claims.
  EXPECT_EQ(keys, (std::vector<std::string>{"user_id", "username", "role", "exp", "iat"}));
  EXPECT_EQ(payload.at("user_id").as_int64(), 42);
  EXPECT_EQ(payload.at("username").as_string(), "a<b\"c");
  EXPECT_EQ(payload.at("role").as_string(), "admin");
  int64_t exp = payload.at("exp").as_int64();
  int64_t iat = payload.at("iat").as_int64();
  // The lifetime must be one day in seconds; the test also accepts one second less.
  EXPECT_TRUE(exp - iat == 86400 || exp - iat == 86399) << exp - iat;
  EXPECT_GE(iat, before);
  EXPECT_LE(iat, after);

  // Called without a time argument, in contrast to the cases above that pass kNowTime.
  auto claims = signer.Validate(*token);
  ASSERT_TRUE(claims.ok()) << claims.error().message;
  EXPECT_EQ(claims->UserID, 42);
  EXPECT_EQ(claims->Username, "a<b\"c");
  EXPECT_EQ(claims->Role, "admin");
  EXPECT_EQ(claims->ExpiresAt, exp);
  EXPECT_EQ(claims->IssuedAt, iat);
}

TEST(TokenSigner, RefusesToWorkWithoutASecret) {
  // With an empty secret, Generate fails and Validate refuses even a token correctly signed with
  // the empty key.
  TokenSigner signer{""};
  EXPECT_FALSE(signer.Generate(1, "ann", "user").ok());
  EXPECT_FALSE(signer.Validate(Sign(kHS256, Payload(), EVP_sha256(), ""), kNowTime).ok());
}

// Tokens carry nothing of the signer but its secret: one that the wiring
// makes from the configured secret accepts what another made from the same
// text issued, and nothing else.
TEST(TokenSigner, SignersOfOneSecretAgree) {
  // Three separate signer objects: the issuer and checker share the same secret text, while other
  // differs.
  const TokenSigner issuer{std::string(kSecret)}, checker{std::string(kSecret)}, other{"other-secret"};
  auto token = issuer.Generate(5, "bob", "user");
  ASSERT_TRUE(token.ok()) << token.error().message;
  auto claims = checker.Validate(*token);
  ASSERT_TRUE(claims.ok()) << claims.error().message;
  EXPECT_EQ(claims->UserID, 5);
  EXPECT_FALSE(other.Validate(*token).ok());
}

}  // namespace
}  // namespace lorvane::jwt
