#pragma once
// Sends the window's macros (F1-F12, the macros window's buttons).
//
// A macro without a repeat interval goes out once per trigger. One with an
// interval starts repeating at the trigger (sent at once, then every
// interval) and stops at the next trigger, when the port closes, or when a
// send fails or its content no longer parses; a tick that finds the
// macro's previous send still under way (the line is slower than the
// interval) sends nothing, so repeats never pile up in the writer.
//
// The content is parsed at each send (core/Macro.h) in the text encoding of
// the moment. A content that does not parse is refused: trigger() throws a
// Failure naming the key, the macro and the place of the fault, and nothing
// goes out. An empty content sends nothing and reports nothing. Sends go
// through the window's SendQueued: counted in TxCount, shown in the display
// with "Show sent data", "Port Not Open" while the port is closed.

#include "core/Macro.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>

namespace quorvel {

class TForm1;

class MacroRunner : public QObject {
    Q_OBJECT
public:
    explicit MacroRunner(TForm1& form);

    // index 0..11 (F1..F12). Throws as described above.
    void trigger(int index);
    bool repeating(int index) const;
    void stop(int index);
    void stopAll();

    // "F3 (reset)", or "F3" for a macro without a name.
    static QString label(int index, const Macro& macro);

signals:
    void repeatingChanged(int index, bool on);

private:
    void sendOnce(int index);
    void tick(int index);

    TForm1& form_;
    std::array<QTimer, kMacroCount> timers_;
    std::array<bool, kMacroCount> underWay_{};
};

} // namespace quorvel
