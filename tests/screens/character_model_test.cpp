// The character page's model without a window: the gallery's pages over two orders, and what using,
// renaming and deleting library entries leave.
#include <gtest/gtest.h>

#include "app/screens/character_model.h"

using character_screen::CharacterModel;

namespace {

GalleryPage page(std::initializer_list<qint64> ids, QString next = {}, bool admin = false) {
  GalleryPage p;
  for (qint64 id : ids) {
    GalleryChar g;
    g.id = id;
    p.items << g;
  }
  p.next = std::move(next);
  p.admin = admin;
  return p;
}

QList<qint64> ids(const QList<GalleryChar>& list) {
  QList<qint64> out;
  for (const GalleryChar& g : list)
    out << g.id;
  return out;
}

TEST(CharacterModel, TheGalleryPagesOnInOneOrderOnly) {
  CharacterModel m(nullptr);
  std::optional<GalleryQuery> first = m.galleryLoadStarts(true);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->sort, QStringLiteral("popular"));
  EXPECT_EQ(first->limit, CharacterModel::kPage);
  EXPECT_EQ(first->cursor, QString());
  EXPECT_FALSE(m.galleryLoadStarts(false)) << "one load at a time";
  EXPECT_FALSE(m.moreShown()) << "no more button while loading";
  EXPECT_TRUE(m.galleryAnswered(*first, true, page({1, 2}, QStringLiteral("c2"), true)));
  EXPECT_FALSE(m.galleryLoadEnded(false)) << "a page asked for meanwhile is not owed";
  EXPECT_TRUE(m.moreShown());
  EXPECT_TRUE(m.admin());

  // The next page follows the cursor and is appended.
  std::optional<GalleryQuery> more = m.galleryLoadStarts(false);
  ASSERT_TRUE(more);
  EXPECT_EQ(more->cursor, QStringLiteral("c2"));
  EXPECT_TRUE(m.galleryAnswered(*more, false, page({3})));
  EXPECT_FALSE(m.galleryLoadEnded(false));
  EXPECT_EQ(ids(m.gallery()), (QList<qint64>{1, 2, 3}));
  EXPECT_FALSE(m.moreShown()) << "the last page";

  // The order changes while a page of the old one is on its way: it is dropped and read again.
  std::optional<GalleryQuery> old = m.galleryLoadStarts(true);
  m.setSort(QStringLiteral("new"));
  EXPECT_FALSE(m.galleryLoadStarts(true));
  EXPECT_FALSE(m.galleryAnswered(*old, true, page({9})));
  EXPECT_EQ(ids(m.gallery()), (QList<qint64>{1, 2, 3}));
  EXPECT_TRUE(m.galleryLoadEnded(true));
  std::optional<GalleryQuery> fresh = m.galleryLoadStarts(true);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->sort, QStringLiteral("new"));
  EXPECT_TRUE(m.galleryAnswered(*fresh, true, page({7})));
  EXPECT_EQ(ids(m.gallery()), QList<qint64>{7});

  // A reset asked for during a load that fails still runs once the load ends.
  m.galleryLoadEnded(false);
  ASSERT_TRUE(m.galleryLoadStarts(false));
  EXPECT_FALSE(m.galleryLoadStarts(true));
  EXPECT_TRUE(m.galleryLoadEnded(false));
  EXPECT_FALSE(m.galleryLoading());
}

TEST(CharacterModel, LibraryAnswersAndWhatTheCardsShow) {
  CharacterModel m(nullptr);
  LibraryPage lib;
  for (qint64 id : {1, 2, 3}) {
    LibChar e;
    e.id = id;
    e.name = QStringLiteral("그림%1").arg(id);
    e.isCurrent = id == 1;
    lib.items << e;
  }
  m.lib().answered(lib);
  User user;
  user.charVersion = 3;
  EXPECT_FALSE(m.legacyShown(user));

  LibChar old = lib.items[2];
  old.prov = CharProv::legacy;
  m.setJustSaved(true);
  m.libUsed(old);
  EXPECT_FALSE(m.justSaved());
  EXPECT_TRUE(m.legacyShown(user)) << "an old-style drawing cannot be reworked";
  QList<bool> current;
  for (const LibChar& e : m.lib().lib)
    current << e.isCurrent;
  EXPECT_EQ(current, (QList<bool>{false, false, true}));

  LibChar renamed = lib.items[1];
  renamed.name = QStringLiteral("새 이름");
  m.libRenamed(renamed);
  m.libDeleted(1);
  ASSERT_EQ(m.lib().lib.size(), 2);
  EXPECT_EQ(m.lib().lib[0].name, QStringLiteral("새 이름"));
  EXPECT_EQ(m.lib().lib[1].id, 3);
}

}  // namespace
