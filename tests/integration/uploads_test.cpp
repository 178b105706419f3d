// Image upload, the reference normaliser over HTTP, and downloads from an
// origin that the test runs on loopback. The process works in a temporary
// directory, so stored files land in its "uploads" folder.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>

#include "app/app.hpp"
#include "media/address_policy.hpp"
#include "media/download_gate.hpp"
#include "media/downloader.hpp"
#include "media/store.hpp"
#include "support/local_origin.hpp"
#include "support/pattern.hpp"
#include "support/process.hpp"
#include "support/test_app.hpp"
#include "utils/jwt.hpp"

using namespace lorvane;
using lorvane::test::HangingOrigin;
using lorvane::test::LocalOrigin;
using namespace std::chrono_literals;
using lorvane::testing::Json;
using lorvane::testing::MatchWhole;

namespace {

// The first bytes of the accepted formats.
const std::string kPng("\x89PNG\r\n\x1a\n", 8);
// Each constant is a prefix only: the upload table pads it to the case's size, and the download
// routes append more bytes after it.
const std::string kJpeg("\xFF\xD8\xFF\xE0", 4);
const std::string kGif = "GIF89a";
const std::string kWebp = "RIFF0000WEBP";

// MatchWhole must match the entire URL, and group 1 is the extension, which the pattern requires,
// so a stored URL always ends in one. For example, "/uploads/images/2026/01/0123456789abcdef.png"
// yields ".png".
const char kStoredURL[] = "/uploads/images/[0-9]{4}/[0-9]{2}/[0-9a-f]{16}(\\.[A-Za-z]+)";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The extension of a stored URL; "" when the URL is not one.
std::string StoredExtension(const std::string& url) {
  // A URL that is not a stored address gives no groups, and the function then returns "" instead
  // of throwing.
  auto groups = MatchWhole(url, kStoredURL);
  return groups ? groups->at(1) : "";
}

// A server whose downloads may reach the loopback origins; the shared one
// keeps the default and fetches only public addresses.
lorvane::testing::TestServer& PrivateServer() {
  // Built on first use and kept for the rest of the run, so every test that passes it shares one
  // server and its download gate.
  static lorvane::testing::TestServer server({.allowPrivateDownloads = true});
  return server;
}

class Uploads : public lorvane::testing::AppTest {
 protected:
  static void SetUpTestSuite() {
    // The directory is made once per process, and chdir points relative paths into it, so
    // "uploads/..." read by ReadFile and stat resolves to the server's store.
    static const std::string dir = lorvane::test::MakeTempDir("uploads");
    ASSERT_EQ(::chdir(dir.c_str()), 0);
  }

  test::HeaderList Auth(std::int64_t user = 1) {
    // The token carries the user id, the name "user<id>" and the role "user". Different ids count
    // as different accounts for the per-account download bound.
    auto token =
        jwt::TokenSigner(lorvane::testing::kTestSecret).Generate(user, "user" + std::to_string(user), "user");
    // On failure the test is marked failed but goes on with an empty bearer, so the request then
    // shows the refusal.
    EXPECT_TRUE(token);
    return Bearer(token ? *token : "");
  }

  test::HttpResponse UploadFile(const std::string& field, const std::string& filename,
                                const std::string& data) {
    // The boundary "XyZ" here must match the one in the Content-Type set below, or the server
    // cannot split the parts.
    std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" +
                       filename + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data +
                       "\r\n--XyZ--\r\n";
    auto headers = Auth();
    headers.emplace_back("Content-Type", "multipart/form-data; boundary=XyZ");
    return Send("POST", "/api/upload/image", body, headers);
  }

  test::HttpResponse Process(const std::string& json,
                             lorvane::testing::TestServer& server = lorvane::testing::SharedServer()) {
    auto headers = Auth();
    headers.emplace_back("Content-Type", "application/json");
    // Fetch goes to the given server's port, so the same helper can reach the shared server,
    // PrivateServer() or a per-test server.
    return test::Fetch(server.Port(),
                       {.method = "POST", .target = "/api/upload/process", .headers = headers, .body = json});
  }

