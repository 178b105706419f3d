#pragma once
// The pieces every render function is made of: answering a result, the
// {"data"-like key, "message"} envelope, and lists that show null when empty.

#include <string_view>
#include <vector>

#include "http/response.hpp"
#include "response/response.hpp"
#include "utils/result.hpp"

namespace lorvane::handler::render {

// Fail for an error; else 200 with the body that write(out, value) writes.
template <class T, class F>
void Reply(http::Response& res, const Result<T>& result, F&& write) {
  if (!result) return response::Fail(res, result.error());
  response::Render(res, [&](json::Out& out) { write(out, *result); });
}

// The same for an operation that returns nothing: write(out) writes the body.
template <class F>
void Reply(http::Response& res, const Result<void>& result, F&& write) {
  if (!result) return response::Fail(res, result.error());
  response::Render(res, write);
}

// {<key>: value written by data, "message": message}; key sorts before
// "message" (every key that the envelopes use does).
template <class F>
void Envelope(json::Out& out, std::string_view key, std::string_view message, F&& data) {
  out.BeginMap().Key(key);
  data(out);
  out.Field("message", message).End();
}

// {"data": value written by data, "message": "success"}.
template <class F>
void Data(json::Out& out, F&& data) {
  Envelope(out, "data", "success", data);
}

// The rows, each written by row(out, r); null when there are none.
template <class Row, class F>
void RowsOrNull(json::Out& out, const std::vector<Row>& rows, F&& row) {
  if (rows.empty()) {
    out.Null();
    return;
  }
  out.BeginArray();
  for (const auto& r : rows) row(out, r);
  out.EndArray();
}

// {<key>: rows or null, "message": "success"}: the list and search replies.
template <class Row, class F>
void Page(json::Out& out, std::string_view key, const std::vector<Row>& rows, F&& row) {
  Envelope(out, key, "success", [&](json::Out& o) { RowsOrNull(o, rows, row); });
}

}  // namespace lorvane::handler::render
