/*
 * Checks how AboutMeDlg is built: the two embedded icons, its window settings, how its layouts
 * nest, the text and link of its labels, the format of each notice paragraph, and that a click on
 * the link goes through QDesktopServices. Each test builds its own dialog, so the tests do not
 * depend on one another. initTestCase must run first, because it registers the resources that the
 * ":/" icon paths and the dialog's pixmap and window icon are read from. The link test installs
 * UrlCatcher as the https handler, so a click is recorded and the system handler is never called.
 */
#include "frame/aboutmedlg.h"
#include "resources/partkitresources.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QVBoxLayout>

class TestAboutMeDlg : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void icons_data();
    void icons();
    void dialogSettings();
    void layoutTree();
    void productLineAndLink();
    void notice();
    void linkOpensAddress();
};

namespace {
// Stands in for the system's handler of web addresses.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every address passed to open, in the order it arrived; the link test expects exactly one.
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by name with a QUrl, so it must stay a slot with this name and
    // signature.
    void open(const QUrl &url) { urls << url; }
};
} // namespace

void TestAboutMeDlg::initTestCase() {
    // Without this registration the ":/" paths below do not exist, and the dialog would find no
    // icon or pixmap.
    initPartkitResources();
}

void TestAboutMeDlg::icons_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("dialogs") << ":/favicon.ico";
    QTest::newRow("tool windows") << ":/pic/favicon.ico";
}

void TestAboutMeDlg::icons() {
    QFETCH(QString, path);
    QVERIFY(QFile::exists(path));
    // QImageReader is used instead of QIcon because it reports the format it detected and gives an
    // error string when decoding fails.
    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("ico"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    // Fails on an icon narrower than 16 pixels or one with no alpha channel.
    QVERIFY(image.width() >= 16);
    QVERIFY(image.hasAlphaChannel());
    QVERIFY(!QIcon(path).isNull());
}

void TestAboutMeDlg::dialogSettings() {
    AboutMeDlg dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("AboutMeDlg"));
    // The exact size and font tie the test to the form's own values; changing the form means
    // changing these numbers.
    QCOMPARE(dialog.size(), QSize(594, 448));
    QCOMPARE(dialog.font().family(), QStringLiteral("微软雅黑"));
    QCOMPARE(dialog.font().pointSize(), 10);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("关于 鹿岭文件分割"));
    QVERIFY(!dialog.windowIcon().isNull());
    QCOMPARE(dialog.windowType(), Qt::Dialog);
    // Qt adds the title and system menu hints itself.
    const Qt::WindowFlags hints =
        dialog.windowFlags() &
        ~(Qt::WindowType_Mask | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    // Once the window type bits and the two hints Qt adds are masked off, only the close-button
    // hint may remain; any other hint on the form, such as a minimize button, fails this check.
    QCOMPARE(hints, Qt::WindowFlags(Qt::WindowCloseButtonHint));
}

