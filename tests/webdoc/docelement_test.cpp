#include "webdoc/docelement.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "webdoc/elementarena.h"

namespace {

TEST(DocElement, TextKeepsItsCharactersExactly) {
  const std::string texts[] = {
      "",
      "a",
      "AT&T <x>",
      std::string("nul\0inside", 10),
      std::string(254, 'q'),
      // From 255 bytes on the length moves in front of the bytes.
      std::string(255, 'p'),
      std::string(2048, 'r'),
      std::string(0xFFFE, 's'),
      std::string(0xFFFF, 'l'),
      std::string(70000, 'm') + "end",
  };
  Link link;
  link.text = "http://host/a.html";
  ElementArena arena;
  const Anchor* placed = Anchor::create(arena, link);
  for (ElementArena* where : {&arena, (ElementArena*)nullptr}) {
    // The anchor lies behind the characters, at every length.
    for (const Anchor* anchor : {(const Anchor*)nullptr, placed}) {
      for (const std::string& t : texts) {
        TextStyle style{TextStyle::fixedWidth, TextStyle::bold | TextStyle::underline};
        Text* text = Text::create(where, t.data(), t.size(), style, anchor, -1);
        EXPECT_EQ(text->text.str(), t);
        EXPECT_EQ(text->text.GetLength(), (int)t.size());
        EXPECT_STREQ(text->getText(), t.c_str());
        EXPECT_EQ(*text->getStyle(), style);
        EXPECT_EQ(text->tabColumn(), -1);
        EXPECT_EQ(text->anchor(), anchor);
        delete text;
      }
    }
  }
  // Texts placed one after another keep each other intact, anchors too.
  std::vector<Text*> row;
  for (int i = 0; i < 200; ++i) {
    std::string t(i % 37, (char)('a' + i % 26));
    row.push_back(Text::create(&arena, t.data(), t.size(), TextStyle(), i % 3 ? nullptr : placed, i));
  }
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(row[i]->text.str(), std::string(i % 37, (char)('a' + i % 26))) << i;
    EXPECT_EQ(row[i]->tabColumn(), i);
    EXPECT_EQ(row[i]->anchor(), i % 3 ? nullptr : placed) << i;
    delete row[i];
  }
  std::unique_ptr<Text> fromCString(Text::create(CString("plain"), TextStyle(), nullptr, 0));
  EXPECT_STREQ(fromCString->getText(), "plain");
}

TEST(DocElement, AnchorsGiveBackTheLinkTheyWereMadeFrom) {
  const struct {
    const char* text;
    const char* fragment;
    int port;
  } cases[] = {
      {"", "", -1},
      {"http://host/a.html", "", 80},
      {"http://host:8080/doc/b.html?q=1", "part two", 8080},
      {"", "only", -1},
  };
  ElementArena arena;
  std::vector<const Anchor*> anchors;
  for (const auto& c : cases) {
    Link link;
    link.text = c.text;
    link.second = c.fragment;
    link.number = c.port;
    anchors.push_back(Anchor::create(arena, link));
  }
  // Checked after all are placed, so that none overwrote another.
  for (size_t i = 0; i < anchors.size(); ++i) {
    Link back = anchors[i]->link();
    EXPECT_EQ(back.text.str(), cases[i].text) << i;
    EXPECT_EQ(back.second.str(), cases[i].fragment) << i;
    EXPECT_EQ(back.number, cases[i].port) << i;
    EXPECT_EQ(anchors[i]->text(), cases[i].text) << i;
    EXPECT_EQ(anchors[i]->fragment(), cases[i].fragment) << i;
  }
  // Against no page the address is as given.
  EXPECT_EQ(anchors[2]->absoluteUrl(nullptr).str(), cases[2].text);
}

TEST(DocElement, EveryStyleReadsBack) {
  for (int index = 0; index <= TextStyle::fixedWidth; ++index) {
    for (int flags = 0; flags <= (TextStyle::bold | TextStyle::italic | TextStyle::underline); ++flags) {
      TextStyle style{index, flags};
      StyleChange change(style);
      EXPECT_EQ(*change.getStyle(), style);
      const TextStyle& kept = change.style;
      EXPECT_EQ(kept, style);
    }
  }
  HorizontalRule rule;
  EXPECT_EQ(*rule.getStyle(), TextStyle());
}

TEST(DocElement, NamesBelongToTheirElement) {
  std::vector<std::unique_ptr<ListBullet>> bullets;
  for (int i = 0; i < 100; ++i) {
    bullets.push_back(std::make_unique<ListBullet>());
    if (i % 3 == 0) bullets.back()->setName("n" + std::to_string(i));
  }
  // Going away in another order leaves the others' names as they were.
  for (int i = 1; i < 100; i += 2) bullets[i].reset();
  for (int i = 0; i < 100; i += 2) {
    if (i % 3 == 0) {
      EXPECT_EQ(bullets[i]->name(), "n" + std::to_string(i));
    } else {
      EXPECT_TRUE(bullets[i]->name().empty());
    }
  }
  ListBullet& b = *bullets[0];
  b.setName("other");
  EXPECT_EQ(b.name(), "other");
  b.setName({});
  EXPECT_TRUE(b.name().empty());
  b.setName(std::string("nul\0inside", 10));
  EXPECT_EQ(b.name(), std::string("nul\0inside", 10));

  // A text made with its name keeps it behind its characters and anchor,
  // and a name given later stands in front of it.
  Link link;
  link.text = "http://host/a.html";
  ElementArena arena;
  const Anchor* anchor = Anchor::create(arena, link);
  for (const Anchor* a : {(const Anchor*)nullptr, anchor}) {
    for (const std::string& t : {std::string(), std::string(7, 'x'), std::string(300, 'y')}) {
      Text* text = Text::create(&arena, t.data(), t.size(), TextStyle(), a, 3, "mark");
      EXPECT_EQ(text->text.str(), t);
      EXPECT_EQ(text->anchor(), a);
      EXPECT_EQ(text->name(), "mark");
      text->setName("again");
      EXPECT_EQ(text->name(), "again");
      text->setName({});
      EXPECT_TRUE(text->name().empty());
      delete text;
    }
  }
}

