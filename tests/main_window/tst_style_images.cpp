/*
 * Checks that preloadGroupBoxFrame puts Fusion's group box frame into QPixmapCache under the key
 * that QPixmap uses for the same file, so that a later load by file name is served from there.
 * Identity is compared through cacheKey(), and content pixel by pixel through toImage(). The cache
 * belongs to the whole process, so what one test leaves in it would decide the next one.
 */
#include "main_window/style_images.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <memory>

using namespace pelorin;

class tst_StyleImages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this before each test function and each data row, so the frame cached by the
    // Fusion row is gone when the Windows row looks for it.
    void init() { QPixmapCache::clear(); }
    void theKeyIsTheOneQPixmapCachesItsFileUnder();
    void preloadingCachesFusionsFrameOnly_data();
    void preloadingCachesFusionsFrameOnly();
    void thePreloadedFrameIsWhatFusionGetsWithTheSamePixels();
    void aFrameCachedAlreadyIsLeftAsItIs();
};

// Qt's own loading puts the file in the cache; the key must find that very pixmap, or Fusion
// would never see the preloaded one.
void tst_StyleImages::theKeyIsTheOneQPixmapCachesItsFileUnder()
{
    const QPixmap loaded(GroupBoxFrameImage);
    QVERIFY(!loaded.isNull());
    QPixmap found;
    QVERIFY(QPixmapCache::find(pixmapCacheKeyOfFile(GroupBoxFrameImage), &found));
    QCOMPARE(found.cacheKey(), loaded.cacheKey());
}

void tst_StyleImages::preloadingCachesFusionsFrameOnly_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("cached");
    QTest::newRow("Fusion") << QStringLiteral("Fusion") << true;
    QTest::newRow("Windows") << QStringLiteral("Windows") << false;
}

void tst_StyleImages::preloadingCachesFusionsFrameOnly()
{
    QFETCH(QString, style);
    QFETCH(bool, cached);
    const std::unique_ptr<QStyle> chosen(QStyleFactory::create(style));
    QVERIFY(chosen != nullptr);
    preloadGroupBoxFrame(chosen.get());
    QPixmap found;
    QCOMPARE(QPixmapCache::find(pixmapCacheKeyOfFile(GroupBoxFrameImage), &found), cached);
    preloadGroupBoxFrame(nullptr); // no style: nothing to do, and no crash
}

void tst_StyleImages::thePreloadedFrameIsWhatFusionGetsWithTheSamePixels()
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    preloadGroupBoxFrame(fusion.get());
    QPixmap preloaded;
    QVERIFY(QPixmapCache::find(pixmapCacheKeyOfFile(GroupBoxFrameImage), &preloaded));
    // What Fusion does to get it: served from the cache.
    QCOMPARE(QPixmap(GroupBoxFrameImage).cacheKey(), preloaded.cacheKey());

    // The copy in preloaded keeps its pixel data when the cache is emptied. The next load has to
    // read the file itself, and its different cacheKey proves that it did.
    QPixmapCache::clear();
    const QPixmap byQt(GroupBoxFrameImage);
    QVERIFY(!byQt.isNull());
    QVERIFY(byQt.cacheKey() != preloaded.cacheKey());
    QCOMPARE(preloaded.size(), byQt.size());
    QCOMPARE(preloaded.devicePixelRatio(), byQt.devicePixelRatio());
    QCOMPARE(preloaded.hasAlphaChannel(), byQt.hasAlphaChannel());
    QCOMPARE(preloaded.toImage(), byQt.toImage());
}

void tst_StyleImages::aFrameCachedAlreadyIsLeftAsItIs()
{
    // This load fills the cache first. Had the preload replaced the entry, the load at the end
    // would return a pixmap with another cacheKey.
    const QPixmap loaded(GroupBoxFrameImage);
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    preloadGroupBoxFrame(fusion.get());
    QCOMPARE(QPixmap(GroupBoxFrameImage).cacheKey(), loaded.cacheKey());
}

QTEST_MAIN(tst_StyleImages)
#include "tst_style_images.moc"