void TestAboutMeDlg::layoutTree() {
    AboutMeDlg dialog;
    auto *grid = dialog.findChild<QGridLayout *>(QStringLiteral("gridLayout"));
    QVERIFY(grid);
    // The grid found by name must also be the dialog's top-level layout, not just some nested
    // layout.
    QCOMPARE(dialog.layout(), grid);
    QCOMPARE(grid->contentsMargins(), QMargins(6, 6, 6, 6));
    auto *v2 = dialog.findChild<QVBoxLayout *>(QStringLiteral("verticalLayout_2"));
    // Grid cell (0,0) holds verticalLayout_2, which stacks horizontalLayout, horizontalLayout_2
    // and the text edit, in that order.
    QCOMPARE(grid->itemAtPosition(0, 0)->layout(), v2);
    QCOMPARE(v2->count(), 3);
    auto *h1 = dialog.findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout"));
    auto *h2 = dialog.findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout_2"));
    auto *te = dialog.findChild<QTextEdit *>(QStringLiteral("teCopyright"));
    QCOMPARE(v2->itemAt(0)->layout(), h1);
    QCOMPARE(v2->itemAt(1)->layout(), h2);
    QCOMPARE(v2->itemAt(2)->widget(), te);

    auto *lb1 = dialog.findChild<QLabel *>(QStringLiteral("lb1"));
    auto *v1 = dialog.findChild<QVBoxLayout *>(QStringLiteral("verticalLayout"));
    // horizontalLayout puts the icon label lb1 next to verticalLayout, which holds only lb2.
    // horizontalLayout_2 holds only lb5 and is fixed to the size of its contents.
    QCOMPARE(h1->count(), 2);
    QCOMPARE(h1->itemAt(0)->widget(), lb1);
    QCOMPARE(h1->itemAt(1)->layout(), v1);
    QCOMPARE(v1->count(), 1);
    QCOMPARE(v1->itemAt(0)->widget(), dialog.findChild<QLabel *>(QStringLiteral("lb2")));
    QCOMPARE(h2->sizeConstraint(), QLayout::SetFixedSize);
    QCOMPARE(h2->count(), 1);
    QCOMPARE(h2->itemAt(0)->widget(), dialog.findChild<QLabel *>(QStringLiteral("lb5")));

    QCOMPARE(lb1->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(lb1->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    // lb1 shows only a pixmap; setting text on a QLabel would replace it.
    QVERIFY(lb1->text().isEmpty());
    QVERIFY(!lb1->pixmap().isNull());

    // Enabled but read-only, so the notice can be selected but not edited.
    QVERIFY(te->isEnabled());
    QVERIFY(te->isReadOnly());
    QCOMPARE(te->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(te->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

void TestAboutMeDlg::productLineAndLink() {
    AboutMeDlg dialog;
    auto *lb2 = dialog.findChild<QLabel *>(QStringLiteral("lb2"));
    // Rendering the label's rich text through QTextDocument compares what the user sees, so markup
    // changes that keep the visible text still pass.
    QTextDocument line;
    line.setHtml(lb2->text());
    QCOMPARE(line.toPlainText(), QStringLiteral("鹿岭办公工具 v1.0（文件分割、文件合并）"));
    QVERIFY(lb2->textInteractionFlags() & Qt::TextSelectableByMouse);

    auto *lb5 = dialog.findChild<QLabel *>(QStringLiteral("lb5"));
    QVERIFY(lb5->openExternalLinks());
    QCOMPARE(lb5->maximumHeight(), 32);
    QCOMPARE(lb5->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(lb5->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QTextDocument link;
    link.setHtml(lb5->text());
    // The pattern captures the first double-quoted href value in the raw label text; if there is
    // no href, the next check fails before address is used.
    const QRegularExpressionMatch href =
        QRegularExpression(QStringLiteral("href=\"([^\"]+)\"")).match(lb5->text());
    QVERIFY(href.hasMatch());
    const QString address = href.captured(1);
    QVERIFY(address.contains(QStringLiteral("example.org")));
    // The visible text of the link is its own address.
    QCOMPARE(link.toPlainText(), QStringLiteral("主页： ") + address);
}

void TestAboutMeDlg::notice() {
    AboutMeDlg dialog;
    auto *te = dialog.findChild<QTextEdit *>(QStringLiteral("teCopyright"));
    // One expected paragraph: a pattern for the whole line, its point size, and whether it is
    // bold. Bold paragraphs are also checked for red text.
    struct Para {
        QRegularExpression text;
        int size;
        bool bold;
    };
    // Eleven paragraphs in document order, empty ones included. The anchored patterns leave the
    // contact numbers and names open but fix the shape of each line.
    const QList<Para> expected = {
        {QRegularExpression(QStringLiteral("^操作前请做好数据备份。$")), 12, true},
        {QRegularExpression(QStringLiteral("^数据无价，请谨慎操作。$")), 12, true},
        {QRegularExpression(QStringLiteral("^$")), 9, false},
        {QRegularExpression(QStringLiteral("^邮箱：\\S+@example\\.org$")), 9, false},
        {QRegularExpression(QStringLiteral("^QQ群：\\d+$")), 9, false},
        {QRegularExpression(QStringLiteral("^QQ号：\\d+$")), 9, false},
        {QRegularExpression(QStringLiteral("^$")), 9, false},
        {QRegularExpression(QStringLiteral("^版本历史$")), 9, false},
        {QRegularExpression(QStringLiteral("^v1\\.0（2021-06-01）$")), 9, false},
        {QRegularExpression(QStringLiteral("^    1）发布1\\.0。$")), 9, false},
        {QRegularExpression(QStringLiteral("^$")), 9, false},
    };
    QTextDocument *doc = te->document();
    // The block count is checked first so the loop below cannot step past the last block.
    QCOMPARE(doc->blockCount(), int(expected.size()));
    QTextBlock block = doc->begin();
    for (int i = 0; i < expected.size(); ++i, block = block.next()) {
        const QString text = block.text();
        // The failure message holds the index and the text, so a mismatch points to its paragraph.
        QVERIFY2(expected[i].text.match(text).hasMatch(), qPrintable(QString::number(i) + text));
        QCOMPARE(block.blockFormat().topMargin(), 0.0);
        QCOMPARE(block.blockFormat().bottomMargin(), 0.0);
        // Every block has zero margins and no indent, so the notice's spacing comes only from its
        // empty paragraphs.
        QCOMPARE(block.blockFormat().indent(), 0);
        // Empty paragraphs carry their font on the block's char format.
        const QTextCharFormat format =
            text.isEmpty() ? block.charFormat() : block.begin().fragment().charFormat();
        QCOMPARE(format.fontFamilies().toStringList().value(0), QStringLiteral("SimSun"));
        QCOMPARE(format.fontPointSize(), double(expected[i].size));
        // Bold must be stored as weight 600; a paragraph at weight 700 would count as not bold and
        // fail a bold row.
        QCOMPARE(format.fontWeight() == 600, expected[i].bold);
        if (expected[i].bold)
            QCOMPARE(format.foreground().color(), QColor(0xff, 0, 0));
    }
}

void TestAboutMeDlg::linkOpensAddress() {
    UrlCatcher catcher;
    // Sends https links to catcher.open instead of the system handler. The handler is removed
    // right after the click, before catcher goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    AboutMeDlg dialog;
    dialog.show();
    // The label must be shown and exposed, otherwise the synthetic click has no laid-out link to
    // hit.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *lb5 = dialog.findChild<QLabel *>(QStringLiteral("lb5"));
    const QFontMetrics fm(lb5->font());
    // Somewhere inside the link, which follows the fixed text.
    const QPoint inLink(lb5->contentsRect().left() +
                            fm.horizontalAdvance(QStringLiteral("主页： ")) +
                            fm.horizontalAdvance(QStringLiteral("https://")),
                        lb5->height() / 2);
    // The click lands just past the prefix and the scheme, which puts it inside the anchor text.
    QTest::mouseClick(lb5, Qt::LeftButton, {}, inLink);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // Exactly one call shows that the label opened the link itself through QDesktopServices, which
    // openExternalLinks allows.
    QCOMPARE(catcher.urls.size(), 1);
    QCOMPARE(catcher.urls.first().host(), QStringLiteral("www.example.org"));
    // The dialog is still open after the link is followed.
    QVERIFY(dialog.isVisible());
}

QTEST_MAIN(TestAboutMeDlg)
#include "tst_aboutmedlg.moc"
