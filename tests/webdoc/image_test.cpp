/*
 * Checks how an Image gets its picture, from a built-in icon, a load request or the document
 * cache, without any network. The fixture installs a factory whose handler starts no transfer but
 * keeps the request in lastRequest; a test then ends the load itself through deliver() or fail().
 * Owner records the open requests and the update hints, and these are compared with what each
 * outcome must cause. The factory, the status hook and the cache are global, so tests reset them
 * or remove their entries.
 */
#include "webdoc/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internet/browserstatus.h"
#include "internet/documentcache.h"
#include "internet/protocolhandler.h"
#include "internet/url.h"
#include "webdoc/imagestream.h"

namespace {

// Stands in for the page that owns the images. Hints are kept in order of arrival, because success
// and failure report the same two values in opposite order.
class Owner : public LoadOwner {
 public:
  void addRequest(LoadRequest* r) override { requests.push_back(r); }
  void removeRequest(LoadRequest* r) override { requests.erase(std::remove(requests.begin(), requests.end(), r), requests.end()); }
  void updateIfLoaded(int hint) override { hints.push_back(hint); }
  std::vector<LoadRequest*> requests;
  std::vector<int> hints;
};

// The request of the latest load. An image that waits for another's load starts none, so this
// still points to the first image's request.
LoadRequest* lastRequest = nullptr;
bool handlersAvailable = true;

// Makes the stream that takes the picture and then does nothing, so a test can look at the loading
// state for as long as it needs.
class FakeHandler : public ProtocolHandler {
 public:
  void load(LoadRequest* r, const Link& link, LoadOwner* owner) override {
    request = r;
    lastRequest = r;
    sink = new ImageStream(link.text, TRUE);
  }
};

// Null stands for an address that no handler can load.
ProtocolHandler* makeHandler(const Link&) { return handlersAvailable ? new FakeHandler : nullptr; }

std::string status;
void showStatus(const char* text) { status = text; }

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setProtocolHandlerFactory(makeHandler);
    setBrowserStatusShow(showStatus);
    handlersAvailable = true;
    lastRequest = nullptr;
    status.clear();
  }
  void TearDown() override {
    setProtocolHandlerFactory(nullptr);
    setBrowserStatusShow(nullptr);
  }

  // Writes to show whether the image is to appear at all; the caller owns the returned image.
  Image* make(const char* url, BOOL* show, const char* align = "") {
    return new Image(nullptr, Url(url), &owner, show, -1, align, false);
  }

  // Feeds a decoded picture of the given size through the request's stream.
  ImageLoader* deliver(LoadRequest* request, LONG w, LONG h, BOOL done) {
    // The casts hold because the tests pass requests that images made through FakeHandler, whose
    // sink is an ImageStream.
    auto* r = static_cast<ImageLoadRequest*>(request);
    auto* stream = static_cast<ImageStream*>(r->handler->contentSink());
    ImageLoader* loader = stream->loader();
    // The bitmap is created once, while the size is still zero. A width of 0 leaves it out, as
    // when no header has been read.
    if (w > 0 && loader->size().cx == 0) loader->create(w, h, 8, nullptr);
    request->completed(done, loader, FALSE);
    return loader;
  }

  Owner owner;
};

TEST_F(ImageTest, IconsAndAlignment) {
  BOOL show;
  std::unique_ptr<Image> icon(make("prebmp:///3", &show, "MIDDLE"));
  EXPECT_TRUE(show);
  // The number in the address picks the icon, and the image is complete at once, without a
  // request.
  EXPECT_EQ(icon->icon, 3);
  EXPECT_EQ(icon->state, Image::complete);
  EXPECT_EQ(icon->getSize().cx, 19);
  EXPECT_EQ(icon->alignment, Image::alignMiddle);
  std::unique_ptr<Image> zero(make("prebmp:///0", &show, "left"));
  EXPECT_EQ(zero->icon, 0);
  // An alignment that is not recognised, here "left", falls back to the bottom.
  EXPECT_EQ(zero->alignment, Image::alignBottom);
  std::unique_ptr<Image> top(make("prebmp:///1", &show, "top"));
  EXPECT_EQ(top->alignment, Image::alignTop);
  std::unique_ptr<Image> jpg(make("http://h/a.jpg", &show));
  EXPECT_FALSE(show);
}

