// The only way windows walk an item tree: a source answers a node's
// siblings, first child and parent, loading what is missing through its two
// loaders, linking and filing what they bring, and hands the nodes out as
// counted handles.
#pragma once

#include <memory>

#include "items/itempool.h"
#include "items/itemref.h"
#include "platform/base/wintypes.h"

class COutlineSource : public CObject {
 public:
  // Over a shared pool; the source becomes its owner when it has none.
  COutlineSource(CItemPool* pool, BOOL ownsPool);
  // With a pool of its own.
  COutlineSource(int budget, LPARAM context);
  ~COutlineSource() override;

  virtual void getNextSibling(CItemRef& out, CItem* node);
  virtual void getPrevSibling(CItemRef& out, CItem* node);
  virtual void getFirstChild(CItemRef& out, CItem* node);
  virtual void getParent(CItemRef& out, CItem* node);
  // Ask for what follows / lies below the node (null: the root); answer the
  // first node they bring, or null. A loader may link the nodes itself.
  virtual CItem* loadSiblings(CItem* node) = 0;
  virtual CItem* loadChildren(CItem* node) = 0;
  virtual int depth(CItem* node);
  // May a walk go below / past the node without waiting for the server?
  // A source that answers no has asked for what is missing.
  virtual BOOL mayDescend(CItem* node) { return TRUE; }
  virtual BOOL mayAdvance(CItem* node) { return TRUE; }
  virtual BOOL hasChildren(CItem* node);
  // Asked to let go of a node the pool is about to delete.
  virtual void itemRemoved(CItem* node) {}

  // Links newNode after node (null ends the chain) and files it.
  void linkNextSibling(CItem* node, CItem* newNode);
  // Links newNode as node's first child, or as the root when node is null.
  void linkFirstChild(CItem* node, CItem* newNode);

  CItemPool* getPool() const { return pool_; }
  const CItemRef& root() const { return root_; }
  // The window whose rows the source gives: its loads wait on its behalf,
  // and its close ends them.
  void setWindow(HWND window) { window_ = window; }
  HWND window() const { return window_; }

 protected:
  // A load waits in a nested loop, in which the window closes and deletes
  // its source: code after a wait takes this before it and touches nothing
  // of the source unless *alive is still true.
  std::shared_ptr<const bool> aliveFlag() const { return alive_; }

  HWND window_ = nullptr;
  CItemRef root_;
  CItemPool* pool_;
  BOOL ownsPool_;

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A connector goes below a row when more rows follow at its level.
BOOL hasNeighbour(COutlineSource* source, CItem* node);
