/*
 * Routes message boxes, file choices and text prompts through messages(). messages() returns the
 * interface installed with setMessageInterface or, when none is installed, a built-in one that
 * shows the toolkit's dialogs with their buttons and labels taken from the translator. Installing
 * null returns every later call to the built-in interface. The key-based helpers at the end look
 * up the text under key and the caption under captionKey, or under key plus "_C" when captionKey
 * is empty, and pass both to whichever interface is current.
 */
#include "ui/message_interface.h"

#include "i18n/translator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The button texts of the language in use, looked up anew for every box so a language switch
// takes effect at the next box. A key the language file lacks keeps the toolkit's own text, so
// no button is ever shown blank.
QString buttonText(const char* key, const QString& toolkitText) {
    const QString text = TTranslator::instance().message(QString::fromLatin1(key));
    return text.isEmpty() ? toolkitText : text;
}

// A box that lacks that standard button is left unchanged.
void translateButton(QMessageBox& box, QMessageBox::StandardButton which, const char* key) {
    if (QAbstractButton* button = box.button(which))
        button->setText(buttonText(key, button->text()));
}

QString chooseFile(QWidget* parent, const QString& caption, const QString& dir,
                   const QString& filter, const QString& defaultSuffix,
                   QFileDialog::AcceptMode mode) {
    // The dialog runs modally through exec, so the call blocks until it closes. Open accepts only
    // an existing file; Save accepts any name and appends defaultSuffix when none is typed.
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setAcceptMode(mode);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    // The words of the dialog in the program's language, whether or not the toolkit's own
    // translation is installed.
    const auto label = [&dialog](QFileDialog::DialogLabel which, const char* key) {
        dialog.setLabelText(which, buttonText(key, dialog.labelText(which)));
    };
    label(QFileDialog::LookIn, "FILE_DIALOG_LOOK_IN");
    label(QFileDialog::FileName, "FILE_DIALOG_FILE_NAME");
    label(QFileDialog::FileType, "FILE_DIALOG_FILE_TYPE");
    label(QFileDialog::Accept, mode == QFileDialog::AcceptOpen ? "BUTTON_OPEN" : "BUTTON_SAVE");
    label(QFileDialog::Reject, "BUTTON_CANCEL");
    // Cancel, or an accept with no selection, returns an empty string, which callers such as
    // exportCsv treat as no choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

// The toolkit's boxes: no icon, Yes/No or OK, the buttons in the user's language.
class TQtMessageInterface : public TMessageInterface {
public:
    bool askYesNo(QWidget* parent, const QString& text, const QString& caption) override {
        QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No,
                        parent);
        translateButton(box, QMessageBox::Yes, "BUTTON_YES");
        translateButton(box, QMessageBox::No, "BUTTON_NO");
        // Any result other than Yes, including Escape or the close box, counts as No.
        return box.exec() == QMessageBox::Yes;
    }
    std::optional<bool> askYesNoCancel(QWidget* parent, const QString& text,
                                       const QString& caption) override {
        QMessageBox box(QMessageBox::NoIcon, caption, text,
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
        translateButton(box, QMessageBox::Yes, "BUTTON_YES");
        translateButton(box, QMessageBox::No, "BUTTON_NO");
        translateButton(box, QMessageBox::Cancel, "BUTTON_CANCEL");
        // Escape and the close box do nothing, rather than take the No that acts.
        box.setEscapeButton(QMessageBox::Cancel);
        // For example, Cancel, Escape and the close box all reach the default case and return
        // nullopt.
        switch (box.exec()) {
        case QMessageBox::Yes:
            return true;
        case QMessageBox::No:
            return false;
        default:
            return std::nullopt;
        }
    }
    TUnsentChoice askUnsent(QWidget* parent, const QString& text, const QString& caption) override {
        QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::NoButton, parent);
        // Upload is a custom button whose fallback text is English when the language file has no
        // BUTTON_UPLOAD. The choice is read from clickedButton because a custom button gives exec
        // no standard button to return.
        QPushButton* upload = box.addButton(buttonText("BUTTON_UPLOAD", QStringLiteral("Upload")),
                                            QMessageBox::AcceptRole);
        QPushButton* discard = box.addButton(QMessageBox::Discard);
        box.addButton(QMessageBox::Cancel);
        translateButton(box, QMessageBox::Discard, "BUTTON_DISCARD");
        translateButton(box, QMessageBox::Cancel, "BUTTON_CANCEL");
        // Enter uploads; Escape and the close box keep the edits in the window.
        box.setDefaultButton(upload);
        box.setEscapeButton(QMessageBox::Cancel);
        box.exec();
        if (box.clickedButton() == upload)
            return TUnsentChoice::Upload;
        if (box.clickedButton() == discard)
            return TUnsentChoice::Discard;
        // Cancel, Escape and the close box all end here.
        return TUnsentChoice::Cancel;
    }
    bool askOkCancel(QWidget* parent, const QString& text, const QString& caption) override {
        QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                        parent);
        translateButton(box, QMessageBox::Ok, "BUTTON_OK");
        translateButton(box, QMessageBox::Cancel, "BUTTON_CANCEL");
        // Anything other than OK, Escape included, returns false.
        return box.exec() == QMessageBox::Ok;
    }
    void notify(QWidget* parent, const QString& text, const QString& caption) override {
        QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
        translateButton(box, QMessageBox::Ok, "BUTTON_OK");
        box.exec();
    }
    void showError(QWidget* parent, const QString& text) override {
        // The caption is the application's name, not a translated caption.
        notify(parent, text, QApplication::applicationName());
    }
    QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter, const QString& defaultSuffix) override {
        return chooseFile(parent, caption, dir, filter, defaultSuffix, QFileDialog::AcceptOpen);
    }
    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter, const QString& defaultSuffix) override {
        return chooseFile(parent, caption, dir, filter, defaultSuffix, QFileDialog::AcceptSave);
    }
    QString password(QWidget* parent, const QString& caption, const QString& prompt) override {
        QInputDialog dialog(parent);
        dialog.setWindowTitle(caption);
        dialog.setLabelText(prompt);
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setTextEchoMode(QLineEdit::Password);
        dialog.setOkButtonText(buttonText("BUTTON_OK", dialog.okButtonText()));
        dialog.setCancelButtonText(buttonText("BUTTON_CANCEL", dialog.cancelButtonText()));
        // An empty result comes both from Cancel and from OK with nothing typed. Unlike text, the
        // entry is returned untrimmed.
        return dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
    }
    QString text(QWidget* parent, const QString& caption, const QString& prompt) override {
        QInputDialog dialog(parent);
        dialog.setWindowTitle(caption);
        dialog.setLabelText(prompt);
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setOkButtonText(buttonText("BUTTON_OK", dialog.okButtonText()));
        dialog.setCancelButtonText(buttonText("BUTTON_CANCEL", dialog.cancelButtonText()));
        // The entry is trimmed, so an entry of only spaces gives the same empty string as Cancel.
        return dialog.exec() == QDialog::Accepted ? dialog.textValue().trimmed() : QString();
    }
};

