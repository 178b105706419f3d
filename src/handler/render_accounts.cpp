/*
 * Writes the account, review-queue, bookmark and own-item replies. Row shapes are described by
 * tables of Spelled facts, each naming one or more keys and a Value that says which member to show
 * and in what form. LayoutOf splits the key strings, merges a kind's shared and own tables and
 * sorts the keys by bytes, and each layout is built once into a function-local static. Rows walks
 * one layout per row, Write renders each Value through std::visit, and ListsOf writes one list per
 * kind under the kind's listKey.
 */
#include "handler/render_accounts.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace lorvane::handler::render {

namespace {

// Combines several lambdas into one visitor for std::visit, with one operator() per Value
// alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// What a reply key shows of a row: a member written as it is (a text, a
// number, a list as [] when empty, a time as YYYY-MM-DD HH:MM:SS or null),
// or one of these forms.
template <class Row>
struct OrNull {  // a list, null when empty
  std::vector<std::string> Row::*list;
};
template <class Row>
struct Stamp {  // a time in the queue's form
  DateTime Row::*time;
};
struct Fixed {
  std::string_view text;
};
struct KindWord {};

// The alternative an entry holds is set by its initializer's type. For example, &E::created
// selects DateTime E::* and prints the plain form, while Stamp<E>{&E::created} selects Stamp and
// prints QueueTime.
template <class Row>
using Value =
    std::variant<std::string Row::*, std::int64_t Row::*, std::vector<std::string> Row::*, DateTime Row::*,
                 std::optional<DateTime> Row::*, OrNull<Row>, Stamp<Row>, Fixed, KindWord>;

// A fact of a row and the keys, separated by spaces, that show it.
template <class Row>
struct Spelled {
  std::string_view keys;
  Value<Row> value;
};

template <class Row>
void Write(json::Out& out, const Row& row, const Value<Row>& value) {
  // Every lambda is instantiated for every Row, so each Row type used with Write must have
  // kind->word, even when its tables hold no KindWord.
  std::visit(Overloaded{
                 [&](std::string Row::*m) { out.String(row.*m); },
                 [&](std::int64_t Row::*m) { out.Int(row.*m); },
                 [&](std::vector<std::string> Row::*m) { out.Texts(row.*m); },
                 [&](DateTime Row::*m) { out.String(FormatDateTime(row.*m)); },
                 [&](std::optional<DateTime> Row::*m) {
                   if (row.*m) {
                     out.String(FormatDateTime(*(row.*m)));
                   } else {
                     out.Null();
                   }
                 },
                 [&](OrNull<Row> v) { out.TextsOrNull(row.*(v.list)); },
                 [&](Stamp<Row> v) { out.String(QueueTime(row.*(v.time))); },
                 [&](Fixed v) { out.String(v.text); },
                 [&](KindWord) { out.String(row.kind->word); },
             },
             value);
}

// A row's keys in ascending byte order, each with the fact it shows.
template <class Row>
using Layout = std::vector<std::pair<std::string_view, const Value<Row>*>>;

template <class Row>
Layout<Row> LayoutOf(std::initializer_list<std::span<const Spelled<Row>>> tables) {
  Layout<Row> layout;
  for (auto table : tables) {
    for (const auto& fact : table) {
      for (std::string_view keys = fact.keys; !keys.empty();) {
        // find returns npos when no space remains, so min clamps end to the size and the last word
        // is taken whole; remove_prefix then drops the word and its space. For example, "id
        // reourceId resourceId" yields three keys that share &fact.value.
        auto end = std::min(keys.find(' '), keys.size());
        // The layout points into the constexpr tables, which have static storage and outlive every
        // layout.
        layout.emplace_back(keys.substr(0, end), &fact.value);
        keys.remove_prefix(std::min(end + 1, keys.size()));
      }
    }
  }
  // Sorting by bytes puts the keys in ascending order, so each row's map is written sorted. For
  // the tool queue the keys begin author, catagory, category, created, created_at, desc,
  // description, id, link.
  std::sort(layout.begin(), layout.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return layout;
}

// The layouts of the three kinds, indexed by kind: the facts every kind
// shows and each kind's own.
template <class Row>
std::array<Layout<Row>, 3> ByKind(std::span<const Spelled<Row>> shared,
                                  const std::array<std::span<const Spelled<Row>>, 3>& own) {
  // own[i] must hold the table of the kind whose id is i, because lookups index the result by
  // IndexOf(kind).
  return {LayoutOf<Row>({shared, own[0]}), LayoutOf<Row>({shared, own[1]}), LayoutOf<Row>({shared, own[2]})};
}

// The kind's id is used directly as an index, so it must be 0, 1 or 2 to select one of the three
// layouts.
std::size_t IndexOf(const kind::Kind* kind) { return static_cast<std::size_t>(kind->id); }

// The review queue's entries: what every kind shows, then each kind's own.
using E = model::QueueEntry;
// Every queue entry repeats id, name, category, uploader and creation time under several keys.
// created uses the queue form through Stamp, while submitDate uses the plain form.
constexpr Spelled<E> kEntry[] = {
    {"id reourceId resourceId", &E::id},           {"name resourcename title", &E::name},
    {"catagory category", &E::category},           {"author owner submitor uploader", &E::uploader},
    {"created created_at", Stamp<E>{&E::created}}, {"submitDate", &E::created}};
constexpr Spelled<E> kToolEntry[] = {{"link url", &E::link},
                                     {"desc description", &E::description},
                                     {"tags", OrNull<E>{&E::tags}},
                                     {"status", &E::status}};
// Course entries show empty text for description and link, and type is always "doc".
constexpr Spelled<E> kCourseEntry[] = {
    {"courseId", &E::id}, {"courseName", &E::name}, {"description link", Fixed{""}}, {"type", Fixed{"doc"}}};
constexpr Spelled<E> kProjectEntry[] = {{"_id", &E::id},
                                        {"description", &E::description},
                                        {"githubUrl", &E::github},
                                        {"demoUrl", Fixed{""}},
                                        {"tags technologies", OrNull<E>{&E::tags}},
                                        {"status", &E::status},
                                        {"auditTime", &E::audited},
                                        {"rejectReason", &E::rejectReason}};

const Layout<E>& LayoutOf(const E& e) {
  // Built on the first call and kept. By the order given, id 0 gets the tool table, 1 the course
  // table and 2 the project table.
  static const auto kByKind = ByKind<E>(kEntry, {kToolEntry, kCourseEntry, kProjectEntry});
  return kByKind[IndexOf(e.kind)];
}

// The bookmarks of the collection list.
using B = model::BookmarkedItem;
// Shared bookmark keys. The first member fills tags, teacher or techStack depending on the kind's
// own table.
constexpr Spelled<B> kBookmark[] = {{"resourceId", &B::id},
                                    {"resourceType", KindWord{}},
                                    {"name resourceName", &B::name},
                                    {"description introduce", &B::description},
                                    {"views", &B::views},
                                    {"loves", &B::loves},
                                    {"collections", &B::collections},
                                    {"created_at", &B::bookmarked}};
constexpr Spelled<B> kToolBookmark[] = {
    {"catagory category", &B::category}, {"tags", &B::first}, {"image", &B::images}};
constexpr Spelled<B> kCourseBookmark[] = {
    {"courseName", &B::name}, {"semester", &B::semester}, {"cover", &B::cover}, {"teacher", &B::first}};
constexpr Spelled<B> kProjectBookmark[] = {{"projectName", &B::name},
                                           {"catagory category", &B::category},
                                           {"techStack technologies", &B::first},
                                           {"cover coverImage", &B::cover},
                                           {"image", &B::images}};

const Layout<B>& LayoutOf(const B& b) {
  static const auto kByKind = ByKind<B>(kBookmark, {kToolBookmark, kCourseBookmark, kProjectBookmark});
  return kByKind[IndexOf(b.kind)];
}

// The submitter's own items: kinds with a tracked status show it, the
// others their semester.
using O = model::OwnItem;
constexpr Spelled<O> kOwnItem[] = {{"resourceId", &O::id},
                                   {"resourceType", KindWord{}},
                                   {"resourceName", &O::name},
                                   {"submitTime", &O::submitted}};
// Status keys for kinds whose tracksStatus flag is set.
constexpr Spelled<O> kTracked[] = {{"catagory", &O::category},
                                   {"status", &O::status},
                                   {"auditTime", &O::audited},
                                   {"rejectReason", &O::rejectReason}};
constexpr Spelled<O> kUntracked[] = {{"semester", &O::semester}};

const Layout<O>& LayoutOf(const O& o) {
  static const Layout<O> kTrackedLayout = LayoutOf<O>({kOwnItem, kTracked});
  static const Layout<O> kUntrackedLayout = LayoutOf<O>({kOwnItem, kUntracked});
  // The layout is chosen by tracksStatus rather than by kind id, so every kind with the flag
  // shares the tracked layout.
  return o.kind->tracksStatus ? kTrackedLayout : kUntrackedLayout;
}

// Each row looks up its layout from its own kind, so rows of different kinds in one array each get
// their own keys.
template <class Row>
void Rows(json::Out& out, const std::vector<Row>& rows) {
  out.BeginArray();
  for (const auto& row : rows) {
    out.BeginMap();
    for (const auto& [key, value] : LayoutOf(row)) {
      out.Key(key);
      Write(out, row, *value);
    }
    out.End();
  }
  out.EndArray();
}

// The kinds in the order of their list keys, as the map writes them.
std::array<const kind::Kind*, 3> ByListKey() {
  // Copies kind::kAll and orders the copy by listKey, so the list keys are written in byte order.
  auto kinds = kind::kAll;
  std::sort(kinds.begin(), kinds.end(), [](const auto* a, const auto* b) { return a->listKey < b->listKey; });
  return kinds;
}

template <class Row>
void ListsOf(json::Out& out, const model::ByKind<Row>& lists) {
  static const auto kOrder = ByListKey();
  // message is written before the list keys, unlike the envelopes, where it comes last.
  out.BeginMap().Field("message", "success");
  for (const kind::Kind* k : kOrder) {
    out.Key(k->listKey);
    // A kind with no list writes null, while a present but empty list writes [] through Rows.
    if (const auto& list = lists[IndexOf(k)]) {
      Rows(out, *list);
    } else {
      out.Null();
    }
  }
  out.End();
}

}  // namespace

// Reuses FormatDateTime's space form and swaps the separator at index 10, so YYYY-MM-DD HH:MM:SS
// becomes YYYY-MM-DDTHH:MM:SSZ. This needs the formatted text to be at least 11 characters long.
std::string QueueTime(const DateTime& t) {
  auto text = FormatDateTime(t);
  text[10] = 'T';
  return text + "Z";
}

void Message(json::Out& out, std::string_view message) { out.BeginMap().Field("message", message).End(); }

void Token(json::Out& out, std::string_view token, std::string_view message) {
  // The token's key is "JWT token", with a space, as written.
  out.BeginMap().Field("JWT token", token).Field("message", message).End();
}

void User(json::Out& out, const model::User& user) {
  // Times here use RFC 3339 through FormatRFC3339, not the space form used by the queue and list
  // rows.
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
  // The change sits in a nested manipulate map, and operator is always the literal "user".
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
  // The same entries are written twice, under data and under results. Empty entries give null
  // unless emptyList is set, in which case they give [].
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
  // total counts only the entries on this page.
  out.Field("total", static_cast<std::int64_t>(page.entries.size())).End();
}

}  // namespace lorvane::handler::render
