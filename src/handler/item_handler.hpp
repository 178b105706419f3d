#pragma once
// The likes, bookmarks, views and comment threads of one kind of catalogue
// item, served for all three kinds by one class driven by the kind table
// (one instance per row; app/routes.cpp, ItemRoutes).

#include <memory>

#include "http/request.hpp"
#include "http/response.hpp"
#include "kind/kind.hpp"
#include "service/item_service.hpp"

namespace lorvane::handler {

class ItemHandler final {
 public:
  ItemHandler(const kind::Kind& kind, std::shared_ptr<service::ItemService> service)
      : kind_(kind), service_(std::move(service)) {}

  void Like(http::Request& req, http::Response& res) const;
  void Unlike(http::Request& req, http::Response& res) const;
  void Collect(http::Request& req, http::Response& res) const;
  void Uncollect(http::Request& req, http::Response& res) const;
  void AddView(http::Request& req, http::Response& res) const;

  void GetComments(http::Request& req, http::Response& res) const;
  void AddComment(http::Request& req, http::Response& res) const;
  void DeleteComment(http::Request& req, http::Response& res) const;
  void LikeComment(http::Request& req, http::Response& res) const;
  void ReplyComment(http::Request& req, http::Response& res) const;
  void DeleteReply(http::Request& req, http::Response& res) const;

 private:
  void ChangeLike(http::Request& req, http::Response& res, bool on) const;
  void ChangeBookmark(http::Request& req, http::Response& res, bool on) const;

  const kind::Kind& kind_;
  std::shared_ptr<service::ItemService> service_;
};

std::shared_ptr<ItemHandler> NewItemHandler(const kind::Kind& kind,
                                            std::shared_ptr<service::ItemService> service);

}  // namespace lorvane::handler
