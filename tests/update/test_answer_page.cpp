// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

// Reading the update service's answer: the HTML5 parse, the body's outer HTML
// as the check reads it, and the position test on it.

#include "core/errors.h"
#include "update/answer_page.h"

#include <QTest>

using namespace orv;

Q_DECLARE_METATYPE(UpdateVerdict)

namespace {

std::string Outer(std::string_view page) {
    return BodyOuterHtmlOf(page).value_or("(over budget)");
}

} // namespace

class AnswerPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bodyOuterHtml_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("outer");
        QTest::newRow("a line break becomes CR LF")
            << QByteArray("<html><body>\r\nYES") << QByteArray("<body>\r\nYES</body>");
        QTest::newRow("LF and lone CR too")
            << QByteArray("<body>\nA\rB</body>") << QByteArray("<body>\r\nA\r\nB</body>");
        QTest::newRow("no markup at all") << QByteArray("NO") << QByteArray("<body>NO</body>");
        QTest::newRow("a leading byte order mark is dropped")
            << QByteArray("\xEF\xBB\xBF<html><body>\r\nYES") << QByteArray("<body>\r\nYES</body>");
        QTest::newRow("whitespace after the body's end lands in it")
            << QByteArray("<html>\n<body>\nNO</body>\n</html>\n")
            << QByteArray("<body>\r\nNO\r\n\r\n</body>");
        QTest::newRow("start tag with attributes")
            << QByteArray("<BODY Class=x bgcolor='#fff' hidden>\r\nYES")
            << QByteArray("<body class=\"x\" bgcolor=\"#fff\" hidden=\"\">\r\nYES</body>");
        QTest::newRow("a later body tag adds its attributes")
            << QByteArray("<body>\nYES<body id=late>")
            << QByteArray("<body id=\"late\">\r\nYES</body>");
        QTest::newRow("text escaping")
            << QByteArray("<body>a&amp;b &lt;c&gt; \"d\" &nbsp;e")
            << QByteArray("<body>a&amp;b &lt;c&gt; \"d\" &nbsp;e</body>");
        QTest::newRow("attribute escaping")
            << QByteArray("<body title='&quot;a&amp;b&lt;c&gt;&nbsp;'>")
            << QByteArray("<body title=\"&quot;a&amp;b&lt;c&gt;&nbsp;\"></body>");
        QTest::newRow("raw text stays raw")
            << QByteArray("<body><script>a<b&c</script><style>x>y</style><xmp>&</xmp>")
            << QByteArray("<body><script>a<b&c</script><style>x>y</style><xmp>&</xmp></body>");
        QTest::newRow("noscript is ordinary text without scripting")
            << QByteArray("<body><noscript>a&amp;b</noscript>")
            << QByteArray("<body><noscript>a&amp;b</noscript></body>");
        QTest::newRow("void elements have no end tag")
            << QByteArray("<body>a<br>b<img src=x><hr/><wbr>")
            << QByteArray("<body>a<br>b<img src=\"x\"><hr><wbr></body>");
        QTest::newRow("comments") << QByteArray("<body><!-- a\nb -->")
                                  << QByteArray("<body><!-- a\r\nb --></body>");
        QTest::newRow("unknown elements keep their lower-cased names")
            << QByteArray("<body><My-Widget A=1>x</My-Widget>")
            << QByteArray("<body><my-widget a=\"1\">x</my-widget></body>");
        QTest::newRow("svg names keep their case")
            << QByteArray("<body><svg viewbox='0 0 1 1'><foreignobject><linearGradient "
                          "xlink:href='#a'/></foreignobject></svg>")
            << QByteArray("<body><svg viewBox=\"0 0 1 1\"><foreignObject><lineargradient "
                          "xlink:href=\"#a\"></lineargradient></foreignObject></svg></body>");
        QTest::newRow("template content")
            << QByteArray("<body><template><p>a</template>")
            << QByteArray("<body><template><p>a</p></template></body>");
        QTest::newRow("a frameset stands for the body")
            << QByteArray("<html><frameset><frame src=a></frameset>")
            << QByteArray("<frameset><frame src=\"a\"></frameset>");
        QTest::newRow("misnested formatting is repaired")
            << QByteArray("<body><b><i>x</b>y</i>")
            << QByteArray("<body><b><i>x</i></b><i>y</i></body>");
    }
    void bodyOuterHtml() {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, outer);
        QCOMPARE(QByteArray::fromStdString(Outer(page.toStdString())), outer);
    }

    // One byte per character: Windows-1250 where it holds the character,
    // "?" for the rest, a character outside the BMP included.
    void outerHtmlIsEightBitText() {
        QCOMPARE(Outer("<body>\xC3\xA1rv\xC3\xADz \xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x8E\xB5!"),
                 std::string("<body>\xE1rv\xEDz \x80 ? ?!</body>"));
        // Bytes that are not UTF-8, and control characters, read as
        // replacement characters.
        QCOMPARE(Outer("<body>\xFF\x01YES"), std::string("<body>??YES</body>"));
    }

    void verdict_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<UpdateVerdict>("verdict");
        QTest::newRow("YES after CR LF") << QByteArray("<html><body>\r\nYES") << UpdateVerdict::Yes;
        QTest::newRow("YES after LF") << QByteArray("<html><body>\nYES") << UpdateVerdict::Yes;
        QTest::newRow("NO") << QByteArray("<html><body>\r\nNO") << UpdateVerdict::No;
        QTest::newRow("NONE counts as NO") << QByteArray("<body>\r\nNONE") << UpdateVerdict::No;
        QTest::newRow("YESTERDAY counts as YES")
            << QByteArray("<body>\r\nYESTERDAY") << UpdateVerdict::Yes;
        QTest::newRow("yes") << QByteArray("<body>\r\nyes") << UpdateVerdict::Failed;
        QTest::newRow("No") << QByteArray("<body>\r\nNo") << UpdateVerdict::Failed;
        QTest::newRow("word at position 7") << QByteArray("<body>YES") << UpdateVerdict::Failed;
        QTest::newRow("start tag with attributes")
            << QByteArray("<body class=a>\r\nYES") << UpdateVerdict::Failed;
        QTest::newRow("two blanks before the word")
            << QByteArray("<body>  NO") << UpdateVerdict::No;
        QTest::newRow("empty page") << QByteArray("") << UpdateVerdict::Failed;
        QTest::newRow("a character before YES")
            << QByteArray("<body>\n\xC3\xA9YES") << UpdateVerdict::Failed;
        // A browser takes a leading byte order mark as the encoding's sign
        // and drops it; a second one, or one later on, is text.
        QTest::newRow("a byte order mark first")
            << QByteArray("\xEF\xBB\xBF<body>\r\nNO") << UpdateVerdict::No;
        QTest::newRow("two byte order marks")
            << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF<body>\r\nNO") << UpdateVerdict::Failed;
        QTest::newRow("a byte order mark before the word")
            << QByteArray("<body>\r\n\xEF\xBB\xBFNO") << UpdateVerdict::Failed;
    }
    void verdict() {
        QFETCH(QByteArray, page);
        QFETCH(UpdateVerdict, verdict);
        QCOMPARE(JudgeBodyOuterHtml(Outer(page.toStdString())), verdict);
    }

    // The rule applied to outer HTML given directly, positions counted from 1.
    void judgeCountsFromOne_data() {
        QTest::addColumn<QByteArray>("outer");
        QTest::addColumn<UpdateVerdict>("verdict");
        QTest::newRow("YES at 9") << QByteArray("<body>\r\nYES") << UpdateVerdict::Yes;
        QTest::newRow("YES at 8") << QByteArray("<body>\nYES") << UpdateVerdict::Failed;
        QTest::newRow("YES at 10") << QByteArray("<body>\r\n YES") << UpdateVerdict::Failed;
        QTest::newRow("NO at 9") << QByteArray("<body>\r\nNO") << UpdateVerdict::No;
        QTest::newRow("NO at 9, YES after it")
            << QByteArray("<body>\r\nNOYES") << UpdateVerdict::No;
        QTest::newRow("YE at the end") << QByteArray("<body>\r\nYE") << UpdateVerdict::Failed;
        QTest::newRow("N at the end") << QByteArray("<body>\r\nN") << UpdateVerdict::Failed;
        QTest::newRow("empty") << QByteArray() << UpdateVerdict::Failed;
    }
    void judgeCountsFromOne() {
        QFETCH(QByteArray, outer);
        QFETCH(UpdateVerdict, verdict);
        QCOMPARE(JudgeBodyOuterHtml(outer.toStdString()), verdict);
    }

    // A megabyte of unclosed elements costs the parser time that grows with
    // the square of the depth, and cloned formatting elements cost memory far
    // beyond the page's size: both are given up within the budget.
    void costlyPagesAreGivenUp() {
        QByteArray deep;
        for (int i = 0; i < (1 << 20) / 5; ++i)
            deep += "<div>";
        QCOMPARE(BodyOuterHtmlOf(deep.toStdString()), std::nullopt);

        // Each paragraph clones the bold element that the first one left open.
        QByteArray clones = "<body><p><b title='" + QByteArray(64 * 1024, 'x') + "'></p>";
        for (int i = 0; i < 2000; ++i)
            clones += "<p>x</p>";
        QCOMPARE(BodyOuterHtmlOf(clones.toStdString(), ParseBudget{std::size_t{16} << 20}),
                 std::nullopt);
        // Depth alone is no fault: a few thousand levels are read in full.
        QByteArray nested = "<body>\r\nNO";
        for (int i = 0; i < 3000; ++i)
            nested += "<span>";
        QCOMPARE(JudgeBodyOuterHtml(Outer(nested.toStdString())), UpdateVerdict::No);
    }

    // The budget covers writing the body out: a page cheap to parse whose
    // written-out body is too large is given up, as is a read cancelled
    // from outside.
    void writingOutIsWithinTheBudget() {
        const std::string amps = "<body>\r\nNO" + std::string(1 << 20, '&'); // "&amp;" each
        ParseBudget small;
        small.maxOutputBytes = std::size_t{4} << 20;
        QCOMPARE(BodyOuterHtmlOf(amps, small), std::nullopt);
        ParseBudget enough;
        enough.maxOutputBytes = std::size_t{6} << 20;
        QCOMPARE(JudgeBodyOuterHtml(BodyOuterHtmlOf(amps, enough).value_or("")), UpdateVerdict::No);

        const std::atomic<bool> cancelled = true;
        ParseBudget cancelling;
        cancelling.cancel = &cancelled;
        QCOMPARE(BodyOuterHtmlOf("<body>\r\nNO", cancelling), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(AnswerPageTest)
#include "test_answer_page.moc"
