#pragma once

#include <QString>
#include <string>
#include <string_view>

class QWidget;

namespace extchanger {

// Text of the program (bytes, as the core and the store keep them) for showing on screen.
QString ScreenText(std::string_view bytes);

// Text typed on screen as the bytes the core and the store work with.
std::string ByteText(const QString& text);

// The confirmation dialog: caption "Confirm", question icon, OK (the default) and Cancel;
// Esc and the close button answer Cancel. Modal. True for OK. `details`, when there are any,
// are behind the box's "Show Details..." button: shown, one line each, in a box that can then be
// resized; Enter is OK whichever button was clicked before.
bool ShowConfirmBox(QWidget* owner, const QString& text, const QString& details = QString());

// The plain message box: caption `title`, no icon, one OK button that Enter and Esc answer.
void ShowPlainBox(QWidget* owner, const QString& title, const QString& text);

// The description box of the "?" button: caption `title`, no icon, one OK button that Enter and
// Esc answer; `description` as it is, then `address` on a line of its own, whole, as a link that
// opens in the browser.
void ShowDescriptionBox(QWidget* owner, const QString& title, const QString& description,
                        const QString& address);

// The error box: caption `title`, stop icon, one OK button; the text is `message` with the
// full stop the error box adds.
void ShowErrorBox(QWidget* owner, const QString& title, const std::string& message);

}  // namespace extchanger
