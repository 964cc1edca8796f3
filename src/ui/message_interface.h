#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// The answers to the question asked before edits that never reached the instrument would be
// dropped.
enum class TUnsentChoice { Upload, Discard, Cancel };

// Every message box, file dialog and the password prompt of the windows go through this
// interface, so the tests can answer them and see what was shown.
class TMessageInterface {
public:
    virtual ~TMessageInterface() = default;

    // A question with Yes and No; true only for Yes.
    virtual bool askYesNo(QWidget* parent, const QString& text, const QString& caption) = 0;
    // A question with Yes, No and Cancel: true for Yes, false for No, empty for Cancel (also
    // Escape and the close box), after which the caller does nothing. An interface without a
    // Cancel of its own answers as askYesNo.
    virtual std::optional<bool> askYesNoCancel(QWidget* parent, const QString& text,
                                               const QString& caption) {
        return askYesNo(parent, text, caption);
    }
    // The question before the window drops edits not yet written to the instrument: Upload,
    // Discard or Cancel (Cancel also when the box is closed).
    virtual TUnsentChoice askUnsent(QWidget* parent, const QString& text,
                                    const QString& caption) = 0;
    // A prompt with OK and Cancel; true only for OK.
    virtual bool askOkCancel(QWidget* parent, const QString& text, const QString& caption) = 0;
    // A notice with one OK button.
    virtual void notify(QWidget* parent, const QString& text, const QString& caption) = 0;
    // The application's error display: the error's text in a box with OK.
    virtual void showError(QWidget* parent, const QString& text) = 0;
    // File dialogs; an empty text when the user cancels. dir may name a file, which is then
    // preselected. A name typed without an extension gets defaultSuffix (given without the
    // point), when there is one.
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter, const QString& defaultSuffix = {}) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter, const QString& defaultSuffix = {}) = 0;
    // A masked single-line input; the empty text when the user cancels.
    virtual QString password(QWidget* parent, const QString& caption, const QString& prompt) = 0;
    // A plain single-line input; the empty text when the user cancels.
    virtual QString text(QWidget* parent, const QString& caption, const QString& prompt) = 0;
};

// The interface in use: the message boxes of the toolkit, their Yes, No, OK and Cancel buttons
// in the language loaded last, unless another one is installed.
TMessageInterface& messages();
// Installs another interface (not owned); nullptr restores the toolkit's boxes.
void setMessageInterface(TMessageInterface* interface);

// The message convention: the text is the language file's message for the key, the caption the
// message for the caption key (the key followed by "_C" unless given), both looked up anew.
bool askMessage(QWidget* parent, const QString& key, const QString& captionKey = {});
std::optional<bool> askOrCancelMessage(QWidget* parent, const QString& key,
                                       const QString& captionKey = {});
void showMessage(QWidget* parent, const QString& key, const QString& captionKey = {});
bool confirmMessage(QWidget* parent, const QString& key, const QString& captionKey = {});
TUnsentChoice askUnsentMessage(QWidget* parent, const QString& key, const QString& captionKey = {});
