#include "core/IntConversion.h"
#include "core/LineEnding.h"
#include "core/ReceiveRendering.h"
#include "ui/DisplaySink.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/ReceiveView.h"

#include <QValidator>

namespace quorvel {

namespace {

// Hex mode: the mark field turns letters into upper case as they come in.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

void showCount(TForm1& f) {
    f.LE_RX_Count->setText(QString::number(f.RxCount));
}

} // namespace

void TForm1::ComPortRxChar(int) {
    const int index = RG_ASCII_Dec_Hex->itemIndex();
    if (index >= int(ReceiveMode::Ascii) && index <= int(ReceiveMode::Hex)) {
        const bool ascii = index == int(ReceiveMode::Ascii);
        // No handler runs inside a burst, so the options cannot change within it.
        const bool keepCR = ascii && FormOpt->CB_Strings_CR->isChecked();
        const bool keepLF = ascii && FormOpt->CB_Strings_LF->isChecked();
        display->setLineEnds(keepCR, keepLF);
        RE_ASCII_Dec_Hex->setTextEncoding(FormOpt->textEncoding());
        // The count shown must match the bytes shown even when a read fails
        // half-way. Its text is exact when the burst ends; it is painted with
        // the display's next frame.
        struct ShowCountOnExit {
            TForm1& f;
            ~ShowCountOnExit() {
                f.RE_ASCII_Dec_Hex->holdPaintsUntilFrame(f.LE_RX_Count);
                showCount(f);
            }
        } showOnExit{*this};
        traffic.readBurst();
        ApplyLineLimit(); // a refusal ends the burst here
    }
    RE_ASCII_Dec_Hex->scrollToEnd();
}

void TForm1::ApplyLineLimit() {
    if (RG_ASCII_Dec_Hex->itemIndex() != int(ReceiveMode::Ascii) || !FormOpt->CB_Clear_RX_Lines->isChecked())
        return;
    const int64_t lines = RE_ASCII_Dec_Hex->displayedLineCount();
    const int32_t limit = StrToInt(FormOpt->E_max_RX_Lines->text());
    if (lines > limit) {
        RE_ASCII_Dec_Hex->clear();
        display->clearArrivals();
        CancelFind();
        RxCount = 0;
    }
}

void TForm1::ButtonLoeschenClick() {
    RE_ASCII_Dec_Hex->clear();
    display->clearArrivals();
    CancelFind();
    RxCount = 0;
    showCount(*this);
}

void TForm1::RG_ASCII_Dec_HexClick() {
    const int index = RG_ASCII_Dec_Hex->itemIndex();
    if (index < int(ReceiveMode::Ascii) || index > int(ReceiveMode::Hex))
        return;
    const auto mode = ReceiveMode(index);
    // Emptied first, so the new font does not lay the old text out again.
    RE_ASCII_Dec_Hex->setMode(mode);
    display->clearArrivals();
    CancelFind();
    RE_ASCII_Dec_Hex->setFontFamily(mode == ReceiveMode::Ascii ? QStringLiteral("DejaVu Sans")
                                                               : QStringLiteral("DejaVu Sans Mono"));
    auto* upper = LE_Selektieren->findChild<UpperCaseValidator*>();
    if (mode == ReceiveMode::Hex) {
        if (!upper)
            upper = new UpperCaseValidator(LE_Selektieren);
        LE_Selektieren->setValidator(upper);
        const QString text = LE_Selektieren->text();
        if (text != text.toUpper())
            LE_Selektieren->setText(text.toUpper());
    } else if (LE_Selektieren->validator() == upper) {
        LE_Selektieren->setValidator(nullptr);
    }
    RxCount = 0;
    showCount(*this);
}

} // namespace quorvel
