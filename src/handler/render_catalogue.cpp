/*
 * Turns catalogue models into JSON replies for tools, courses and projects, one function per reply
 * shape, each writing a single map through json::Out's chained Key and Field calls. Every map is
 * written with its keys in ascending byte order, so aliases such as "createdAt" and "createdat"
 * sit side by side and a new key must go where it sorts. Lists go out through TextsOrNull or
 * RowsOrNull. Submitted wraps Submission in Reply and Envelope, so a failed result is answered in
 * place of the record.
 */
#include "handler/render_catalogue.hpp"

namespace lorvane::handler::render {

namespace {

// The first text of a list, or "" when it has none.
std::string_view FirstOr(const std::vector<std::string>& texts) {
  // The view points into the list's first string, so it stays valid only while the model lives,
  // which holds for each caller here.
  return texts.empty() ? std::string_view() : std::string_view(texts.front());
}

// A course's link or file: {"resource_id", "resource_intro", <reference key>}.
void Resource(json::Out& out, const model::CourseResource& r, std::string_view reference_key) {
  // "resource_id" and "resource_intro" sort before both reference keys, so the caller's key can
  // always be written last.
  out.BeginMap()
      .Field("resource_id", r.id)
      .Field("resource_intro", r.intro)
      .Field(reference_key, r.reference)
      .End();
}

void Resources(json::Out& out, const std::vector<model::CourseResource>& list,
               std::string_view reference_key) {
  // An empty list is written as null rather than [], which is what the header promises for
  // "upload_form" and "url_form".
  RowsOrNull(out, list, [&](json::Out& o, const model::CourseResource& r) { Resource(o, r, reference_key); });
}

// Links and files share CourseResource; only the key naming their reference tells them apart on
// the wire.
constexpr std::string_view kURLKey = "resource_url";
constexpr std::string_view kFileKey = "resource_upload";

}  // namespace

void ToolRow(json::Out& out, const model::ToolSummary& t, bool search) {
  // The search flag changes only "image": with it a tool without images shows [], without it null,
  // and every other field is the same for list and search.
  out.BeginMap().Field("catagory", t.category).Field("collections", t.collections);
  out.Key("contributors").TextsOrNull(t.contributors).Field("createdat", t.createdDate);
  out.Field("description", t.description).Key("image");
  search ? out.Texts(t.images) : out.TextsOrNull(t.images);
  out.Field("loves", t.loves).Field("resourceId", t.id).Field("resourceName", t.name);
  out.Field("resourceType", t.type).Key("tags").TextsOrNull(t.tags).Field("views", t.views).End();
}

void ToolDetail(json::Out& out, const model::ToolDetail& t) {
  out.BeginMap().Field("catagory", t.category).Field("collections", t.collections);
  // "comments" is always an empty array here; only the count in "comment_count" comes from the
  // model.
  out.Field("comment_count", t.comments).Key("comments").BeginArray().EndArray();
  out.Field("createdDate", t.createdDate).Field("description", t.description);
  out.Field("description_detail", t.detail).Key("image").TextsOrNull(t.images);
  out.Field("iscollected", t.collected).Field("isliked", t.liked).Field("loves", t.loves);
  out.Field("resourceId", t.id).Field("resourceLink", t.link).Field("resourceName", t.name);
  out.Field("resourceType", t.type).Key("tags").TextsOrNull(t.tags).Field("views", t.views).End();
}

void CourseListRow(json::Out& out, const model::CourseSummary& c) {
  // "code" is always empty, and the pairs "courseId"/"id" and "likes"/"loves" carry the same value
  // twice; "teacher" and "type" show only the first teacher and category, or "" when there is
  // none.
  out.BeginMap().Field("code", "").Field("collections", c.collections).Field("courseId", c.id);
  out.Field("cover", c.cover).Field("credit", c.credit).Field("id", c.id);
  out.Field("likes", c.loves).Field("loves", c.loves).Field("name", c.name);
  out.Field("resourceType", c.type).Field("resources", c.resources).Field("semester", c.semester);
  out.Field("teacher", FirstOr(c.teachers)).Field("type", FirstOr(c.categories));
  out.Field("views", c.views).End();
}

void CourseSearchRow(json::Out& out, const model::CourseSummary& c) {
  // Unlike the list row, the search row shows all teachers and categories as lists, null when
  // empty.
  out.BeginMap().Key("category").TextsOrNull(c.categories);
  out.Field("collections", c.collections).Field("courseId", c.id).Field("cover", c.cover);
  out.Field("credit", c.credit).Field("loves", c.loves).Field("name", c.name);
  out.Field("resourceType", c.type).Field("semester", c.semester);
  out.Key("teacher").TextsOrNull(c.teachers).Field("views", c.views).End();
}

void CourseDetail(json::Out& out, const model::CourseDetail& c) {
  // "catagory" holds the first category as text while "category" holds the whole list; e.g.
  // categories {"a","b"} give "catagory":"a" and "category":["a","b"].
  out.BeginMap().Field("catagory", FirstOr(c.categories)).Key("category").TextsOrNull(c.categories);
  out.Field("collections", c.collections).Field("comment_total", c.comments);
  out.Key("comments").BeginArray().EndArray().Key("contributor").TextsOrNull(c.contributors);
  out.Field("courseId", c.id).Field("cover", c.cover).Field("createdAt", c.createdDate);
  out.Field("credit", c.credit).Field("description", c.description);
  out.Field("iscollected", c.collected).Field("isliked", c.liked);
  out.Field("likes", c.loves).Field("loves", c.loves).Field("name", c.name);
  out.Field("resourceType", c.type).Field("semester", c.semester).Key("teacher").TextsOrNull(c.teachers);
  // Files go under "upload_form" and links under "url_form", each with its own reference key,
  // exactly as CourseResources writes them.
  out.Key("upload_form");
  Resources(out, c.resources.files, kFileKey);
  out.Key("url_form");
  Resources(out, c.resources.links, kURLKey);
  out.Field("views", c.views).End();
}

void CourseResources(json::Out& out, const model::CourseResources& r) {
  out.BeginMap().Key("upload_form");
  Resources(out, r.files, kFileKey);
  out.Key("url_form");
  Resources(out, r.links, kURLKey);
  out.End();
}

// A resource upload shows the id of its link, else of its file, and no
// submitter.
void UploadedResource(json::Out& out, const model::UploadedResource& u) {
  // A fresh upload is always reported as pending, with null audit time and reject reason.
  out.BeginMap().Field("auditStatus", "pending").Key("auditTime").Null().Key("rejectReason").Null();
  out.Key("resource1");
  if (u.link) {
    Resource(out, *u.link, kURLKey);
  } else {
    out.Null();
  }
  out.Key("resource2");
  if (u.file) {
    Resource(out, *u.file, kFileKey);
  } else {
    out.Null();
  }
  // A link wins over a file: with both present the link's id is shown, and with neither the id is
  // 0.
  std::int64_t id = u.link ? u.link->id : u.file ? u.file->id : 0;
  out.Field("resourceId", id).Field("resourceType", "teach").Field("submitTime", u.submitTime).End();
}

void ProjectRow(json::Out& out, const model::ProjectSummary& p) {
  out.BeginMap().Key("authername").TextsOrNull(p.authors);
  out.Field("category", p.category).Field("collections", p.collections);
  out.Key("contributors").TextsOrNull(p.authors);
  out.Field("cover", p.cover).Field("coverImage", p.cover);
  out.Field("createdAt", p.createdDate).Field("createdat", p.createdDate);
  out.Field("description", p.description).Field("id", p.id).Field("logo", p.cover);
  out.Field("name", p.name).Field("projectId", p.id).Field("resourceType", p.type);
  out.Key("techStack").TextsOrNull(p.technologies).Key("technologies").TextsOrNull(p.technologies);
  out.Field("views", p.views).End();
}

void ProjectDetail(json::Out& out, const model::ProjectDetail& p) {
  // Nothing writes a project's cover, so the first image stands in for it.
  std::string_view shown_cover = p.cover.empty() ? FirstOr(p.images) : std::string_view(p.cover);
  out.BeginMap().Key("author");
  // "author" lists usernames only, while "contributors" below lists maps built from the same
  // authors.
  RowsOrNull(out, p.authors, [](json::Out& o, const model::ProjectAuthor& a) { o.String(a.username); });
  out.Field("catagory", p.category).Field("category", p.category);
  out.Field("collections", p.collections).Field("comment_count", p.comments);
  out.Key("comments").BeginArray().EndArray().Key("contributors");
  // Every author carries the label "contributor".
  RowsOrNull(out, p.authors, [](json::Out& o, const model::ProjectAuthor& a) {
    o.BeginMap()
        .Field("avatar", a.avatar)
        .Field("id", a.id)
        .Field("name", a.name)
        .Field("role", "贡献者")
        .End();
  });
  // "cover" keeps the stored value, possibly empty, while "coverImage" and "logo" show the
  // fallback; e.g. an empty cover with images {"x","y"} gives "coverImage":"x".
  out.Field("cover", p.cover).Field("coverImage", shown_cover).Field("createdAt", p.createdDate);
  out.Field("description", p.description).Field("detail", p.detail).Field("details", p.detail);
  out.Field("githubURL", p.github).Field("githubUrl", p.github).Key("images").TextsOrNull(p.images);
  // Unlike the tool and course details, collected and liked are written as false for every caller.
  out.Field("iscollected", false).Field("isliked", false).Field("logo", shown_cover);
  out.Field("name", p.name).Field("projectId", p.id).Field("resourceType", p.type);
  out.Key("techStack").TextsOrNull(p.technologies).Key("technologies").TextsOrNull(p.technologies);
  out.Field("views", p.views).End();
}

void Submission(json::Out& out, const kind::Kind& kind, const model::Submission& s, std::string_view shown) {
  // The shown text's key falls on either side of "rejectReason".
  constexpr std::string_view kReject = "rejectReason";
  out.BeginMap().Field("auditStatus", "pending").Key("auditTime").Null();
  // The comparison places the shown text before or after "rejectReason" so the map stays sorted;
  // e.g. a submitKey of "link" is written before it, one of "url" after it.
  if (kind.submitKey < kReject) out.Field(kind.submitKey, shown);
  out.Key(kReject).Null();
  if (kind.submitKey > kReject) out.Field(kind.submitKey, shown);
  out.Field("resourceId", s.id)
      .Field("resourceType", kind.submitWord)
      .Field("submitTime", s.submitTime)
      .Field("submitor", s.submitter)
      .End();
}

void Submitted(http::Response& res, const kind::Kind& kind, const Result<model::Submission>& stored,
               std::string_view shown) {
  // Reply answers the failure when stored holds an error; otherwise the record goes under "data"
  // beside the kind's own submitted message.
  Reply(res, stored, [&](json::Out& out, const model::Submission& s) {
    Envelope(out, "data", kind.submitted, [&](json::Out& o) { Submission(o, kind, s, shown); });
  });
}

}  // namespace lorvane::handler::render
