/*
 * Builds the port sharing dialog from a ShareOptions value and turns its controls back into one.
 * The constructor fills the controls, then a single update step derives which of them are enabled
 * and how the warning looks, after each toggle and once at the start. The caller's options are
 * never changed; the result is read through options().
 */
#include "ui/ShareDialog.h"

#include "serial/SharePty.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// A value of 0 cannot be shown in this range and becomes 2217, while 5000 stays 5000. The range
// also keeps every result within uint16_t, which the casts in options() rely on.
QSpinBox* portBox(uint16_t value, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(1, 65535);
    box->setValue(value == 0 ? 2217 : value);
    return box;
}

} // namespace

ShareDialog::ShareDialog(const ShareOptions& o, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Share port"));
    auto* grid = new QGridLayout;
    pty = new QCheckBox(tr("Pseudo-terminal, linked as %1/port").arg(SharePty::folder()), this);
    pty->setChecked(o.pty);
    rfc2217 = new QCheckBox(tr("RFC 2217 server on port"), this);
    rfc2217->setChecked(o.rfc2217);
    rfc2217Port = portBox(o.rfc2217Port, this);
    raw = new QCheckBox(tr("Raw TCP (bytes only) on port"), this);
    raw->setChecked(o.raw);
    rawPort = portBox(o.rawPort, this);
    anyAddress = new QCheckBox(tr("Listen on every network address, not only on this computer"), this);
    anyAddress->setChecked(o.anyAddress);
    warning = new QLabel(tr("RFC 2217 and raw TCP have no password: anyone who can reach this computer "
                            "can then read the device and drive it."),
                         this);
    warning->setWordWrap(true);
    // Always there, so the dialog keeps its size; in red once it applies.
    grid->addWidget(pty, 0, 0, 1, 2);
    grid->addWidget(rfc2217, 1, 0);
    grid->addWidget(rfc2217Port, 1, 1);
    grid->addWidget(raw, 2, 0);
    grid->addWidget(rawPort, 2, 1);
    grid->addWidget(anyAddress, 3, 0, 1, 2);
    grid->addWidget(warning, 4, 0, 1, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Share"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);

    // Recomputes everything from the current ticks, so one handler serves all four boxes. It
    // captures the button box by value because it runs long after the constructor's locals are
    // gone. Share needs at least one way of sharing ticked; anyAddress alone does not count.
    auto update = [this, buttons] {
        rfc2217Port->setEnabled(rfc2217->isChecked());
        rawPort->setEnabled(raw->isChecked());
        warning->setStyleSheet(anyAddress->isChecked() ? QStringLiteral("color: #b00000") : QString());
        warning->setEnabled(anyAddress->isChecked());
        buttons->button(QDialogButtonBox::Ok)
            ->setEnabled(pty->isChecked() || rfc2217->isChecked() || raw->isChecked());
    };
    for (QCheckBox* box : {pty, rfc2217, raw, anyAddress})
        connect(box, &QCheckBox::toggled, this, update);
    // The boxes were ticked before the signals were connected, so the initial state has to be
    // applied by hand.
    update();
}

// Port numbers are returned even when their box is unticked, so a number survives switching its
// server off.
ShareOptions ShareDialog::options() const {
    ShareOptions o;
    o.pty = pty->isChecked();
    o.rfc2217 = rfc2217->isChecked();
    o.rfc2217Port = static_cast<uint16_t>(rfc2217Port->value());
    o.raw = raw->isChecked();
    o.rawPort = static_cast<uint16_t>(rawPort->value());
    o.anyAddress = anyAddress->isChecked();
    return o;
}

} // namespace quorvel