  // The bytes of POST /api/upload/process for url, by user.
  std::string ProcessRequest(const std::string& url, std::int64_t user = 1) {
    // The url is spliced in unescaped, so it must not contain characters that need JSON escaping.
    std::string body = R"({"url":")" + url + R"("})";
    std::string head = "POST /api/upload/process HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
    // Auth headers are written as raw lines so that an HttpConnection can send the request itself
    // and later reset the socket mid-download.
    for (const auto& [name, value] : Auth(user)) head += name + ": " + value + "\r\n";
    // Content-Length is counted from the body. For example, url "a" gives {"url":"a"}, which is 11
    // bytes.
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  // The "url" of a reply; "" when it has none.
  static std::string UrlOf(const test::HttpResponse& res) {
    auto v = Json(res);
    // Error replies have "message" and "data" but no "url", so they give "".
    if (!v.is_object() || !v.as_object().contains("url")) return "";
    return std::string(v.at("url").as_string());
  }
};

// Each case builds a file of `size` bytes that starts with `head`, and either checks the stored
// extension, bytes, mode and serving, or checks the exact error body.
TEST_F(Uploads, UploadTable) {
  struct Case {
    std::string field, filename;
    std::string head;  // the first bytes of the file
    std::size_t size;
    int status;
    std::string outcome;  // the stored extension, or the error message
  };
  const std::string unsupported = "不支持的图片格式，仅支持 JPG、PNG、GIF、WebP";
  // The accepted cases show that the name's extension is kept as written (".JPG"), and that both
  // GIF87a and GIF89a heads pass. A name without an extension, a field other than "image", and a
  // size one byte over MaxImageSize are all refused.
  const Case cases[] = {
      {"image", "Photo.JPG", kJpeg, 100, 200, ".JPG"},
      {"image", "shot.webp", kWebp, 16, 200, ".webp"},
      {"image", "a.gif", "GIF87a", 100, 200, ".gif"},
      {"image", "photo.bmp", "BM", 100, 400, unsupported},
      {"image", "photo", kPng, 100, 400, unsupported},
      {"file", "a.png", kPng, 100, 400, "请选择图片文件"},
      {"image", "max.png", kPng, media::MaxImageSize, 200, ".png"},
      {"image", "over.png", kPng, media::MaxImageSize + 1, 400, "图片大小不能超过5MB"},
      // The first bytes must be the format the name claims.
      {"image", "page.png", "<html><script>", 100, 400, unsupported},
      {"image", "jpeg.png", kJpeg, 100, 400, unsupported},
      {"image", "png.jpeg", kPng, 100, 400, unsupported},
      {"image", "riff.webp", "RIFF0000WAVE", 100, 400, unsupported},
      {"image", "short.png", kPng.substr(0, 7), 7, 400, unsupported},
  };
  for (const auto& c : cases) {
    std::string data(c.size, 'x');
    // The head overwrites the first bytes of the 'x' padding. For "riff.webp" the 12-byte head
    // fills bytes 0 to 11, and the rest stays 'x'.
    data.replace(0, c.head.size(), c.head);
    // The last byte becomes size % 251. A 100-byte case ends in byte 100, and a size of 251 would
    // end in 0. For "short.png" (size 7) this replaces the seventh head byte with 7.
    data[c.size - 1] = static_cast<char>(c.size % 251);
    auto res = UploadFile(c.field, c.filename, data);
    ASSERT_EQ(res.status, c.status) << c.filename << " " << res.body;
    // Refusals share one body shape: the message with "data": null.
    if (c.status != 200) {
      EXPECT_EQ(res.body, R"({"message":")" + c.outcome + R"(","data":null})") << c.filename;
      continue;
    }
    std::string url = UrlOf(res);
    EXPECT_EQ(StoredExtension(url), c.outcome) << url;
    // The success body is exactly the url object, with no other fields.
    EXPECT_EQ(res.body, R"({"url":")" + url + R"("})");
    // Dropping the leading '/' turns the URL into a path relative to the working directory set in
    // SetUpTestSuite.
    EXPECT_EQ(ReadFile(url.substr(1)), data) << url;
    struct stat info {};
    ASSERT_EQ(::stat(url.substr(1).c_str(), &info), 0);
    // umask has no read-only form: setting 0 returns the current mask, and the next line puts it
    // back.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // Uploaded files are expected at 0666 less the umask. With a mask of 022 that is 0644.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << url;
    // Served back under /uploads.
    auto served = Get(url);
    EXPECT_EQ(served.status, 200) << url;
    EXPECT_EQ(served.body, data) << url;
  }
}

TEST_F(Uploads, UploadRefusals) {
  // A JSON body with no multipart file part gets the same message as a wrong field name.
  auto json = PostJson("/api/upload/image", R"({"image":"x"})", Auth());
  EXPECT_EQ(json.status, 400);
  EXPECT_EQ(json.body, R"({"message":"请选择图片文件","data":null})");
  auto anonymous =
      Send("POST", "/api/upload/image", "x", {{"Content-Type", "multipart/form-data; boundary=XyZ"}});
  EXPECT_EQ(anonymous.status, 401);
  EXPECT_EQ(Send("POST", "/api/upload/process", R"({"url":"a"})").status, 401);
}

TEST_F(Uploads, ProcessTable) {
  struct Case {
    std::string body;
    int status;
    std::string outcome;  // stored extension, the unchanged url, or the error message
    std::string content = {};
  };
  // These references come back unchanged with 200: an already stored path, non-http schemes, an
  // upper-case "HTTP" scheme and a bare name.
  const std::string unchanged[] = {"/uploads/images/2026/01/0123456789abcdef.png", "ftp://x.io/a.png",
                                   "HTTP://x.io/a.png", "javascript:alert(1)", "photo.png"};
  // Data URIs are decoded and stored: "aGVsbG8=" gives "hello" as .png, and an svg+xml type is
  // stored under .jpg. A comma inside the payload, or no comma at all, is a format error. Missing
  // padding fails in the decoder. All three give 500.
  std::vector<Case> cases = {
      {R"({"url":"data:image/png;base64,aGVsbG8="})", 200, ".png", "hello"},
      {R"({"url":"data:image/jpeg;base64,aGVsbA=="})", 200, ".jpg", "hell"},
      {R"({"url":"data:image/webp;base64,aGVs"})", 200, ".webp", "hel"},
      {R"({"url":"data:image/svg+xml;base64,PHN2Zz4="})", 200, ".jpg", "<svg>"},
      {R"({"url":"data:image/png;base64,aGVs,bG8="})", 500,
       "处理图片失败: failed to save base64 image: invalid base64 format"},
      {R"({"url":"data:image/png;base64"})", 500,
       "处理图片失败: failed to save base64 image: invalid base64 format"},
      {R"({"url":"data:image/png;base64,aGVsbG8"})", 500,
       "处理图片失败: failed to save base64 image: failed to decode base64: illegal base64 data: length is "
       "not a "
       "multiple of 4"},
      {R"({"url":""})", 400, "请提供图片URL"},
      {R"({"link":"a"})", 400, "请提供图片URL"},
      {R"({"url":5})", 400, "请提供图片URL"},
      {"not json", 400, "请提供图片URL"},
  };
  // These cases leave content empty, which routes them to the unchanged-url check below.
  for (const auto& u : unchanged) cases.push_back({R"({"url":")" + u + R"("})", 200, u});
  for (const auto& c : cases) {
    auto res = Process(c.body);
    ASSERT_EQ(res.status, c.status) << c.body << " " << res.body;
    if (c.status != 200) {
      EXPECT_EQ(res.body, R"({"message":")" + c.outcome + R"(","data":null})") << c.body;
      continue;
    }
    std::string url = UrlOf(res);
    // An empty content marks a case whose reply must be the input url itself.
    if (c.content.empty()) {
      EXPECT_EQ(url, c.outcome);
      continue;
    }
    EXPECT_EQ(StoredExtension(url), c.outcome) << url;
    EXPECT_EQ(ReadFile(url.substr(1)), c.content) << url;
    struct stat info {};
    ASSERT_EQ(::stat(url.substr(1).c_str(), &info), 0);
    mode_t mask = ::umask(0);
    ::umask(mask);
    // Files written by the normaliser are expected at 0644 less the umask, unlike the 0666 of
    // multipart uploads.
    EXPECT_EQ(info.st_mode & 0777, 0644 & ~mask) << url;
  }
}

TEST_F(Uploads, ProcessReadsJsonWhateverTheContentType) {
  auto headers = Auth();
  headers.emplace_back("Content-Type", "text/plain");
  // The body is parsed as JSON even though it is declared text/plain. The reply echoes the
  // stored-style path unchanged.
  auto res = Send("POST", "/api/upload/process", R"({"url":"/uploads/x.png"})", headers);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, R"({"url":"/uploads/x.png"})");
}

TEST_F(Uploads, MonthDirectoriesAre0755) {
  // Run on its own, so the directories exist before their modes are read.
  ASSERT_TRUE(media::EnsureUploadDir());
  mode_t mask = ::umask(0);
  ::umask(mask);
  std::string path = media::GetUploadPath();
  // This checks the month directory and the one above it, found by cutting at the last '/'.
  for (std::string dir : {path, path.substr(0, path.rfind('/'))}) {
    struct stat info {};
    ASSERT_EQ(::stat(dir.c_str(), &info), 0) << dir;
    // Both are expected at 0755 less the umask. With a mask of 022 that stays 0755.
    EXPECT_EQ(info.st_mode & 0777, 0755 & ~mask) << dir;
  }
}

// UPLOAD_DIR: stored images go to images/YYYY/MM in the folder it names
// (here one outside the working directory, as instances share it), keep their
// /uploads/images/... addresses, and are served from there.
TEST_F(Uploads, AnUploadFolderElsewhereStoresAndServesTheImages) {
  // The test never creates "common" itself, so storing into it depends on the server making the
  // folder.
  const std::string folder = lorvane::test::MakeTempDir("shared-uploads") + "/common";
  lorvane::testing::TestServer server({.uploadDir = folder});
  const std::string png = kPng + std::string(64, 'x');
  // This part has no Content-Type line, unlike UploadFile's, and is still accepted as an image.
  std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"image\"; filename=\"dot.png\"\r\n\r\n" +
                     png + "\r\n--XyZ--\r\n";
  auto headers = Auth();
  headers.emplace_back("Content-Type", "multipart/form-data; boundary=XyZ");
  auto uploaded = test::Fetch(
      server.Port(), {.method = "POST", .target = "/api/upload/image", .headers = headers, .body = body});
  ASSERT_EQ(uploaded.status, 200) << uploaded.body;
  std::string url = UrlOf(uploaded);
  ASSERT_TRUE(url.starts_with("/uploads/images/")) << url;

  // The payload decodes to kPng, which the loop below checks against the stored bytes.
  auto processed = Process(R"({"url":"data:image/png;base64,iVBORw0KGgo="})", server);
  ASSERT_EQ(processed.status, 200) << processed.body;
  std::string from_uri = UrlOf(processed);
  ASSERT_TRUE(from_uri.starts_with("/uploads/images/")) << from_uri;

  for (const auto& [stored, bytes] : {std::pair{url, png}, std::pair{from_uri, kPng}}) {
    SCOPED_TRACE(stored);
    // Removing "/uploads" leaves "/images/YYYY/MM/...", which is appended to the configured
    // folder.
    std::string relative = stored.substr(std::string_view("/uploads").size());
    std::ifstream file(folder + relative, std::ios::binary);
    ASSERT_TRUE(file) << folder + relative;
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), bytes);
    // Nothing may be written in the working directory's own uploads folder as well.
    EXPECT_FALSE(std::ifstream("uploads" + relative)) << "also stored in the working directory";
    auto served = test::Fetch(server.Port(), {.method = "GET", .target = stored});
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, bytes);
  }
}

