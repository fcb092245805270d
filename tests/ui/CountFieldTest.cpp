// The counters draw their digits themselves: every number gives the very
// pixels the line edit's own paint gives, and any other state is the line
// edit's own paint.

#include "UiTestSupport.h"

#include "ui/Main21.h"

#include <QImage>
#include <QTest>

namespace quorvel::test {
namespace {

class CountFields : public FormsFixture {
protected:
    void SetUp() override {
        createForms();
        showMain();
    }

    struct Paints {
        QImage own;       // with the field's own digits where it draws them
        bool drewDigits;  // whether it did
        QImage lineEdits; // with the line edit's paint
    };
    static Paints bothPaints(kit::CountField* field) {
        field->setDrawsDigits(true);
        Paints p;
        p.own = field->grab().toImage();
        p.drewDigits = field->lastPaintDrewDigits();
        field->setDrawsDigits(false);
        p.lineEdits = field->grab().toImage();
        EXPECT_FALSE(field->lastPaintDrewDigits());
        field->setDrawsDigits(true);
        return p;
    }
};

// Texts in which every pair of neighbouring digits occurs (kerning is by
// pair), numbers that need the narrower font, and negative ones.
QStringList numbersToShow() {
    QStringList texts;
    // "a0a1a2a", "a3a4a5a", ...: each digit a beside every digit on both sides.
    for (int a = 0; a < 10; ++a) {
        const QChar d(u'0' + a);
        for (int from = 0; from < 10; from += 3) {
            QString t = d;
            for (int b = from; b < std::min(10, from + 3); ++b)
                t += QChar(u'0' + b) + QString(d);
            texts << t;
        }
    }
    texts << QStringLiteral("0") << QStringLiteral("1") << QStringLiteral("2147483647")
          << QStringLiteral("4294967298") << QStringLiteral("-1") << QStringLiteral("-2147483648")
          << QStringLiteral("99999999999");
    return texts;
}

TEST_F(CountFields, EveryNumberGivesTheLineEditsPixels) {
    const QStringList texts = numbersToShow();
    // Every neighbouring pair of digits is among them.
    for (int a = 0; a < 10; ++a)
        for (int b = 0; b < 10; ++b)
            ASSERT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) {
                return t.contains(QString(QChar(u'0' + a)) + QChar(u'0' + b));
            })) << a << b;
    for (kit::CountField* field : {Form1->LE_RX_Count, Form1->LE_TX_Count}) {
        for (bool enabled : {true, false}) {
            field->setEnabled(enabled);
            for (const QString& text : texts) {
                SCOPED_TRACE(field->objectName().toStdString() + " " + text.toStdString() +
                             (enabled ? "" : " disabled"));
                field->setText(text);
                const Paints p = bothPaints(field);
                EXPECT_TRUE(p.drewDigits) << "a number is drawn by the field itself";
                EXPECT_TRUE(p.own == p.lineEdits);
            }
        }
        field->setEnabled(true);
    }
}

// Selected, or showing something that is not a number, the field paints as
// any line edit: the selection shows, the text is laid out by the line edit.
TEST_F(CountFields, AnyOtherStateIsTheLineEditsOwnPaint) {
    kit::CountField* field = Form1->LE_RX_Count;
    struct Case {
        const char* text;
        bool select;
    } cases[] = {{"12345", true}, {"12 345", false}, {"1.5", false}, {"1-2", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        field->setText(QString::fromLatin1(c.text));
        if (c.select)
            field->selectAll();
        else
            field->deselect();
        const Paints p = bothPaints(field);
        EXPECT_FALSE(p.drewDigits);
        EXPECT_TRUE(p.own == p.lineEdits);
    }
}

} // namespace
} // namespace quorvel::test
