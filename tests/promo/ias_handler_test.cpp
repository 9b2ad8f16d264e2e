// Banner slots on screen: invisible until their set is ready, the banner of their screen, a new
// one after each rebuild (also while the game is frozen), clicks opening only safe addresses.
#include <gtest/gtest.h>

#include "promo/promo_fixture.h"

namespace tc {
namespace {

using test::FeedItem;
using test::Store;

// Builds banner slots the way a scene would, from a raw image, a handler and a button on one
// object, and reads the result from the image and from the list of opened addresses.
class Slots : public test::PromoWorld {
 protected:
  IAS_Handler* Slot(int bannerID, bool backscreen = false) {
    GameObject* o = engine.CreateObject("Slot" + std::to_string(bannerID) + (backscreen ? "B" : "M"));
    o->AddComponent<RawImage>();
    auto* h = o->AddComponent<IAS_Handler>();
    h->bannerID = bannerID;
    h->backscreen_ad = backscreen;
    auto* b = o->AddComponent<Button>();
    // The button finds the handler's method by this text, so renaming the method without changing
    // the string would break the click.
    b->Bind(h, "FncBtnPress");
    return h;
  }
  // A slot counts as visible only with both a colour that is not fully transparent and a texture.
  static bool Visible(const IAS_Handler* h) { return h->TextureIas->GetColor().a > 0 && h->TextureIas->GetTexture(); }
  static bool Click(IAS_Handler* h) { return h->gameObject()->GetComponent<Button>()->Click(); }
  // The list grows over the whole test, so later checks look at its size or its last element.
  std::vector<std::string> Opened() { return engine.application().OpenedURLs(); }
};

std::vector<FeedItem> Feed(test::PromoWorld& w) {
  // Screen 2 has two banners and screen 1 only one, so a rebuild has something to switch to on
  // slot 2.
  return {FeedItem{"m22", Store("com.kelvo.bikes"), w.Banner("bikes.png", 30)},
          FeedItem{"m21", Store("com.kelvo.boats"), w.Banner("boats.png", 50)},
          FeedItem{"m11", Store("com.ordwin.farm"), w.Banner("farm.png", 90)}};
}

TEST_F(Slots, ASlotShowsItsScreensBannerOnceReadyAndTheNextAfterARebuild) {
  ServeFeed(Feed(*this));
  IAS_Manager* m = Launch([](IAS_Manager& s) { s.isAd2 = true; });
  IAS_Handler* one = Slot(1);
  IAS_Handler* two = Slot(2);
  Frames(1);
  EXPECT_FALSE(Visible(one));
  // Fails only if the click was accepted and an address was opened; an accepted click that opens
  // nothing is fine.
  EXPECT_FALSE(Click(two) && !Opened().empty()) << "nothing opens before the set is ready";
  ASSERT_TRUE(MainReady());
  Frames(2);
  ASSERT_TRUE(Visible(one));
  ASSERT_TRUE(Visible(two));
  // Banner ids count from 1 and the lists from 0, so slot 2 shows element 1.
  EXPECT_EQ(two->TextureIas->GetTexture(), m->Main_BannerTextures[1]);
  EXPECT_TRUE(Click(two));
  EXPECT_EQ(Opened(), std::vector<std::string>{Store("com.kelvo.bikes")});

  // While the set is rebuilt the slot keeps its picture and clicks open nothing.
  m->ResetMainBanners();
  EXPECT_TRUE(Visible(two));
  Click(two);
  EXPECT_EQ(Opened().size(), 1u);
  ASSERT_TRUE(RunUntil([m] { return m->Main_IASReady(); }));
  Frames(2);
  EXPECT_EQ(two->TextureIas->GetTexture(), m->Main_BannerTextures[1]);
  Click(two);
  // The bikes entry comes first in the feed for screen 2 and was shown first; one rebuild moves
  // the slot on to the boats entry.
  EXPECT_EQ(Opened().back(), Store("com.kelvo.boats"));
}

TEST_F(Slots, ASlotWhoseImageFailedStaysInvisibleAndUnclickableButOthersShow) {
  // The server has no image at this address, so the download fails, but the set must still become
  // ready for the other slot.
  ServeFeed({FeedItem{"m21", Store("com.kelvo.bikes"), server.Url("/img/none.png")},
             FeedItem{"m11", Store("com.ordwin.farm"), Banner("farm.png", 90)}});
  Launch();
  IAS_Handler* one = Slot(1);
  IAS_Handler* two = Slot(2);
  // The feed has two screens, so this id lies past the end of the set's lists; showing and
  // clicking it must do nothing.
  IAS_Handler* nine = Slot(9);
  ASSERT_TRUE(MainReady());
  Frames(3);
  EXPECT_TRUE(Visible(one));
  EXPECT_FALSE(Visible(two));
  EXPECT_FALSE(Visible(nine));
  Click(nine);
  EXPECT_TRUE(Opened().empty());
  // Asked once for this set, not every frame.
  Console::Clear();
  Frames(30);
  EXPECT_EQ(ConsoleCount("GetAdTexture requested! bannerIndex:2"), 0);
}

TEST_F(Slots, ARebuildWhileTheGameIsFrozenReloadsEachSlotOnceNotEveryFrame) {
  ServeFeed(Feed(*this));
  IAS_Manager* m = Launch();
  Slot(1);
  Slot(2);
  ASSERT_TRUE(MainReady());
  Frames(3);
  // Game time stops here while frames keep running, so the slots have to notice the rebuild by
  // something other than the time.
  engine.time().timeScale = 0;
  Frames(1);
  const float frozenAt = static_cast<float>(engine.time().time());
  // The first loads are already in the log, so it is cleared to count only the reloads caused by
  // the rebuild.
  Console::Clear();
  ASSERT_TRUE(Rebuild());
  Frames(60);
  EXPECT_EQ(ConsoleCount("GetAdTexture requested!"), 2) << "one reload for each of the two slots";
  EXPECT_EQ(m->MainLastUpdated(), frozenAt) << "the set's time cannot tell this rebuild from the last";
}

TEST_F(Slots, OnlyWebAndStoreAddressesAreOpened) {
  // All three images are served, so only the form of the address decides which click opens
  // something. Slot 3 shows the m31 entry.
  ServeFeed({FeedItem{"m31", "market://details?id=com.kelvo.ok", Banner("ok.png", 1)},
             FeedItem{"m21", "javascript:alert(1)", Banner("js.png", 2)},
             FeedItem{"m11", "file:///etc/passwd", Banner("file.png", 3)}});
  Launch();
  IAS_Handler* a = Slot(1);
  IAS_Handler* b = Slot(2);
  IAS_Handler* c = Slot(3);
  ASSERT_TRUE(MainReady());
  Frames(2);
  for (IAS_Handler* h : {a, b, c}) Click(h);
  EXPECT_EQ(Opened(), std::vector<std::string>{"market://details?id=com.kelvo.ok"});
  // All three clicks reach the handler; the two bad addresses are turned down after that point.
  EXPECT_EQ(ConsoleCount(": I am clicked."), 3);
}

TEST_F(Slots, BackscreenSlotsShowUpToTheLimitAndNoFurther) {
  // The three entries share one screen digit, yet each gets its own place in the backscreen set,
  // unlike in the main set.
  ServeFeed({FeedItem{"b11", Store("com.ordwin.a"), Banner("a.png", 10)},
             FeedItem{"b12", Store("com.ordwin.b"), Banner("b.png", 20)},
             FeedItem{"b13", Store("com.ordwin.c"), Banner("c.png", 30)}});
  IAS_Manager* m = Launch([](IAS_Manager& s) { s.Backscreen_AdLimit = 2; });
  IAS_Handler* first = Slot(1, true);
  IAS_Handler* third = Slot(3, true);
  ASSERT_TRUE(BothReady());
  Frames(2);
  EXPECT_TRUE(Visible(first));
  EXPECT_FALSE(Visible(third)) << "beyond the limit: an address but no image";
  Click(third);
  // The limit of 2 holds back the third image but not its address, so the invisible slot still
  // opens element 2 when clicked.
  EXPECT_EQ(Opened(), std::vector<std::string>{m->Backscreen_BannerURLs[2]});
}

}  // namespace
}  // namespace tc