class Downloads : public Uploads {
 protected:
  // The base SetUp runs first, then each route is added to this test's own origin_. A fresh
  // fixture per test starts every hit count at zero.
  void SetUp() override {
    Uploads::SetUp();
    origin_.Route("/a.png", {.headers = {{"Content-Type", "image/png"}}, .body = kPng + " bytes"});
    origin_.Route("/image", {.headers = {{"Content-Type", "image/webp"}}, .body = kWebp + " bytes"});
    // The route key includes the query. The stored name keeps ".PNG" in upper case.
    origin_.Route("/pic.PNG?v=2", {.headers = {{"Content-Type", "image/png"}}, .body = kPng});
    // The path has no image extension, so the stored one follows the image/gif type, giving
    // ".gif".
    origin_.Route("/page.html", {.headers = {{"Content-Type", "image/gif"}}, .body = kGif});
    origin_.Route("/logo.svg", {.headers = {{"Content-Type", "image/svg+xml"}}, .body = "<svg/>"});
    // Sent as an image, but the bytes are not the format the name claims.
    origin_.Route("/page.png", {.headers = {{"Content-Type", "image/png"}}, .body = "<html><script>"});
    origin_.Route("/jpeg.gif", {.headers = {{"Content-Type", "image/gif"}}, .body = kJpeg + " bytes"});
    origin_.Route("/text.png", {.headers = {{"Content-Type", "text/html"}}, .body = "<html>"});
    origin_.Route("/untyped.png", {.body = "png"});
    // The Content-Length header is the route's own and claims 6000000 bytes, while only 1000 are
    // sent. The refusal quotes the declared size, so the header alone decides it.
    origin_.Route("/declared.png", {.headers = {{"Content-Type", "image/png"}, {"Content-Length", "6000000"}},
                                    .body = std::string(1000, 'x'),
                                    .declare_length = false});
    // With no length declared, the download counts bytes as they arrive. It is refused at 5242881,
    // the first byte past the limit.
    origin_.Route("/endless.png", {.headers = {{"Content-Type", "image/png"}},
                                   .body = std::string(6 * 1024 * 1024, 'x'),
                                   .declare_length = false});
    // Exactly MaxImageSize bytes with no length declared, to show the limit itself is allowed.
    origin_.Route("/max.png", {.headers = {{"Content-Type", "image/png"}},
                               .body = kPng + std::string(media::MaxImageSize - kPng.size(), 'm'),
                               .declare_length = false});
    Redirect("/to-a", "/a.png");
    Redirect("/to-ftp", "ftp://127.0.0.1/a.png");
    Redirect("/to-file", "file:///etc/passwd");
    // Three hops arrive; a fourth is one too many.
    Redirect("/hop3", "/hop2");
    Redirect("/hop2", "/hop1");
    Redirect("/hop1", "/a.png");
    Redirect("/hop4", "/hop3");
  }
  void Redirect(const std::string& from, const std::string& to) {
    // Targets that carry a scheme are sent as given. Paths are made absolute on origin_ so the
    // Location points back at it.
    bool absolute = to.find("://") != std::string::npos;
    origin_.Route(from, {.status = 302, .headers = {{"Location", absolute ? to : origin_.URL(to)}}});
  }
  LocalOrigin origin_;
};

