/*
 * Checks where a TallyScribeView puts its lines, when it shows its scroll bar and what it prints,
 * mostly by comparing pictures pixel by pixel. A fake line source supplies lines and a record
 * count, and remembers how many lines the view asked for. Paint renders through OnDraw into an
 * image, OnScreen grabs the shown window, and Expected draws the same lines on its own at given
 * offsets. The fixed offsets in the tests rest on a line height of 16, which initTestCase
 * establishes before the other slots run.
 */
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "app/qt/TallyScribeView.h"
#include "tests/app/qt/TestSuites.h"
#include "tests/support/CFakeLineSource.h"

// addColumn and QFETCH carry their values in a QVariant, which needs these types declared.
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

constexpr int kWidth = 400;

// The view's picture for a client area of nHeight pixels, painted with font as the font in
// force, on white.
QImage Paint(TallyScribeView& view, const QFont& font, int nHeight) {
  // An image of height 0 is null and cannot be painted on, so it gets one white row instead;
  // OnDraw is still told 0.
  QImage image(kWidth, std::max(nHeight, 1), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  view.OnDraw(painter, nHeight);
  return image;
}

// What the picture must be: the given lines in the fixed font, each with its top at the
// given offset.
QImage Expected(const std::vector<std::string>& lines, const std::vector<int>& tops, int nHeight) {
  QImage image(kWidth, std::max(nHeight, 1), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // drawText takes the baseline, not the top of the line: with an ascent of 12, a row whose top is
  // 4 is drawn at 16.
  const int nAscent = painter.fontMetrics().ascent();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    painter.drawText(0, tops[i] + nAscent, QString::fromLatin1(lines[i].c_str()));
  }
  return image;
}

// What the view's window shows now: the backing store, with whatever earlier paints left in
// it, not a fresh rendering.
// Left of where the scroll bar stands.
constexpr int kTextWidth = 380;

// Brought to the format and width of the expected picture, since images of another format or size
// compare unequal. The cut leaves out the right-hand 20 of 400 columns, so the scroll bar cannot
// affect the result.
QImage OnScreen(QWidget& view) {
  return view.screen()
      ->grabWindow(view.winId())
      .toImage()
      .convertToFormat(QImage::Format_RGB32)
      .copy(0, 0, kTextWidth, view.height());
}

// The lowest pixel row with ink, or -1.
int LowestInkRow(const QImage& image) {
  // Scans upwards, so the first dark pixel met settles the answer.
  for (int y = image.height() - 1; y >= 0; --y) {
    for (int x = 0; x < image.width(); ++x) {
      // Pale pixels at the edges of smoothed glyphs do not count as ink.
      if (qGray(image.pixel(x, y)) < 128)
        return y;
    }
  }
  return -1;
}

}  // namespace

class ViewTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    m_font = FontWithLineHeight(16);
    // FontWithLineHeight falls back to the default font when no size fits, and then the offsets in
    // the tables below would not hold.
    QCOMPARE(LineHeight(m_font), 16);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QVERIFY2(QFontInfo(fixed).family().contains("DejaVu"), "fonts are not pinned to DejaVu");
    // Lines must fit their row for the ink checks below.
    QVERIFY(QFontMetrics(fixed).height() <= 16);
  }

  void rowsAndOffsets_data() {
    QTest::addColumn<int>("nHeight");
    QTest::addColumn<int>("nLines");
    QTest::addColumn<int>("nCount");
    QTest::addColumn<int>("nAsked");
    QTest::addColumn<std::vector<int>>("tops");
    // 100 / 16 rounds up to 7 rows, which take 112 pixels. The excess is cut at the top, so the
    // tops run from 100 - 112 = -12 to 84 and the last row ends at 100.
    QTest::newRow("100 high: 7 rows, the top one cut by 12")
        << 100 << 7 << 7 << 7 << std::vector<int>{-12, 4, 20, 36, 52, 68, 84};
    QTest::newRow("96 high: 6 whole rows from the top")
        << 96 << 6 << 6 << 6 << std::vector<int>{0, 16, 32, 48, 64, 80};
    QTest::newRow("more records than the store holds")
        << 100 << 7 << 5000 << 7 << std::vector<int>{-12, 4, 20, 36, 52, 68, 84};
    QTest::newRow("fewer records than rows: from the top")
        << 100 << 3 << 3 << 7 << std::vector<int>{0, 16, 32};
    // The record count decides the start, not the number of lines handed over: 40 records fill the
    // 7 rows, so drawing begins at -12 even though the 3 lines end at 36.
    QTest::newRow("enough records, fewer lines: cut start, end above the bottom")
        << 100 << 3 << 40 << 7 << std::vector<int>{-12, 4, 20};
    // 5 records leave one of the 6 rows free, so drawing starts at 0 and the lowest 16 pixels stay
    // blank.
    QTest::newRow("one record short of the rows")
        << 96 << 5 << 5 << 6 << std::vector<int>{0, 16, 32, 48, 64};
  }

  void rowsAndOffsets() {
    QFETCH(int, nHeight);
    QFETCH(int, nLines);
    QFETCH(int, nCount);
    QFETCH(int, nAsked);
    QFETCH(std::vector<int>, tops);

    CFakeLineSource source;
    source.Set(TestLines(100, nLines), static_cast<unsigned>(nCount));
    TallyScribeView view(source);
    const QImage image = Paint(view, m_font, nHeight);

    QCOMPARE(source.LastAsked(), static_cast<unsigned>(nAsked));
    // Expected gets the lines the source handed out, so this checks their order and place; the
    // number asked for is checked above.
    QCOMPARE(image, Expected(source.LastGiven(), tops, nHeight));
    // The newest line's ink lies within its own row.
    const int nLowest = LowestInkRow(image);
    QVERIFY2(nLowest >= tops.back() && nLowest < tops.back() + 16,
             qPrintable(QString("lowest ink at %1").arg(nLowest)));
    // Ink must reach the bottom row only when the lines fill all rows asked for; 3 lines out of 7
    // end at 36 or 48.
    if (nLines == static_cast<int>(nAsked))
      QVERIFY(nLowest >= nHeight - 16);
  }

  // A font in force shorter than the fixed font must not clip the rows drawn in the fixed
  // font: the newest row ends whole at the bottom edge.
  void rowsAreNeverCloserThanTheFixedFontNeeds() {
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const int hFixed = LineHeight(fixed);
    const QFont shorter = FontWithLineHeight(hFixed - 4);
    QCOMPARE(LineHeight(shorter), hFixed - 4);
    constexpr int nHeight = 100;
    // Division rounded up: a fixed line of 14 gives 113 / 14 = 8 rows, the first with its top at
    // 100 - 112 = -12. Spacing by the shorter font, 10, would ask for 10 rows.
    const int nRows = (nHeight + hFixed - 1) / hFixed;
    CFakeLineSource source;
    source.Set(TestLines(0, 40), 40);
    TallyScribeView view(source);
    const QImage image = Paint(view, shorter, nHeight);
    QCOMPARE(source.LastAsked(), static_cast<unsigned>(nRows));
    std::vector<int> tops;
    for (int i = 0; i < nRows; ++i)
      tops.push_back(nHeight - (nRows - i) * hFixed);
    QCOMPARE(image, Expected(source.LastGiven(), tops, nHeight));

    // On screen the font in force is the view's own: the fixed font.
    view.resize(kWidth, nHeight);
    (void)view.grab();
    QCOMPARE(source.LastAsked(), static_cast<unsigned>(nRows));
  }

  void noHeightDrawsNothingButCountsAsFull() {
    CFakeLineSource source;
    source.Set(TestLines(0, 3), 0);
    TallyScribeView view(source);
    const QImage image = Paint(view, m_font, 0);
    QCOMPARE(source.LastAsked(), 0u);
    QCOMPARE(LowestInkRow(image), -1);
    // 0 records are not fewer than 0 rows, so the bar appears. isVisibleTo is asked because the
    // view itself is never shown, which would make isVisible false.
    QVERIFY(view.ScrollBar().isVisibleTo(&view));
  }

  void scrollBarShownOnceAndFrozen() {
    CFakeLineSource source;
    TallyScribeView view(source);
    view.setFont(m_font);
    view.resize(kWidth, 100);  // 7 rows
    const QScrollBar& bar = view.ScrollBar();

    source.Set(TestLines(0, 6), 6);
    (void)view.grab();
    QVERIFY2(!bar.isVisibleTo(&view), "fewer records than rows");

    // 7 records fill the 7 rows and would bring up the bar, were it not for the failing source.
    source.Set(TestLines(0, 7), 7);
    source.SetFailing(true);
    (void)view.grab();
    QVERIFY2(!bar.isVisibleTo(&view), "a paint without lines leaves the bar alone");

    source.SetFailing(false);
    source.Set(TestLines(0, 7), 50);
    QVERIFY2(!bar.isVisibleTo(&view), "shown by a paint, not before");
    (void)view.grab();
    QVERIFY(bar.isVisibleTo(&view));
    QVERIFY(!bar.isEnabled());
    // The range comes from the count at the paint that first showed the bar, with the value at its
    // end.
    QCOMPARE(bar.minimum(), 0);
    QCOMPARE(bar.maximum(), 50);
    QCOMPARE(bar.value(), 50);

    // Each step would change a bar that followed the data: 80 records exceed the maximum, 2 no
    // longer fill 7 rows, and a height of 400 makes 25 rows.
    const struct {
      const char* pszCase;
      unsigned nCount;
      int nHeight;
    } later[] = {{"more records", 80, 100}, {"a new day", 2, 100}, {"taller view", 2, 400}};
    for (const auto& step : later) {
      source.Set(TestLines(0, 2), step.nCount);
      view.resize(kWidth, step.nHeight);
      (void)view.grab();
      QVERIFY2(bar.isVisibleTo(&view), step.pszCase);
      QVERIFY2(!bar.isEnabled(), step.pszCase);
      QVERIFY2(bar.maximum() == 50 && bar.value() == 50, step.pszCase);
    }
  }

  // Stored lines repaint only the part of the view that holds text, with lines laid out at
  // earlier paints: the window must still show exactly the lines of the newest paint.
  void storedLinesOnScreen_data() {
    QTest::addColumn<std::vector<std::string>>("before");
    QTest::addColumn<int>("nCountBefore");
    QTest::addColumn<std::vector<std::string>>("after");
    QTest::addColumn<int>("nCountAfter");
    const std::string strWide(44, 'W');
    std::vector<std::string> fullWithWide = TestLines(2, 6);
    fullWithWide.push_back(strWide);
    // A view 100 high has 7 rows; with 7 records or more the top one is cut.
    QTest::newRow("first lines into an empty view")
        << std::vector<std::string>{} << 0 << TestLines(0, 3) << 3;
    QTest::newRow("lines move up a row") << TestLines(0, 4) << 4 << TestLines(1, 4) << 5;
    QTest::newRow("a line wider than any before")
        << TestLines(0, 2) << 2 << std::vector<std::string>{TestLine(1), strWide} << 3;
    // The count passes 7 here, so the first line moves from 0 to -12 while the wide line's ink has
    // to vanish.
    QTest::newRow("narrower lines after a wide one")
        << std::vector<std::string>{strWide, TestLine(0)} << 2 << TestLines(5, 2) << 7;
    QTest::newRow("the same bytes on two rows")
        << TestLines(0, 2) << 2 << std::vector<std::string>{TestLine(1), TestLine(1), TestLine(2)}
        << 3;
    QTest::newRow("full view, three new lines") << TestLines(0, 7) << 50 << TestLines(3, 7) << 53;
    QTest::newRow("full view, a new line wider than any before")
        << TestLines(0, 7) << 50 << fullWithWide << 51;
    QTest::newRow("full view, lines of another file")
        << TestLines(0, 7) << 50 << TestLines(40, 7) << 9;
    // Two new records move the lines up two rows, yet the new first line also stands one row down
    // in the old picture. Taking that first match for the distance would be wrong.
    QTest::newRow("full view, a repeated line moves up")
        << std::vector<std::string>{TestLine(0), TestLine(1), TestLine(1), TestLine(1),
                                    TestLine(2), TestLine(3), TestLine(4)}
        << 50 << std::vector<std::string>{TestLine(1), TestLine(1), TestLine(2), TestLine(3),
                                          TestLine(4), TestLine(5), TestLine(5)}
        << 52;
    // The 3 lines end at 36; the old lines below must be cleared.
    QTest::newRow("full view, fewer lines than rows")
        << TestLines(0, 7) << 50 << TestLines(6, 3) << 51;
  }

  void storedLinesOnScreen() {
    QFETCH(std::vector<std::string>, before);
    QFETCH(int, nCountBefore);
    QFETCH(std::vector<std::string>, after);
    QFETCH(int, nCountAfter);
    constexpr int nHeight = 100;
    CFakeLineSource source;
    source.Set(before, static_cast<unsigned>(nCountBefore));
    TallyScribeView view(source);
    view.setFont(m_font);
    view.resize(kWidth, nHeight);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const auto picture = [](const std::vector<std::string>& lines, int nCount) {
      // 7 is the number of rows in a view 100 high, so from 7 records on the top row is cut as in
      // rowsAndOffsets.
      const int nTop = nCount >= 7 ? -12 : 0;
      std::vector<int> tops;
      for (std::size_t i = 0; i < lines.size(); ++i)
        tops.push_back(nTop + static_cast<int>(i) * 16);
      return Expected(lines, tops, nHeight).copy(0, 0, kTextWidth, nHeight);
    };
    // The earlier lines must be on the screen before the source changes, or no old picture would
    // be left for the next paint to update.
    QTRY_COMPARE(OnScreen(view), picture(before, nCountBefore));

    // Set before LinesStored, so that the repaint it leads to finds the new lines.
    source.Set(after, static_cast<unsigned>(nCountAfter));
    view.LinesStored();
    QTRY_COMPARE(OnScreen(view), picture(after, nCountAfter));
  }

  void printsOnePageWithTheSameDrawing() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    CFakeLineSource source;
    source.Set(TestLines(0, 20), 20);
    TallyScribeView view(source);
    view.resize(kWidth, 300);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("view.pdf"));
    QVERIFY(view.PrintPage(printer));

    const QFileInfo pdf(dir.filePath("view.pdf"));
    QVERIFY(pdf.exists());
    QVERIFY(pdf.size() > 0);
    // Rows come from the height on screen, spacing from the printer's font.
    const QFontMetrics printerMetrics(QFont(), &printer);
    // Negative leading counts as none, as in LineHeight.
    const int h = printerMetrics.height() + std::max(printerMetrics.leading(), 0);
    // Divided as a double so that a part row counts: with h = 140, 300 / 140 rounds up to 3.
    QCOMPARE(source.LastAsked(), static_cast<unsigned>(std::ceil(300.0 / h)));
  }

 private:
  // Set once by initTestCase and shared by the later slots.
  QFont m_font;
};

std::unique_ptr<QObject> CreateViewTest() {
  return std::make_unique<ViewTest>();
}

#include "ViewTest.moc"