// A function-local static starts as null and is reassigned through the returned reference;
// messages() reads it at every call.
TMessageInterface*& installed() {
    static TMessageInterface* interface = nullptr;
    return interface;
}

} // namespace

TMessageInterface& messages() {
    // The built-in interface is created on the first call and lives until the program ends.
    static TQtMessageInterface toolkit;
    TMessageInterface* current = installed();
    return current ? *current : toolkit;
}

void setMessageInterface(TMessageInterface* interface) {
    // Only the pointer is kept. The caller must keep the interface alive while it is installed,
    // and nullptr restores the built-in one.
    installed() = interface;
}

bool askMessage(QWidget* parent, const QString& key, const QString& captionKey) {
    const TTranslator& t = TTranslator::instance();
    // For example, showMessage(this, "MSG_LAB_NOT_STORED") with no captionKey takes its caption
    // from "MSG_LAB_NOT_STORED_C".
    const QString caption = t.message(captionKey.isEmpty() ? key + "_C" : captionKey);
    return messages().askYesNo(parent, t.message(key), caption);
}

std::optional<bool> askOrCancelMessage(QWidget* parent, const QString& key,
                                       const QString& captionKey) {
    const TTranslator& t = TTranslator::instance();
    const QString caption = t.message(captionKey.isEmpty() ? key + "_C" : captionKey);
    return messages().askYesNoCancel(parent, t.message(key), caption);
}

void showMessage(QWidget* parent, const QString& key, const QString& captionKey) {
    const TTranslator& t = TTranslator::instance();
    const QString caption = t.message(captionKey.isEmpty() ? key + "_C" : captionKey);
    messages().notify(parent, t.message(key), caption);
}

bool confirmMessage(QWidget* parent, const QString& key, const QString& captionKey) {
    const TTranslator& t = TTranslator::instance();
    const QString caption = t.message(captionKey.isEmpty() ? key + "_C" : captionKey);
    return messages().askOkCancel(parent, t.message(key), caption);
}

// The same lookup is used, and the interface's three-way choice is returned unchanged.
TUnsentChoice askUnsentMessage(QWidget* parent, const QString& key, const QString& captionKey) {
    const TTranslator& t = TTranslator::instance();
    const QString caption = t.message(captionKey.isEmpty() ? key + "_C" : captionKey);
    return messages().askUnsent(parent, t.message(key), caption);
}