TEST_F(Downloads, StoredWithAnImageExtension) {
  // The true argument lets the downloader connect to loopback origins.
  const auto any = media::DownloadAddresses(true);
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"/a.png", ".png", kPng + " bytes"},
      {"/image", ".webp", kWebp + " bytes"},
      {"/pic.PNG?v=2", ".PNG", kPng},
      {"/page.html", ".gif", kGif},
      {"/to-a", ".png", kPng + " bytes"},
      {"/hop3", ".png", kPng + " bytes"},
      {"/max.png", ".png", kPng + std::string(media::MaxImageSize - kPng.size(), 'm')},
  };
  for (const auto& [target, extension, content] : cases) {
    auto saved = media::DownloadAndSaveImage(origin_.URL(target), any);
    ASSERT_TRUE(saved) << target << ": " << saved.error().message;
    // The extension check covers both the path's own extension and the content-type fallback used
    // for "/image" and "/page.html".
    EXPECT_EQ(StoredExtension(*saved), extension) << target << " " << *saved;
    EXPECT_TRUE(ReadFile(saved->substr(1)) == content) << target;
  }
}

TEST_F(Downloads, FailuresSayWhy) {
  const auto any = media::DownloadAddresses(true);
  const std::pair<std::string, std::string> cases[] = {
      {"/missing.gif", "failed to download image: status code 404"},
      {"/text.png", "invalid content type: text/html"},
      {"/untyped.png", "invalid content type: "},
      {"/declared.png", "image too large: 6000000 bytes"},
      {"/endless.png", "image too large: 5242881 bytes"},
      {"/to-ftp", "failed to download image: "},
      {"/to-file", "failed to download image: "},
      {"/hop4", "failed to download image: "},
      // An SVG would be stored as .jpg: it is no JPEG, so it is refused.
      {"/logo.svg", "不支持的图片格式，仅支持 JPG、PNG、GIF、WebP"},
      {"/page.png", "不支持的图片格式，仅支持 JPG、PNG、GIF、WebP"},
      {"/jpeg.gif", "不支持的图片格式，仅支持 JPG、PNG、GIF、WebP"},
  };
  for (const auto& [target, message] : cases) {
    auto saved = media::DownloadAndSaveImage(origin_.URL(target), any);
    // A refusal is expected, so the streamed value is only reached when that expectation already
    // failed.
    ASSERT_FALSE(saved) << target << " stored as " << *saved;
    // Only the prefix is compared, because the ftp, file and too-many-hops messages go on with the
    // transfer library's own text.
    EXPECT_EQ(saved.error().message.substr(0, message.size()), message)
        << target << ": " << saved.error().message;
  }
  // In this test only the hop4 chain reaches hop1, once. Its next hop to /a.png is never
  // requested.
  EXPECT_EQ(origin_.Hits("/hop1"), 1);
  EXPECT_EQ(origin_.Hits("/a.png"), 0) << "a fourth redirect must not be followed";
}

