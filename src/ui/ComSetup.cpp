/*
 * Builds the port setup dialog from a PortSettings and turns its six lists back into one. The
 * constructor fills the lists and remembers the opening rate text in shownRate_; accept asks
 * rateProblem before closing, and chosen lays the lists over the PortSettings it is given. Both
 * rateProblem and chosen compare with shownRate_, so a rate left alone is neither checked nor
 * changed. The dialog does not touch the port itself: ShowSetupDialog reads the port's settings
 * and sets the result after OK.
 */
#include "ui/ComSetup.h"

#include "serial/BaudRateChoice.h"
#include "ui/kit/Controls.h"
#include "ui/kit/ErrorReport.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

namespace quorvel {

namespace {

int findText(const QComboBox* box, const QString& text, Qt::CaseSensitivity cs) {
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i).compare(text, cs) == 0)
            return i;
    return -1;
}

// Fills a list with texts, each carrying its value, and selects the entry
// whose text equals selected without regard to case (none when absent).
void fill(QComboBox* box, const QStringList& texts, const QList<int>& values, const QString& selected) {
    // values must be empty or as long as texts; when empty, as for the baud rates, the text is its
    // own value.
    for (int i = 0; i < texts.size(); ++i)
        box->addItem(texts[i], values.isEmpty() ? QVariant(texts[i]) : QVariant(values[i]));
    // The first entry added to an empty box becomes current by itself, so setting -1 is what
    // leaves the box without a choice.
    box->setCurrentIndex(findText(box, selected, Qt::CaseInsensitive));
}

// Yields 0 to count - 1 by position, so text i of a list must belong to the enumerator of value i;
// a list in another order would store the wrong setting.
template <typename Enum> QList<int> valuesOf(int count) {
    QList<int> values;
    for (int i = 0; i < count; ++i)
        values.append(static_cast<int>(Enum(i)));
    return values;
}

// The port list: name in the first column (what the box shows and what
// becomes Port), what the device is in the second and as the tooltip. The
// present Port joins the list when it is not in it.
void fillPorts(QComboBox* box, QList<PortEntry> ports, const QString& current) {
    // Case is ignored, so a current of com3 adds no second row beside COM3. ports is a copy, so
    // adding to it leaves the caller's list alone.
    bool listed = false;
    for (const PortEntry& e : ports)
        listed = listed || e.name.compare(current, Qt::CaseInsensitive) == 0;
    if (!listed && !current.isEmpty()) {
        ports.append({current, QString()});
        sortPortEntries(ports);
    }
    auto* model = new QStandardItemModel(0, 2, box);
    for (const PortEntry& e : ports) {
        auto* name = new QStandardItem(e.name);
        name->setData(e.name, Qt::UserRole);
        auto* what = new QStandardItem(e.description);
        if (!e.description.isEmpty()) {
            name->setToolTip(e.description);
            what->setToolTip(e.description);
        }
        model->appendRow({name, what});
    }
    auto* view = new QTableView(box);
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->setShowGrid(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setWordWrap(false);
    // The model goes in first and the view takes it over from the box; the columns can be measured
    // only once the view has its rows.
    box->setModel(model);
    box->setView(view);
    box->setModelColumn(0);
    view->resizeColumnsToContents();
    view->resizeRowsToContents();
    view->horizontalHeader()->setStretchLastSection(true);
    // Wide enough for the long stable names and their descriptions.
    const int width = view->horizontalHeader()->length() + view->verticalScrollBar()->sizeHint().width() + 4;
    view->setMinimumWidth(std::max(width, box->width()));

    // The exact match goes first: with two names that differ only in case, the one in use is
    // selected and not merely the first.
    int index = findText(box, current, Qt::CaseSensitive);
    if (index < 0)
        index = findText(box, current, Qt::CaseInsensitive);
    box->setCurrentIndex(index);
    // Reached only with an empty current, since any other name was listed or added above.
    if (index < 0)
        box->setEditText(QString());
}

// The box's tooltip follows the entry it shows.
void describeCurrent(QComboBox* box) {
    const int i = box->findText(box->currentText(), Qt::MatchExactly);
    box->setToolTip(i < 0 ? QString() : box->itemData(i, Qt::ToolTipRole).toString());
}

QList<PortEntry> entriesFor(const QStringList& names) {
    QList<PortEntry> entries;
    for (const QString& n : names)
        entries.append({n, QString()});
    return entries;
}

} // namespace

TComSetupFrm::TComSetupFrm(const PortSettings& current, const QStringList& ports, QWidget* parent)
    : TComSetupFrm(current, entriesFor(ports), parent) {}