TEST(DocElement, LinesFreeWhatTheyHoldWhereverItLies) {
  ElementArena arena;
  // A line with its array in the arena and elements from both places, and
  // a line with its array on the heap.
  const char* t = "words";
  std::vector<DocElement*> gathered{arena.make<HorizontalRule>(), new ListNumber(7),
                                    Text::create(&arena, t, 5, TextStyle(), nullptr, 0), arena.make<ListBullet>()};
  auto placed = std::make_unique<DocLine>(2, gathered, &arena);
  // The line keeps its own copy of the array.
  gathered.clear();
  ASSERT_EQ(placed->elements().size(), 4u);
  EXPECT_EQ(placed->indent, 2);
  std::vector<DocElement*> kept(placed->elements().begin(), placed->elements().end());
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[0]->getKind(), kindRule);
  EXPECT_EQ(static_cast<ListNumber*>(kept[1])->number, 7);
  EXPECT_STREQ(kept[2]->getText(), "words");
  EXPECT_EQ(kept[3]->getKind(), kindListBullet);
  // Moved, the line takes its elements along and the old one is left empty.
  DocLine moved(std::move(*placed));
  EXPECT_TRUE(placed->elements().empty());
  placed.reset();
  int kinds = 0;
  for (DocElement* e : moved.elements()) kinds += e->getKind();
  EXPECT_EQ(kinds, kindRule + kindListNumber + kindText + kindListBullet);

  std::vector<DocElement*> heapGathered{arena.make<StyleChange>(TextStyle()), new HorizontalRule()};
  auto heap = std::make_unique<DocLine>(0, heapGathered, nullptr);
  EXPECT_EQ(heap->elements().size(), 2u);
  // Both kinds of line go the same way; the sanitizer build checks that
  // only heap memory goes back to the heap.
  heap.reset();
}

}  // namespace

namespace {

// What a line holds, one word per element, to compare lines whole.
std::string describe(const DocLine& line) {
  std::string out;
  for (DocElement* e : line.elements()) {
    out += std::to_string(e->getKind());
    if (e->getText()) out += "'" + std::string(e->getText()) + "'";
    if (e->getKind() == kindText) out += "t" + std::to_string(e->tabColumn());
    if (e->anchor()) out += "@" + std::string(e->anchor()->text());
    if (!e->name().empty()) out += "#" + std::string(e->name());
    if (e->getKind() == kindListNumber) out += "=" + std::to_string(static_cast<ListNumber*>(e)->number);
    out += " ";
  }
  return out;
}

}  // namespace

TEST(DocElement, ALineTakesWhatItsBufferBuiltWhole) {
  Link link;
  link.text = "http://host/a.html";
  ElementArena arena;
  const Anchor* anchor = Anchor::create(arena, link);
  LineBuffer buffer;
  std::string expected;
  // Enough elements of every size that the buffer grows several times and
  // moves the ones built before.
  for (int i = 0; i < 300; ++i) {
    switch (i % 5) {
      case 0: {
        std::string t(i % 7 == 0 ? 260 + i : i % 23, (char)('a' + i % 26));
        std::string name = i % 3 == 0 ? "n" + std::to_string(i) : "";
        // Without a tab column (-1) now and then, which a text does not keep.
        int tab = i % 4 == 0 ? -1 : i;
        Text::create(buffer, t.data(), t.size(), TextStyle(), i % 2 ? anchor : nullptr, tab, name);
        expected += "0'" + t + "'t" + std::to_string(tab) + (i % 2 ? "@http://host/a.html" : "") +
                    (name.empty() ? "" : "#" + name) + " ";
        break;
      }
      case 1:
        buffer.make<StyleChange>(TextStyle{TextStyle::fixedWidth, TextStyle::bold});
        expected += "2 ";
        break;
      case 2:
        buffer.make<ListNumber>(i);
        expected += "4=" + std::to_string(i) + " ";
        break;
      case 3: {
        // Made elsewhere: held by its address, named in the table.
        auto* rule = new HorizontalRule();
        rule->setName("r" + std::to_string(i));
        buffer.hold(rule);
        expected += "3#r" + std::to_string(i) + " ";
        break;
      }
      default:
        buffer.make<ListBullet>();
        expected += "5 ";
        break;
    }
  }
  for (ElementArena* where : {&arena, (ElementArena*)nullptr}) {
    std::string again = expected;
    if (where == nullptr) {
      // The same once more, for a line on the heap.
      buffer.make<HorizontalRule>();
      buffer.hold(Text::create(CString("held"), TextStyle(), nullptr, 0));
      again = "3 0'held't0 ";
    }
    DocLine line(1, buffer, where);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(describe(line), again);
    EXPECT_EQ(line.elements().size(), where ? 300u : 2u);
    DocLine moved(std::move(line));
    EXPECT_EQ(describe(moved), again);
    EXPECT_TRUE(line.elements().empty());
  }
  // A buffer that goes with a line still open takes its elements along; the
  // sanitizer build checks that the held ones go back to the heap.
  buffer.make<ListBullet>();
  buffer.hold(new ListNumber(3));
  Text::create(buffer, "x", 1, TextStyle(), anchor, 0, "gone");
}
