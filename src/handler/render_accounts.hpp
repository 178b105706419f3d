#pragma once
// The replies of the account, personal-list and review routes: one render
// function per reply shape, holding the wire's spellings. Maps are written
// with their keys in ascending byte order, the User record in declared order.

#include <string>
#include <string_view>

#include "model/moderation.hpp"
#include "model/user.hpp"
#include "response/json_out.hpp"

namespace lorvane::handler::render {

// {"message": text}
void Message(json::Out& out, std::string_view message);
// {"JWT token": token, "message": text}
void Token(json::Out& out, std::string_view token, std::string_view message);
// The User record: its fields in declared order, without the password.
void User(json::Out& out, const model::User& user);
// {"message": text, "user": the record}
void UserChanged(json::Out& out, std::string_view message, const model::User& user);

// {"message": "success", "resources": projects, "teaches": courses, "tools":
// tools}: the bookmarks and the submitter's items by kind.
void Lists(json::Out& out, const model::ByKind<model::BookmarkedItem>& lists);
void Lists(json::Out& out, const model::ByKind<model::OwnItem>& lists);
// {"manipulate": the change, "message": "success"}
void StatusChange(json::Out& out, const model::StatusChanged& change);

// {"cursor", "data", "results", "total"}: one page of the review queue.
void Pending(json::Out& out, const model::PendingPage& page);
// A stored time as the queue shows it: "YYYY-MM-DDTHH:MM:SS" and a fixed "Z"
// (the value is local wall-clock time; the letter is not a zone).
std::string QueueTime(const DateTime& t);

}  // namespace lorvane::handler::render
