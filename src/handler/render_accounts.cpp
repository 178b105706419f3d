#include "handler/render_accounts.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace lorvane::handler::render {

namespace {

// A key of a reply map and the field of the row that it shows. Entries that
// show one fact under several spellings list the fact once per key.
template <class Field>
struct Slot {
  std::string_view key;
  Field field;
  std::string_view text = {};  // the value of a fixed text
};

template <class Field, std::size_t N>
constexpr bool Ascending(const std::array<Slot<Field>, N>& slots) {
  for (std::size_t i = 1; i < N; ++i) {
    if (!(slots[i - 1].key < slots[i].key)) return false;
  }
  return true;
}

template <class Row, class Field>
void WriteSlots(json::Out& out, const Row& row, std::span<const Slot<Field>> slots) {
  out.BeginMap();
  for (const auto& slot : slots) {
    out.Key(slot.key);
    Write(out, row, slot);
  }
  out.End();
}

void TimeOrNull(json::Out& out, const std::optional<DateTime>& t) {
  if (t) {
    out.String(FormatDateTime(*t));
  } else {
    out.Null();
  }
}

// The review queue's entries.
enum class Q : std::uint8_t {
  Id,
  Name,
  Link,
  Description,
  Category,
  Github,
  Status,
  Tags,
  Uploader,
  Created,
  SubmitDate,
  AuditTime,
  RejectReason,
  Text,
};
using QSlot = Slot<Q>;

void Write(json::Out& out, const model::QueueEntry& e, const QSlot& slot) {
  switch (slot.field) {
    case Q::Id:
      out.Int(e.id);
      return;
    case Q::Name:
      out.String(e.name);
      return;
    case Q::Link:
      out.String(e.link);
      return;
    case Q::Description:
      out.String(e.description);
      return;
    case Q::Category:
      out.String(e.category);
      return;
    case Q::Github:
      out.String(e.github);
      return;
    case Q::Status:
      out.String(e.status);
      return;
    case Q::Tags:
      out.TextsOrNull(e.tags);
      return;
    case Q::Uploader:
      out.String(e.uploader);
      return;
    case Q::Created:
      out.String(QueueTime(e.created));
      return;
    case Q::SubmitDate:
      out.String(FormatDateTime(e.created));
      return;
    case Q::AuditTime:
      TimeOrNull(out, e.audited);
      return;
    case Q::RejectReason:
      out.String(e.rejectReason);
      return;
    case Q::Text:
      out.String(slot.text);
      return;
  }
}

constexpr std::array<QSlot, 21> kToolEntry{{
    {"author", Q::Uploader},
    {"catagory", Q::Category},
    {"category", Q::Category},
    {"created", Q::Created},
    {"created_at", Q::Created},
    {"desc", Q::Description},
    {"description", Q::Description},
    {"id", Q::Id},
    {"link", Q::Link},
    {"name", Q::Name},
    {"owner", Q::Uploader},
    {"reourceId", Q::Id},
    {"resourceId", Q::Id},
    {"resourcename", Q::Name},
    {"status", Q::Status},
    {"submitDate", Q::SubmitDate},
    {"submitor", Q::Uploader},
    {"tags", Q::Tags},
    {"title", Q::Name},
    {"uploader", Q::Uploader},
    {"url", Q::Link},
}};
constexpr std::array<QSlot, 20> kCourseEntry{{
    {"author", Q::Uploader},
    {"catagory", Q::Category},
    {"category", Q::Category},
    {"courseId", Q::Id},
    {"courseName", Q::Name},
    {"created", Q::Created},
    {"created_at", Q::Created},
    {"description", Q::Text},
    {"id", Q::Id},
    {"link", Q::Text},
    {"name", Q::Name},
    {"owner", Q::Uploader},
    {"reourceId", Q::Id},
    {"resourceId", Q::Id},
    {"resourcename", Q::Name},
    {"submitDate", Q::SubmitDate},
    {"submitor", Q::Uploader},
    {"title", Q::Name},
    {"type", Q::Text, "doc"},
    {"uploader", Q::Uploader},
}};
constexpr std::array<QSlot, 24> kProjectEntry{{
    {"_id", Q::Id},
    {"auditTime", Q::AuditTime},
    {"author", Q::Uploader},
    {"catagory", Q::Category},
    {"category", Q::Category},
    {"created", Q::Created},
    {"created_at", Q::Created},
    {"demoUrl", Q::Text},
    {"description", Q::Description},
    {"githubUrl", Q::Github},
    {"id", Q::Id},
    {"name", Q::Name},
    {"owner", Q::Uploader},
    {"rejectReason", Q::RejectReason},
    {"reourceId", Q::Id},
    {"resourceId", Q::Id},
    {"resourcename", Q::Name},
    {"status", Q::Status},
    {"submitDate", Q::SubmitDate},
    {"submitor", Q::Uploader},
    {"tags", Q::Tags},
    {"technologies", Q::Tags},
    {"title", Q::Name},
    {"uploader", Q::Uploader},
}};
static_assert(Ascending(kToolEntry) && Ascending(kCourseEntry) && Ascending(kProjectEntry));

// The bookmarks of the collection list.
enum class B : std::uint8_t {
  Id,
  Word,
  Name,
  Description,
  Category,
  Semester,
  Cover,
  First,
  Images,
  Views,
  Loves,
  Collections,
  Created,
};
using BSlot = Slot<B>;

void Write(json::Out& out, const model::BookmarkedItem& i, const BSlot& slot) {
  switch (slot.field) {
    case B::Id:
      out.Int(i.id);
      return;
    case B::Word:
      out.String(i.kind->word);
      return;
    case B::Name:
      out.String(i.name);
      return;
    case B::Description:
      out.String(i.description);
      return;
    case B::Category:
      out.String(i.category);
      return;
    case B::Semester:
      out.String(i.semester);
      return;
    case B::Cover:
      out.String(i.cover);
      return;
    case B::First:
      out.Texts(i.first);
      return;
    case B::Images:
      out.Texts(i.images);
      return;
    case B::Views:
      out.Int(i.views);
      return;
    case B::Loves:
      out.Int(i.loves);
      return;
    case B::Collections:
      out.Int(i.collections);
      return;
    case B::Created:
      out.String(FormatDateTime(i.bookmarked));
      return;
  }
}

constexpr std::array<BSlot, 14> kToolBookmark{{
    {"catagory", B::Category},
    {"category", B::Category},
    {"collections", B::Collections},
    {"created_at", B::Created},
    {"description", B::Description},
    {"image", B::Images},
    {"introduce", B::Description},
    {"loves", B::Loves},
    {"name", B::Name},
    {"resourceId", B::Id},
    {"resourceName", B::Name},
    {"resourceType", B::Word},
    {"tags", B::First},
    {"views", B::Views},
}};
constexpr std::array<BSlot, 14> kCourseBookmark{{
    {"collections", B::Collections},
    {"courseName", B::Name},
    {"cover", B::Cover},
    {"created_at", B::Created},
    {"description", B::Description},
    {"introduce", B::Description},
    {"loves", B::Loves},
    {"name", B::Name},
    {"resourceId", B::Id},
    {"resourceName", B::Name},
    {"resourceType", B::Word},
    {"semester", B::Semester},
    {"teacher", B::First},
    {"views", B::Views},
}};
constexpr std::array<BSlot, 18> kProjectBookmark{{
    {"catagory", B::Category},
    {"category", B::Category},
    {"collections", B::Collections},
    {"cover", B::Cover},
    {"coverImage", B::Cover},
    {"created_at", B::Created},
    {"description", B::Description},
    {"image", B::Images},
    {"introduce", B::Description},
    {"loves", B::Loves},
    {"name", B::Name},
    {"projectName", B::Name},
    {"resourceId", B::Id},
    {"resourceName", B::Name},
    {"resourceType", B::Word},
    {"techStack", B::First},
    {"technologies", B::First},
    {"views", B::Views},
}};
static_assert(Ascending(kToolBookmark) && Ascending(kCourseBookmark) && Ascending(kProjectBookmark));

// The submitter's own items.
enum class O : std::uint8_t { Id, Word, Name, Category, Semester, Status, Submitted, Audited, RejectReason };
using OSlot = Slot<O>;

void Write(json::Out& out, const model::OwnItem& i, const OSlot& slot) {
  switch (slot.field) {
    case O::Id:
      out.Int(i.id);
      return;
    case O::Word:
      out.String(i.kind->word);
      return;
    case O::Name:
      out.String(i.name);
      return;
    case O::Category:
      out.String(i.category);
      return;
    case O::Semester:
      out.String(i.semester);
      return;
    case O::Status:
      out.String(i.status);
      return;
    case O::Submitted:
      out.String(FormatDateTime(i.submitted));
      return;
    case O::Audited:
      TimeOrNull(out, i.audited);
      return;
    case O::RejectReason:
      out.String(i.rejectReason);
      return;
  }
}

// Kinds with a tracked status show it; the others their semester.
constexpr std::array<OSlot, 8> kTrackedItem{{
    {"auditTime", O::Audited},
    {"catagory", O::Category},
    {"rejectReason", O::RejectReason},
    {"resourceId", O::Id},
    {"resourceName", O::Name},
    {"resourceType", O::Word},
    {"status", O::Status},
    {"submitTime", O::Submitted},
}};
constexpr std::array<OSlot, 5> kUntrackedItem{{
    {"resourceId", O::Id},
    {"resourceName", O::Name},
    {"resourceType", O::Word},
    {"semester", O::Semester},
    {"submitTime", O::Submitted},
}};
static_assert(Ascending(kTrackedItem) && Ascending(kUntrackedItem));

std::span<const QSlot> SlotsOf(const model::QueueEntry& e) {
  static constexpr std::array<std::span<const QSlot>, 3> kByKind{kToolEntry, kCourseEntry, kProjectEntry};
  return kByKind[static_cast<std::size_t>(e.kind->id)];
}
std::span<const BSlot> SlotsOf(const model::BookmarkedItem& i) {
  static constexpr std::array<std::span<const BSlot>, 3> kByKind{kToolBookmark, kCourseBookmark,
                                                                 kProjectBookmark};
  return kByKind[static_cast<std::size_t>(i.kind->id)];
}
std::span<const OSlot> SlotsOf(const model::OwnItem& i) {
  if (i.kind->tracksStatus) return kTrackedItem;
  return kUntrackedItem;
}

template <class Row>
void Rows(json::Out& out, const std::vector<Row>& rows) {
  out.BeginArray();
  for (const auto& row : rows) WriteSlots(out, row, SlotsOf(row));
  out.EndArray();
}

// The kinds in the order of their list keys, as the map writes them.
std::array<const kind::Kind*, 3> ByListKey() {
  auto kinds = kind::kAll;
  std::sort(kinds.begin(), kinds.end(), [](const auto* a, const auto* b) { return a->listKey < b->listKey; });
  return kinds;
}

template <class Row>
void ListsOf(json::Out& out, const model::ByKind<Row>& lists) {
  static const auto kOrder = ByListKey();
  out.BeginMap().Field("message", "success");
  for (const kind::Kind* k : kOrder) {
    out.Key(k->listKey);
    const auto& list = lists[static_cast<std::size_t>(k->id)];
    if (list) {
      Rows(out, *list);
    } else {
      out.Null();
    }
  }
  out.End();
}

}  // namespace