TComSetupFrm::TComSetupFrm(const PortSettings& current, const QList<PortEntry>& ports, QWidget* parent)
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
    // Rows are 24 pixels apart. Row 5 puts its label at y 144 and its box at 136, which ends at
    // 157, within the group's height of 169.
    for (int row = 0; row < 6; ++row) {
        labels[row] = new QLabel(captions[row], GroupBox1);
        labels[row]->setObjectName(QLatin1String(labelNames[row]));
        labels[row]->adjustSize();
        labels[row]->move(8, 24 + 24 * row);
        combos[row] = new QComboBox(GroupBox1);
        combos[row]->setObjectName(QLatin1String(comboNames[row]));
        // Port and speed take typed text; the others are a choice from the list.
        combos[row]->setEditable(row < 2);
        if (row < 2) {
            // By default Return would add the typed text to the list, and the completer would
            // extend it to an entry the user did not type.
            combos[row]->setInsertPolicy(QComboBox::NoInsert);
            combos[row]->setCompleter(nullptr);
        }
        combos[row]->setGeometry(80, 16 + 24 * row, 129, 21);
        combos[row]->setAccessibleName(captions[row]);
        labels[row]->setBuddy(combos[row]);
    }
    Label1 = labels[0], Label2 = labels[1], Label3 = labels[2];
    Label4 = labels[3], Label5 = labels[4], Label6 = labels[5];
    Combo1 = combos[0], Combo2 = combos[1], Combo3 = combos[2];
    Combo4 = combos[3], Combo5 = combos[4], Combo6 = combos[5];

    fillPorts(Combo1, ports, current.Port);
    // Called once by hand, because the connection below is made after the list was filled and has
    // missed that change.
    describeCurrent(Combo1);
    connect(Combo1, &QComboBox::currentTextChanged, this, [this] { describeCurrent(Combo1); });

    shownRate_ = baudRateShown(current.BaudRate, current.CustomBaudRate);
    fill(Combo2, baudRateListTexts(), {}, shownRate_);
    // A rate outside the list is shown as plain text. It equals shownRate_, so OK accepts it
    // untouched.
    if (Combo2->currentIndex() < 0)
        Combo2->setEditText(shownRate_);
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
    // The call through &QDialog::accept is still virtual, so OK reaches TComSetupFrm::accept and
    // its rate check.
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    for (int row = 0; row + 1 < 6; ++row)
        setTabOrder(combos[row], combos[row + 1]);
    setTabOrder(Combo6, Button1);
    setTabOrder(Button1, Button2);
    Combo1->setFocus();
}

QString TComSetupFrm::rateProblem() const {
    const QString text = Combo2->currentText();
    // The choice is only tested for being there; chosen asks again with the real CustomBaudRate.
    if (text == shownRate_ || baudRateChoice(text, 0))
        return QString();
    return QStringLiteral("The baud rate \"%1\" is not a whole number greater than 0.").arg(text);
}

void TComSetupFrm::accept() {
    const QString problem = rateProblem();
    if (!problem.isEmpty()) {
        kit::reportError(problem);
        Combo2->setFocus();
        Combo2->lineEdit()->selectAll();
        return;
    }
    QDialog::accept();
}

PortSettings TComSetupFrm::chosen(const PortSettings& current) const {
    // Working on a copy lets fields without a list, and those whose list has no selection, come
    // through unchanged.
    PortSettings s = current;
    s.Port = Combo1->currentText();
    auto value = [](const QComboBox* box, int fallback) {
        return box->currentIndex() < 0 ? fallback : box->currentData().toInt();
    };
    // An unchanged text skips the parsing and an unreadable one skips the assignments, so BaudRate
    // and CustomBaudRate are set together or not at all.
    if (Combo2->currentText() != shownRate_) {
        if (const auto rate = baudRateChoice(Combo2->currentText(), current.CustomBaudRate)) {
            s.BaudRate = rate->rate;
            s.CustomBaudRate = rate->custom;
        }
    }
    s.DataBits = static_cast<TDataBits>(value(Combo3, s.DataBits));
    s.StopBits = static_cast<TStopBits>(value(Combo4, s.StopBits));
    s.Parity = static_cast<TParityBits>(value(Combo5, s.Parity));
    // No selection counts as fcCustom, which keeps the flags copied from current.
    s.FlowControl.SetFlowControl(static_cast<TFlowControl>(value(Combo6, fcCustom)));
    return s;
}

void ShowSetupDialog(TComPort& port) {
    ShowSetupDialog(port, availablePorts());
}

void ShowSetupDialog(TComPort& port, const QList<PortEntry>& ports) {
    TComSetupFrm dialog(port.Settings(), ports, QApplication::activeWindow());
    // Centred on the screen rather than over its owner.
    if (const QScreen* screen = dialog.screen())
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
    // The settings are read again after the dialog has closed, so whatever it does not show comes
    // from the port as it is now, not as it was on opening.
    if (dialog.exec() == QDialog::Accepted)
        port.SetSettings(dialog.chosen(port.Settings()));
}

} // namespace quorvel
