// New and read state: the bits as the user opens and reads items and
// threads, and the read marks reported to the server.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakesession.h"
#include "items/direntry.h"
#include "items/outlinesource.h"
#include "items/replyitem.h"
#include "items/rowview.h"
#include "items/sectionitem.h"

namespace {

// Records what the items ask of the session, in order.
class ReadSession : public FakeSession {
 public:
  std::vector<std::string> log;
  COutlineSource* source = nullptr;

  void note(const char* what, DWORD id) { log.push_back(std::string(what) + ":" + std::to_string(id)); }
  void sendReadMark(CItem* item) override { note("61", item->getId()); }
  void sendParentReadMark(CItem* item) override { note("63", item->getId()); }
  void requestSubtreeRead(CItem* item) override { note("59", item->getId()); }
  void queueSeenId(CItem* item) override { note("seen", item->getId()); }
  void markIdRead(DWORD id) override { note("read", id); }
  void notifyItemChanged(CItem* item, UINT bits) override {
    EXPECT_EQ(bits, 2u);
    note("tell", item->getId());
  }
  void trackItemRead(CItem* item) override { note("track", item->getId()); }
  void trackCheckActivity() override { log.push_back("activity"); }
  COutlineSource* outlineSource() override { return source; }

  // The entries of one kind, in order.
  std::vector<std::string> only(const std::string& what) const {
    std::vector<std::string> out;
    for (const std::string& s : log)
      if (s.rfind(what + ":", 0) == 0) out.push_back(s);
    return out;
  }
};

using Log = std::vector<std::string>;

// Links children under parent over raw links, in order.
void link(CItem* parent, std::initializer_list<CItem*> children) {
  CItem* prev = nullptr;
  for (CItem* c : children) {
    c->setParent(parent);
    if (prev) {
      prev->setNextSibling(c);
      c->setPrevSibling(prev);
    } else {
      parent->setFirstChild(c);
    }
    prev = c;
  }
}

// A section with its postbox, a subject with two replies below it.
struct Thread {
  CSectionItem section;
  CDirEntry postbox;
  CSubjectItem subject;
  CReplyItem first, second;
  Thread() {
    section.setId(1);
    postbox.setId(2);
    subject.setId(10);
    first.setId(11);
    second.setId(12);
    link(&section, {&postbox});
    link(&postbox, {&subject});
    link(&subject, {&first});
    link(&first, {&second});  // a reply to the reply
    subject.setChildCount(2);
  }
};

TEST(ReadState, StateFromTheWireAndChildCounts) {
  struct Case {
    BYTE state;
    bool isNew, newBelow;
  };
  for (Case c : {Case{0, false, false}, Case{1, true, false}, Case{2, false, true}, Case{3, true, true}}) {
    CSubjectItem subject;
    subject.setNew();
    subject.setState(kStateNewBelow | kStateUnread);
    subject.setStateFromWire(4, c.state);
    EXPECT_EQ(bool(subject.isNew()), c.isNew);
    EXPECT_EQ(bool(subject.hasNewBelow()), c.newBelow);
    EXPECT_TRUE(subject.isUnread());  // the read list's bit is not the wire's
    WORD count = 0;
    EXPECT_TRUE(subject.getChildCount(count));
    EXPECT_EQ(count, 4);
    subject.incChildCount();
    subject.getChildCount(count);
    EXPECT_EQ(count, 5);
  }
  CReplyItem reply;  // keeps no count
  reply.incChildCount();
  WORD count = 9;
  EXPECT_FALSE(reply.getChildCount(count));
}

TEST(ReadState, OpeningANewItemClearsOnlyItsUnreadMark) {
  Thread t;
  ReadSession session;
  t.second.setNew();
  t.second.setUnread();
  t.second.openItem(&session);
  EXPECT_FALSE(t.second.isUnread());
  EXPECT_TRUE(t.second.isNew());
  EXPECT_FALSE(t.second.isOpened());
  EXPECT_EQ(session.log, (Log{"seen:12", "activity", "tell:12"}));
}

TEST(ReadState, OpeningTheLastUnreadReplyReadsTheThread) {
  Thread t;
  ReadSession session;
  t.subject.setNew();
  t.second.setUnread();
  t.second.openItem(&session);
  EXPECT_TRUE(t.second.isOpened());
  EXPECT_FALSE(t.subject.isNew());
  EXPECT_TRUE(t.subject.isOpened());
  EXPECT_EQ(session.log, (Log{"seen:12", "61:12", "track:12", "61:10", "track:10", "tell:10", "activity", "tell:12"}));

  // Another reply still unread keeps the thread new.
  Thread u;
  ReadSession other;
  u.subject.setNew();
  u.first.setUnread();
  u.second.setUnread();
  u.second.openItem(&other);
  EXPECT_TRUE(u.subject.isNew());
  EXPECT_TRUE(other.only("61") == (Log{"61:12"}));
}

// Painting an unread row as the focus row of an active window opens it.
TEST(ReadState, AFocusRowIsOpenedThroughTheViewsSession) {
  struct View : CRowView {
    ReadSession* session = nullptr;
    CItemSession* itemSession() const override { return session; }
  };
  Thread t;
  ReadSession session;
  View view;
  view.session = &session;
  t.second.setUnread();
  view.openItem(&t.second);
  EXPECT_TRUE(t.second.isOpened());
  EXPECT_EQ(session.only("seen"), (Log{"seen:12"}));
  EXPECT_EQ(session.only("61"), (Log{"61:12"}));

  View alone;  // no session: the bits only
  t.first.setUnread();
  alone.openItem(&t.first);
  EXPECT_FALSE(t.first.isUnread());
  EXPECT_TRUE(t.first.isOpened());
}

TEST(ReadState, ANewRootIsNotReadWhileAChildIsNotLoaded) {
  Thread t;
  ReadSession session;
  t.subject.setNew();
  t.second.setNextSibling(linkCode(kLinkNotLoaded));
  t.subject.markReadIfNoNewChildren(&session);
  EXPECT_TRUE(t.subject.isNew());
  EXPECT_TRUE(session.log.empty());
  t.second.setNextSibling(linkCode(kLinkNone));
  t.subject.markReadIfNoNewChildren(&session);
  EXPECT_FALSE(t.subject.isNew());
}

TEST(ReadState, ReadingAPostboxWorksOnItsSection) {
  Thread t;
  ReadSession session;
  t.section.setNew();
  t.postbox.markRead(&session, TRUE);
  EXPECT_FALSE(t.section.isNew());
  EXPECT_EQ(session.log, (Log{"track:1", "61:1", "tell:1"}));

  CDirEntry orphan;  // without a loaded parent nothing happens
  orphan.markRead(&session, TRUE);
  EXPECT_EQ(session.log.size(), 3u);
}

// Reading one discussion of a new section leaves the section new while
// another discussion in its postbox is new, unread or not loaded yet.
TEST(ReadState, ASectionStaysNewWhileItsPostboxHoldsNewDiscussions) {
  struct Case {
    const char* what;
    void (*other)(CSubjectItem&);
    bool sectionNew;
  };
  const Case cases[] = {
      {"another new", [](CSubjectItem& s) { s.setNew(); }, true},
      {"another unread", [](CSubjectItem& s) { s.setUnread(); }, true},
      {"another not loaded", [](CSubjectItem& s) { s.setNextSibling(linkCode(kLinkNotLoaded)); }, true},
      {"all read", [](CSubjectItem&) {}, false},
  };
  for (const Case& c : cases) {
    Thread t;
    CSubjectItem other;
    other.setId(20);
    link(&t.postbox, {&t.subject, &other});
    c.other(other);
    ReadSession session;
    t.section.setNew();
    t.subject.setNew();
    t.subject.markThreadRead(&session);
    EXPECT_FALSE(t.subject.isNew()) << c.what;
    EXPECT_EQ(bool(t.section.isNew()), c.sectionNew) << c.what;
    EXPECT_EQ(session.only("61").back() == "61:1", !c.sectionNew) << c.what;
  }
}

TEST(ReadState, MarkingAWholeLoadedThreadRead) {
  Thread t;
  ReadSession session;
  t.subject.setNew();
  t.subject.setUnread();
  t.first.setNew();
  t.second.setUnread();
  t.postbox.markThreadRead(&session);  // a container's parent is not new: nothing
  EXPECT_TRUE(session.log.empty());

  t.subject.markThreadRead(&session);
  for (CItem* n : {static_cast<CItem*>(&t.subject), static_cast<CItem*>(&t.first), static_cast<CItem*>(&t.second)}) {
    EXPECT_FALSE(n->isNew() || n->isUnread());
    EXPECT_TRUE(n->isOpened());
  }
  EXPECT_EQ(session.only("59"), Log{});
  EXPECT_EQ(session.only("seen"), (Log{"seen:10", "seen:12"}));
  EXPECT_EQ(session.only("read"), Log{});
  EXPECT_EQ(session.only("61"), (Log{"61:10", "61:11", "61:10"}));
}

TEST(ReadState, AThreadNotAllLoadedIsLeftToTheServer) {
  Thread t;
  ReadSession session;
  t.subject.setNew();
  t.first.setNew();
  t.second.setUnread();
  t.first.setNextSibling(linkCode(kLinkNotLoaded));
  t.subject.markThreadRead(&session);
  EXPECT_FALSE(t.first.isNew());
  EXPECT_FALSE(t.second.isUnread());
  EXPECT_FALSE(t.subject.isNew());
  EXPECT_EQ(session.only("61"), Log{});  // nothing for the loaded ones
  EXPECT_EQ(session.only("59"), (Log{"59:10"}));
  EXPECT_EQ(session.only("read"), (Log{"read:12"}));
  EXPECT_EQ(session.only("seen"), Log{});
}

TEST(ReadState, DeepThreadsAreWalkedWithoutRecursion) {
  constexpr int kDepth = 200000;
  std::vector<std::unique_ptr<CReplyItem>> chain;
  CSubjectItem subject;
  subject.setId(1);
  subject.setNew();
  subject.setChildCount(1);
  CItem* parent = &subject;
  for (int i = 0; i < kDepth; ++i) {
    chain.push_back(std::make_unique<CReplyItem>());
    chain.back()->setId(DWORD(i + 2));
    chain.back()->setUnread();
    link(parent, {chain.back().get()});
    parent = chain.back().get();
  }
  ReadSession session;
  subject.markThreadRead(&session);
  EXPECT_FALSE(chain.back()->isUnread());
  EXPECT_EQ(session.only("seen").size(), size_t(kDepth));

  subject.setNew();
  chain.back()->setUnread();
  chain.front()->markRead(&session, FALSE);  // the root looks at its whole subtree
  EXPECT_TRUE(subject.isNew());
  chain.back()->clearUnread();
  chain.front()->markRead(&session, FALSE);
  EXPECT_FALSE(subject.isNew());
}

// Sections: top holds a and b; a holds its postbox and c, c its postbox.
struct Sections {
  CSectionItem top, a, b, c;
  CDirEntry boxA, boxC;
  Sections() {
    top.setId(1);
    a.setId(2);
    b.setId(3);
    c.setId(4);
    boxA.setId(5);
    boxC.setId(6);
    link(&top, {&a, &b});
    link(&a, {&boxA, &c});
    link(&c, {&boxC});
  }
};

TEST(ReadState, NewBelowClearsLevelByLevel) {
  {
    // Only the first child (the postbox) is still new: it is not looked at.
    Sections s;
    ReadSession session;
    s.a.setState(kStateNewBelow);
    s.boxA.setNew();
    s.c.updateNewBelow(&session);
    EXPECT_FALSE(s.a.hasNewBelow());
    EXPECT_EQ(session.log, (Log{"tell:2", "63:2"}));
  }
  {
    // c's mark goes, then a's (nothing below it is new any more); top has
    // no parent and is left as it is.
    Sections s;
    ReadSession session;
    s.top.setState(kStateNewBelow);
    s.a.setState(kStateNewBelow);
    s.c.setState(kStateNewBelow);
    s.b.setNew();
    s.c.updateNewBelow(&session);
    EXPECT_FALSE(s.c.hasNewBelow());
    EXPECT_FALSE(s.a.hasNewBelow());
    EXPECT_TRUE(s.top.hasNewBelow());
    EXPECT_EQ(session.only("63"), (Log{"63:4", "63:2"}));
  }
  {
    // A parent with another new child keeps its mark.
    Sections s;
    ReadSession session;
    s.a.setState(kStateNewBelow);
    s.c.setState(kStateNewBelow);
    CSectionItem d;
    d.setId(7);
    d.setNew();
    s.c.setNextSibling(&d);
    d.setPrevSibling(&s.c);
    d.setParent(&s.a);
    s.c.updateNewBelow(&session);
    EXPECT_FALSE(s.c.hasNewBelow());
    EXPECT_TRUE(s.a.hasNewBelow());
    EXPECT_EQ(session.only("63"), (Log{"63:4"}));
  }
  {
    // Without a parent nothing happens.
    Sections s;
    ReadSession session;
    s.top.setState(kStateNewBelow);
    s.top.updateNewBelow(&session);
    EXPECT_TRUE(s.top.hasNewBelow());
    EXPECT_TRUE(session.log.empty());
  }
}

// The children are walked through the session's source, which loads what
// is missing: a new section that arrives keeps the parent's mark.
class LoadingSource : public COutlineSource {
 public:
  LoadingSource() : COutlineSource(100000, 0) {}
  CSectionItem* arriving = nullptr;
  int loads = 0;
  CItem* loadChildren(CItem*) override { return nullptr; }
  CItem* loadSiblings(CItem*) override {
    ++loads;
    CSectionItem* s = arriving;
    arriving = nullptr;
    return s;
  }
};

TEST(ReadState, NewBelowLoadsTheChildrenItLooksAt) {
  LoadingSource source;
  auto* root = new CSectionItem;
  auto* top = new CSectionItem;
  auto* box = new CDirEntry;
  auto* sub = new CSectionItem;
  root->setId(9);
  top->setId(1);
  box->setId(2);
  sub->setId(3);
  source.linkFirstChild(nullptr, root);
  source.linkFirstChild(root, top);
  source.linkFirstChild(top, box);
  source.linkNextSibling(box, sub);
  sub->setNextSibling(linkCode(kLinkNotLoaded));
  top->setState(kStateNewBelow);
  sub->setState(kStateNewBelow);
  source.arriving = new CSectionItem;
  source.arriving->setId(4);
  source.arriving->setNew();
  ReadSession session;
  session.source = &source;
  sub->updateNewBelow(&session);
  EXPECT_EQ(source.loads, 1);
  EXPECT_FALSE(sub->hasNewBelow());
  EXPECT_TRUE(top->hasNewBelow());
  EXPECT_EQ(session.only("63"), (Log{"63:3"}));
}

}  // namespace
