#pragma once
// What happens when the settings cannot be saved as the main window closes:
// the failure is shown with the file and the reason, and with a way out, so a
// folder that cannot be written to never keeps the user from closing the
// program.

#include <QString>
#include <functional>

namespace quorvel {

enum class SaveFailureChoice {
    StayOpen,           // the window stays open; closing again tries again
    CloseWithoutSaving, // the window closes; the file stays as it was
};

// Gets the message as the error box shows it, and the details below it (the
// file and the system's reason, "<path>: <reason>"; empty when the failure
// names no file), and returns the user's choice.
using SaveFailurePrompt = std::function<SaveFailureChoice(const QString& text, const QString& details)>;

// Installs a prompt (tests); an empty one restores the default, which is a
// message box like the error report's (title, error icon) with the details as
// its informative text and the buttons "OK" (stay open, the default) and
// "Close without saving". While an error sink is installed and no prompt is,
// the failure's message goes to the sink and the window stays open. Returns
// the previous prompt.
SaveFailurePrompt setSaveFailurePrompt(SaveFailurePrompt prompt);

// The caption of the way-out button.
QString closeWithoutSavingCaption();

} // namespace quorvel
