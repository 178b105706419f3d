/*
 * Checks the multipart/form-data helpers. MultipartBoundary reads the boundary parameter from a
 * Content-Type value. ParseMultipart splits a body by that boundary into plain fields, kept in
 * body order with duplicate names, and uploaded files. A body that cannot be framed yields no
 * value at all.
 */
#include "http/multipart.hpp"

#include <gtest/gtest.h>

namespace lorvane::http {
namespace {

TEST(MultipartTest, BoundaryFromContentType) {
  EXPECT_EQ(MultipartBoundary("multipart/form-data; boundary=abc123"), "abc123");
  // Type and parameter names match in any case, the boundary may follow other parameters, and a
  // quoted value keeps its space and semicolon once its quotes are removed.
  EXPECT_EQ(MultipartBoundary("Multipart/Form-Data; charset=utf-8; BOUNDARY=\"a b;c\""), "a b;c");
  EXPECT_EQ(MultipartBoundary("multipart/form-data"), std::nullopt);
  // An empty boundary value counts as absent, and so does a boundary on a type that is not
  // multipart.
  EXPECT_EQ(MultipartBoundary("multipart/form-data; boundary="), std::nullopt);
  EXPECT_EQ(MultipartBoundary("application/json; boundary=x"), std::nullopt);
  EXPECT_EQ(MultipartBoundary(""), std::nullopt);
}

TEST(MultipartTest, FieldsAndFiles) {
  // The explicit length keeps the embedded NUL byte. The "--X" line inside is no full delimiter,
  // so these bytes must come back unchanged.
  const std::string png("\x89PNG\r\n\x1a\n\0--X\r\n", 14);  // binary with a near-boundary inside
  const std::string body =
      "preamble to ignore\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"title\"\r\n\r\n"
      "Hello\r\nWorld\r\n"
      "--XyZ\r\n"
      "content-disposition: form-data; name=\"empty\"\r\n\r\n"
      "\r\n"
      "--XyZ  \r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"C:/fakepath/shot \\\"1\\\".PNG\"\r\n"
      "Content-Type: image/png\r\n\r\n" +
      png +
      "\r\n--XyZ\r\n"
      "Content-Disposition: form-data; name=\"title\"\r\n\r\n"
      "--XyZnot-a-boundary\r\n"
      "--XyZ--\r\n"
      "epilogue";
  // The preamble is dropped, and a delimiter with trailing spaces still counts. The CRLF before
  // each delimiter belongs to it, so "Hello\r\nWorld" loses only its last CRLF and the lone CRLF
  // of "empty" becomes "". "--XyZnot-a-boundary" stays content, and the epilogue is ignored.
  auto form = ParseMultipart(body, "XyZ");
  ASSERT_TRUE(form.has_value());
  EXPECT_EQ(form->fields,
            (Values{{"title", "Hello\r\nWorld"}, {"empty", ""}, {"title", "--XyZnot-a-boundary"}}));
  ASSERT_EQ(form->files.size(), 1u);
  EXPECT_EQ(form->files[0].field, "file");
  // The directory part before the last slash is dropped, and the backslash escapes inside the
  // quotes are undone.
  EXPECT_EQ(form->files[0].filename, "shot \"1\".PNG");
  EXPECT_EQ(form->files[0].content_type, "image/png");
  EXPECT_EQ(form->files[0].data, png);
}

TEST(MultipartTest, BareLineFeedsAndNonASCIIFileNames) {
  // Bare LF line ends are accepted, and filename* wins over the plain filename.
  auto form = ParseMultipart(
      "--b\nContent-Disposition: form-data; name=\"a\"\n\n1\n"
      "--b\nContent-Disposition: form-data; name=\"f\"; filename=\"x.jpg\"; "
      "filename*=UTF-8''%E5%9B%BE.jpg\n\nJ\n"
      "--b--",
      "b");
  ASSERT_TRUE(form.has_value());
  EXPECT_EQ(form->fields, (Values{{"a", "1"}}));
  ASSERT_EQ(form->files.size(), 1u);
  EXPECT_EQ(form->files[0].filename, "图.jpg");
  EXPECT_EQ(form->files[0].data, "J");
}

TEST(MultipartTest, MalformedBodies) {
  const std::string_view cases[] = {
      "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno closing delimiter",
      "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n",              // headers never end
      "--b\r\nno colon here\r\n\r\nvalue\r\n--b--\r\n",                     // broken header line
      "--b\r\nContent-Disposition: form-data; name=\"a\r\n\r\nv\r\n--b--",  // unclosed quote is skipped
  };
  // A missing closing delimiter, headers that never end and a header line without a colon each
  // fail the whole body.
  EXPECT_FALSE(ParseMultipart(cases[0], "b").has_value());
  EXPECT_FALSE(ParseMultipart(cases[1], "b").has_value());
  EXPECT_FALSE(ParseMultipart(cases[2], "b").has_value());
  // A part whose disposition cannot be read is no form value, but the body is sound.
  auto skipped = ParseMultipart(cases[3], "b");
  ASSERT_TRUE(skipped.has_value());
  EXPECT_TRUE(skipped->fields.empty());
  // A body with no delimiter, including an empty one, is an error, not an empty form.
  EXPECT_FALSE(ParseMultipart("no delimiter at all", "b").has_value());
  EXPECT_FALSE(ParseMultipart("", "b").has_value());
}

}  // namespace
}  // namespace lorvane::http