TEST_F(Downloads, LoopbackIsRefusedWithoutTheSetting) {
  for (const std::string& url :
       {origin_.URL("/a.png"), "http://localhost:" + std::to_string(origin_.Port()) + "/a.png"}) {
    // Both the literal loopback address and the name "localhost" are refused, so the check applies
    // to resolved addresses, not to the text of the host.
    auto saved = media::DownloadAndSaveImage(url, media::DownloadAddresses(false));
    ASSERT_FALSE(saved) << url;
    EXPECT_NE(saved.error().message.find("not a public address"), std::string::npos) << saved.error().message;
  }
  // No hit means the refusal happened before any connection was made.
  EXPECT_EQ(origin_.Hits("/a.png"), 0);
  // Through the normaliser the reference stays as it was.
  auto res = Process(R"({"url":")" + origin_.URL("/a.png") + R"("})");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(UrlOf(res), origin_.URL("/a.png"));
  EXPECT_EQ(origin_.Hits("/a.png"), 0);
}

TEST_F(Downloads, EveryRedirectHopIsChecked) {
  // A second origin on another loopback address stands for an internal host
  // behind a redirect: only 127.0.0.1 is allowed here.
  LocalOrigin inner("127.0.0.2");
  inner.Route("/a.png", {.headers = {{"Content-Type", "image/png"}}, .body = kPng + "inner"});
  Redirect("/to-inner", inner.URL("/a.png"));
  auto only_first = [](const sockaddr* a) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(a);
    return a->sa_family == AF_INET && ntohl(in->sin_addr.s_addr) == 0x7f000001;
  };
  auto refused = media::DownloadAndSaveImage(origin_.URL("/to-inner"), only_first);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "failed to download image: connection to 127.0.0.2 refused: not a public address");
  EXPECT_EQ(origin_.Hits("/to-inner"), 1);
  EXPECT_EQ(inner.Hits("/a.png"), 0);

  auto any = [](const sockaddr*) { return true; };
  // With a predicate that accepts every address, the same redirect is followed and the inner body
  // is stored.
  auto followed = media::DownloadAndSaveImage(origin_.URL("/to-inner"), any);
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(ReadFile(followed->substr(1)), kPng + "inner");
}