TEST_F(ImageTest, LoadsThroughItsRequestAndTheCache) {
  BOOL show;
  std::unique_ptr<Image> first(make("http://h/pic.gif", &show));
  ASSERT_TRUE(show);
  LoadRequest* request = lastRequest;
  ASSERT_NE(request, nullptr);
  EXPECT_FALSE(first->canLayOut());
  std::unique_ptr<Image> second(make("http://h/pic.gif", &show));
  // The same address is already loading, so the second image waits for that load.
  EXPECT_EQ(second->state, Image::waiting);
  EXPECT_FALSE(second->canLayOut());

  ImageLoader* loader = deliver(request, 30, 20, TRUE);
  EXPECT_EQ(first->state, Image::complete);
  EXPECT_EQ(first->getSize().cx, 30);
  EXPECT_EQ(first->getSize().cy, 20);
  EXPECT_TRUE(owner.requests.empty());
  EXPECT_EQ(owner.hints, (std::vector<int>{4, 6}));
  // Nothing was delivered to the second image itself: it shares the first one's loader, hence the
  // use count of 2 below.
  EXPECT_TRUE(second->canLayOut());
  EXPECT_EQ(second->getSize().cy, 20);
  EXPECT_EQ(loader->useCount, 2);
  first.reset();
  second.reset();
  EXPECT_EQ(loader->useCount, 0);
  // The cache outlives the test, so the entry is removed to keep later tests from finding it.
  documentCache.remove("http://h/pic.gif");
}

TEST_F(ImageTest, AFailedLoadShowsTheBrokenImageAndReleasesWaiters) {
  BOOL show;
  std::unique_ptr<Image> first(make("http://h/bad.gif", &show));
  std::unique_ptr<Image> second(make("http://h/bad.gif", &show));
  EXPECT_EQ(second->state, Image::waiting);
  lastRequest->fail(10061);
  EXPECT_EQ(first->icon, Image::failureIcon);
  EXPECT_EQ(first->getSize().cx, 19);
  // The message names the path without the host.
  EXPECT_EQ(status, "Failed to load /bad.gif");
  EXPECT_EQ(owner.hints, (std::vector<int>{6, 4}));
  // The waiter learns that the load is over and is ready, broken.
  EXPECT_TRUE(second->canLayOut());
  EXPECT_EQ(second->icon, Image::failureIcon);
}

TEST_F(ImageTest, NoHandlerLeavesTheImageOut) {
  handlersAvailable = false;
  BOOL show;
  std::unique_ptr<Image> image(make("weird://h/x.gif", &show));
  EXPECT_FALSE(show);
  EXPECT_TRUE(owner.requests.empty());
}

TEST_F(ImageTest, TheRequestEndsWithItsImage) {
  BOOL show;
  Image* image = make("http://h/gone.gif", &show);
  ASSERT_EQ(owner.requests.size(), 1u);
  // Deleting the image in the middle of its load must withdraw the request from the owner and
  // leave no loading entry in the cache.
  delete image;
  EXPECT_TRUE(owner.requests.empty());
  BOOL loading;
  EXPECT_EQ(documentCache.find(Url("http://h/gone.gif"), &loading, nullptr), nullptr);
  EXPECT_FALSE(loading);  // unpinned
}

TEST_F(ImageTest, ProgressAndAPictureWithoutRows) {
  BOOL show;
  std::unique_ptr<Image> image(make("http://h/p2.gif", &show));
  LoadRequest* request = lastRequest;
  deliver(request, 0, 0, FALSE);  // header not read yet: nothing to show
  EXPECT_EQ(image->state, Image::loading);
  EXPECT_TRUE(owner.hints.empty());
  // The same request is delivered twice: first as progress, which changes nothing, then as
  // finished. With no size known by then, the failure icon takes the picture's place and the image
  // can be laid out.
  deliver(request, 0, 0, TRUE);  // ended without a picture
  EXPECT_EQ(image->icon, Image::failureIcon);
  EXPECT_TRUE(image->canLayOut());
  // The empty picture went into the cache; a later image of it is ready too.
  std::unique_ptr<Image> later(make("http://h/p2.gif", &show));
  EXPECT_TRUE(later->canLayOut());
  EXPECT_EQ(later->icon, Image::failureIcon);
  documentCache.remove("http://h/p2.gif");
}

}  // namespace
