#include "ui/ComSetup.h"

#include "ui/kit/Controls.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace quorvel {

namespace {

// Fills a list with texts, each carrying its value, and selects the entry
// whose text equals selected without regard to case (none when absent).
void fill(QComboBox* box, const QStringList& texts, const QList<int>& values, const QString& selected) {
    for (int i = 0; i < texts.size(); ++i)
        box->addItem(texts[i], values.isEmpty() ? QVariant(texts[i]) : QVariant(values[i]));
    int found = -1;
    for (int i = 0; i < box->count() && found < 0; ++i) {
        if (box->itemText(i).compare(selected, Qt::CaseInsensitive) == 0)
            found = i;
    }
    box->setCurrentIndex(found);
}

template <typename Enum> QList<int> valuesOf(int count) {
    QList<int> values;
    for (int i = 0; i < count; ++i)
        values.append(static_cast<int>(Enum(i)));
    return values;
}

} // namespace

TComSetupFrm::TComSetupFrm(const PortSettings& current, const QStringList& ports, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ComSetupFrm"));
    setWindowTitle(QStringLiteral("Setup"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(231, 216);
    setFont(kit::uiFont(11));

    GroupBox1 = new QGroupBox(QStringLiteral(" Settings "), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, 217, 169);

    const char* labelNames[] = {"Label1", "Label2", "Label3", "Label4", "Label5", "Label6"};
    const char* comboNames[] = {"Combo1", "Combo2", "Combo3", "Combo4", "Combo5", "Combo6"};
    const QString captions[] = {QStringLiteral("Port"),      QStringLiteral("Baud rate"),
                                QStringLiteral("Data bits"), QStringLiteral("Stop bits"),
                                QStringLiteral("Parity"),    QStringLiteral("Flow control")};
    QLabel* labels[6];
    QComboBox* combos[6];
    for (int row = 0; row < 6; ++row) {
        labels[row] = new QLabel(captions[row], GroupBox1);
        labels[row]->setObjectName(QLatin1String(labelNames[row]));
        labels[row]->adjustSize();
        labels[row]->move(8, 24 + 24 * row);
        combos[row] = new QComboBox(GroupBox1);
        combos[row]->setObjectName(QLatin1String(comboNames[row]));
        combos[row]->setEditable(false);
        combos[row]->setGeometry(80, 16 + 24 * row, 129, 21);
        combos[row]->setAccessibleName(captions[row]);
        labels[row]->setBuddy(combos[row]);
    }
    Label1 = labels[0], Label2 = labels[1], Label3 = labels[2];
    Label4 = labels[3], Label5 = labels[4], Label6 = labels[5];
    Combo1 = combos[0], Combo2 = combos[1], Combo3 = combos[2];
    Combo4 = combos[3], Combo5 = combos[4], Combo6 = combos[5];

    fill(Combo1, ports, {}, current.Port);
    fill(Combo2, baudRateTexts(), valuesOf<TBaudRate>(baudRateTexts().size()), toText(current.BaudRate));
    fill(Combo3, dataBitsTexts(), valuesOf<TDataBits>(dataBitsTexts().size()), toText(current.DataBits));
    fill(Combo4, stopBitsTexts(), valuesOf<TStopBits>(stopBitsTexts().size()), toText(current.StopBits));
    fill(Combo5, parityTexts(), valuesOf<TParityBits>(parityTexts().size()), toText(current.Parity));
    fill(Combo6, flowControlTexts(), valuesOf<TFlowControl>(flowControlTexts().size()),
         toText(current.FlowControl.FlowControl()));

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(70, 184, 75, 25);
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(150, 184, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    for (int row = 0; row + 1 < 6; ++row)
        setTabOrder(combos[row], combos[row + 1]);
    setTabOrder(Combo6, Button1);
    setTabOrder(Button1, Button2);
    Combo1->setFocus();
}

PortSettings TComSetupFrm::chosen(const PortSettings& current) const {
    PortSettings s = current;
    s.Port = Combo1->currentIndex() < 0 ? QString() : Combo1->currentData().toString();
    auto value = [](const QComboBox* box, int fallback) {
        return box->currentIndex() < 0 ? fallback : box->currentData().toInt();
    };
    s.BaudRate = static_cast<TBaudRate>(value(Combo2, s.BaudRate));
    s.DataBits = static_cast<TDataBits>(value(Combo3, s.DataBits));
    s.StopBits = static_cast<TStopBits>(value(Combo4, s.StopBits));
    s.Parity = static_cast<TParityBits>(value(Combo5, s.Parity));
    s.FlowControl.SetFlowControl(static_cast<TFlowControl>(value(Combo6, fcCustom)));
    return s;
}

void ShowSetupDialog(TComPort& port) {
    ShowSetupDialog(port, serialPortNames());
}

void ShowSetupDialog(TComPort& port, const QStringList& ports) {
    TComSetupFrm dialog(port.Settings(), ports, QApplication::activeWindow());
    // Centred on the screen rather than over its owner.
    if (const QScreen* screen = dialog.screen())
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
    if (dialog.exec() == QDialog::Accepted)
        port.SetSettings(dialog.chosen(port.Settings()));
}

} // namespace quorvel