TEST_F(Downloads, NormaliserOverHttp) {
  auto stored = Process(R"({"url":")" + origin_.URL("/a.png") + R"("})", PrivateServer());
  ASSERT_EQ(stored.status, 200) << stored.body;
  std::string url = UrlOf(stored);
  EXPECT_EQ(StoredExtension(url), ".png") << url;
  auto served = Get(url);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body, kPng + " bytes");
  // Stored images are served with nosniff, so browsers keep to the declared type.
  EXPECT_EQ(served.Header("X-Content-Type-Options"), "nosniff");

  // Failed downloads leave the reference as it was, with 200.
  for (const char* target : {"/missing.gif", "/text.png", "/endless.png", "/page.png"}) {
    // A 404, a wrong type, an oversize body and a format mismatch all leave the reference
    // unchanged with 200, rather than producing an error reply.
    auto res = Process(R"({"url":")" + origin_.URL(target) + R"("})", PrivateServer());
    EXPECT_EQ(res.status, 200) << target;
    EXPECT_EQ(UrlOf(res), origin_.URL(target));
  }
}

// Hosts that never answer. Every wait below is far shorter than a download's
// own 30 s, so an event that comes within it was caused by what the test did.

TEST_F(Downloads, AClientThatLeavesStopsItsDownload) {
  HangingOrigin origin;
  test::HttpConnection client(PrivateServer().Port());
  client.SendRaw(ProcessRequest(origin.URL("/a.png")));
  // Until the origin has accepted a connection, resetting the client would test nothing.
  ASSERT_TRUE(origin.WaitAccepted(1, 10s)) << "the download did not start";
  client.Reset();
  EXPECT_TRUE(origin.WaitClosed(1, 10s)) << "the download went on after its client left";
  // Its slot is given back once the request has ended.
  const auto& gate = *PrivateServer().App().imageDownloads;
  // The gate is polled every 10 ms for at most 1000 rounds, roughly 10 s, because the slot is
  // given back only after the request ends.
  for (int i = 0; i < 1000 && gate.Running() != 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(gate.Running(), 0u);
}

TEST_F(Downloads, OverABoundTheReferenceComesBackAtOnce) {
  origin_.Route("/b.png", {.headers = {{"Content-Type", "image/png"}}, .body = kPng + "b"});
  struct Case {
    media::DownloadBounds bounds;
    std::int64_t second_user;  // the first request is user 1's
    bool stored;               // the second download runs (else: refused, reference kept)
  };
  // With total 1, a second user is refused. With per_account 1, the same user is refused and
  // another user is let through.
  const Case cases[] = {
      {{.total = 1, .per_account = 2}, 2, false},
      {{.total = 8, .per_account = 1}, 1, false},
      {{.total = 8, .per_account = 1}, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("total " + std::to_string(c.bounds.total) + ", per account " +
                 std::to_string(c.bounds.per_account) + ", second user " + std::to_string(c.second_user));
    // Each case has its own server, so the bounds and the running count start fresh.
    lorvane::testing::TestServer server({.downloads = c.bounds, .allowPrivateDownloads = true});
    HangingOrigin origin;
    test::HttpConnection first(server.Port());
    first.SendRaw(ProcessRequest(origin.URL("/first.png")));
    ASSERT_TRUE(origin.WaitAccepted(1, 10s)) << "the first download did not start";

    // The client gives up after 10 s: a second request that waited for the
    // first one's slot would fail here.
    auto headers = Auth(c.second_user);
    headers.emplace_back("Content-Type", "application/json");
    std::string url = origin_.URL("/b.png");
    // The hit count is read before the request, so only this request's fetch is measured below.
    int hits = origin_.Hits("/b.png");
    auto second = test::Fetch(server.Port(), {.method = "POST",
                                              .target = "/api/upload/process",
                                              .headers = headers,
                                              .body = R"({"url":")" + url + R"("})"});
    ASSERT_EQ(second.status, 200) << second.body;
    if (c.stored) {
      EXPECT_EQ(StoredExtension(UrlOf(second)), ".png") << second.body;
    } else {
      EXPECT_EQ(UrlOf(second), url);
    }
    // A refused download must not touch /b.png at all, and a stored one fetches it once.
    EXPECT_EQ(origin_.Hits("/b.png"), hits + (c.stored ? 1 : 0));
    // Ending the first request frees its slot and closes the hanging connection before the server
    // and origin go out of scope.
    first.Reset();
    EXPECT_TRUE(origin.WaitClosed(1, 10s));
  }
}

TEST_F(Downloads, StopsInEveryPhase) {
  using Mode = HangingOrigin::Mode;
  // kClient cancels the request's token, kServer cancels the server's token, and kDeadline relies
  // on a one-second deadline in DownloadStop.
  enum class By { kClient, kServer, kDeadline };
  struct Case {
    Mode mode;
    By by;
    std::string message;  // at a deadline: a part of libcurl's text
  };
  const Case cases[] = {
      {Mode::kAcceptsAndHangs, By::kClient, "failed to download image: request cancelled"},
      {Mode::kAcceptsAndHangs, By::kServer, "failed to download image: the server is stopping"},
      {Mode::kAcceptsAndHangs, By::kDeadline, "timed out"},
      {Mode::kNeverAccepts, By::kClient, "failed to download image: request cancelled"},
      {Mode::kNeverAccepts, By::kServer, "failed to download image: the server is stopping"},
      {Mode::kNeverAccepts, By::kDeadline, "timed out"},
  };
  auto any = [](const sockaddr*) { return true; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    HangingOrigin origin(c.mode);
    media::DownloadStop stop;
    // The deadline is set before the download starts, since stop is then shared with the worker
    // thread.
    if (c.by == By::kDeadline) stop.deadline = std::chrono::steady_clock::now() + 1s;
    // The worker captures stop by reference, so Cancel called on this thread reaches the download
    // while it is blocked.
    auto download = std::async(std::launch::async,
                               [&] { return media::DownloadAndSaveImage(origin.URL("/a.png"), any, stop); });
    if (c.mode == Mode::kAcceptsAndHangs) {
      ASSERT_TRUE(origin.WaitAccepted(1, 10s));
    } else {
      // A host that never accepts gives no signal to wait for, so a fixed pause is used instead.
      std::this_thread::sleep_for(200ms);  // into its handshake, most likely
    }
    if (c.by == By::kClient) stop.request.Cancel();
    if (c.by == By::kServer) stop.server.Cancel();
    // Ten seconds is far below the download's own 30 s, so stopping within it comes from the
    // cancel or deadline.
    ASSERT_EQ(download.wait_for(10s), std::future_status::ready) << "the download did not stop";
    auto saved = download.get();
    ASSERT_FALSE(saved);
    if (c.by == By::kDeadline) {
      // A deadline message comes from libcurl, so only a substring such as "timed out" is checked.
      // The cancel messages are exact.
      EXPECT_NE(saved.error().message.find(c.message), std::string::npos) << saved.error().message;
    } else {
      EXPECT_EQ(saved.error().message, c.message);
    }
    // Only a host that accepted has a connection whose closing can be observed.
    if (c.mode == Mode::kAcceptsAndHangs) {
      EXPECT_TRUE(origin.WaitClosed(1, 10s));
    }
  }
}

}  // namespace