std::string QueueTime(const DateTime& t) {
  auto text = FormatDateTime(t);
  text[10] = 'T';
  return text + "Z";
}

void Message(json::Out& out, std::string_view message) { out.BeginMap().Field("message", message).End(); }

void Token(json::Out& out, std::string_view token, std::string_view message) {
  out.BeginMap().Field("JWT token", token).Field("message", message).End();
}

void User(json::Out& out, const model::User& user) {
  out.BeginRecord()
      .Field("id", user.ID)
      .Field("username", user.Username)
      .Field("nickname", user.Nickname)
      .Field("email", user.Email)
      .Field("avatar", user.Avatar)
      .Field("description", user.Description)
      .Field("face_photo", user.FacePhoto)
      .Field("role", user.Role)
      .Field("created_at", FormatRFC3339(user.CreatedAt))
      .Field("updated_at", FormatRFC3339(user.UpdatedAt))
      .End();
}

void UserChanged(json::Out& out, std::string_view message, const model::User& user) {
  out.BeginMap().Field("message", message).Key("user");
  User(out, user);
  out.End();
}

void Lists(json::Out& out, const model::ByKind<model::BookmarkedItem>& lists) { ListsOf(out, lists); }
void Lists(json::Out& out, const model::ByKind<model::OwnItem>& lists) { ListsOf(out, lists); }

void StatusChange(json::Out& out, const model::StatusChanged& change) {
  out.BeginMap().Key("manipulate").BeginMap();
  out.Field("newstatus", change.newStatus)
      .Field("oldestatus", change.oldStatus)
      .Field("operateTime", FormatDateTime(change.at))
      .Field("operator", "user")
      .Field("resourceId", change.itemId)
      .Field("resourceType", change.kindWord);
  out.End().Field("message", "success").End();
}

void Pending(json::Out& out, const model::PendingPage& page) {
  auto list = [&] {
    if (page.entries.empty() && !page.emptyList) {
      out.Null();
    } else {
      Rows(out, page.entries);
    }
  };
  out.BeginMap().Field("cursor", page.cursor).Key("data");
  list();
  out.Key("results");
  list();
  out.Field("total", static_cast<std::int64_t>(page.entries.size())).End();
}

}  // namespace lorvane::handler::render
