#pragma once
// The replies of the catalogue routes of the three kinds: one function per
// reply shape, writing through json::Out. The wire's own spellings
// ("catagory" beside "category", "githubURL" beside "githubUrl", "createdat"
// beside "createdAt", ...) are written here and nowhere else.

#include <string_view>
#include <vector>

#include "handler/render.hpp"
#include "http/response.hpp"
#include "kind/kind.hpp"
#include "model/catalogue.hpp"
#include "model/course.hpp"
#include "model/project.hpp"
#include "model/tool.hpp"
#include "utils/result.hpp"

namespace lorvane::handler::render {

// A tool of the list; the search shows [] rather than null for a tool
// without an image.
void ToolRow(json::Out& out, const model::ToolSummary& tool, bool search);
void ToolDetail(json::Out& out, const model::ToolDetail& tool);

void CourseListRow(json::Out& out, const model::CourseSummary& course);
void CourseSearchRow(json::Out& out, const model::CourseSummary& course);
void CourseDetail(json::Out& out, const model::CourseDetail& course);
// {"upload_form": files, "url_form": links}, each null when empty.
void CourseResources(json::Out& out, const model::CourseResources& resources);
// The reply data of a resource upload.
void UploadedResource(json::Out& out, const model::UploadedResource& uploaded);

void ProjectRow(json::Out& out, const model::ProjectSummary& project);
void ProjectDetail(json::Out& out, const model::ProjectDetail& project);

// The reply data of a stored submission of the kind; shown is the request's
// text that it shows back under the kind's submitKey.
void Submission(json::Out& out, const kind::Kind& kind, const model::Submission& submission,
                std::string_view shown);

// The reply of a submission route: {"data": the submission, "message": the
// kind's message}, or the failure.
void Submitted(http::Response& res, const kind::Kind& kind, const Result<model::Submission>& stored,
               std::string_view shown);

}  // namespace lorvane::handler::render
