#include "ui/message_interface.h"

#include "i18n/translator.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace {

// The toolkit's boxes: no icon, Yes/No or OK.
class TQtMessageInterface : public TMessageInterface {
public:
    bool askYesNo(QWidget* parent, const QString& text, const QString& caption) override {
        QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No,
                        parent);
        return box.exec() == QMessageBox::Yes;
    }
    void notify(QWidget* parent, const QString& text, const QString& caption) override {
        QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
        box.exec();
    }
    void showError(QWidget* parent, const QString& text) override {
        notify(parent, text, QApplication::applicationName());
    }
    QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    }
    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override {
        return QFileDialog::getSaveFileName(parent, caption, dir, filter);
    }
    QString password(QWidget* parent, const QString& caption, const QString& prompt) override {
        bool ok = false;
        const QString text =
            QInputDialog::getText(parent, caption, prompt, QLineEdit::Password, QString(), &ok);
        return ok ? text : QString();
    }
};

TMessageInterface*& installed() {
    static TMessageInterface* interface = nullptr;
    return interface;
}

} // namespace

TMessageInterface& messages() {
    static TQtMessageInterface toolkit;
    TMessageInterface* current = installed();
    return current ? *current : toolkit;
}

void setMessageInterface(TMessageInterface* interface) {
    installed() = interface;
}

bool askMessage(QWidget* parent, const QString& key, const QString& captionKey) {
    const TTranslator& t = TTranslator::instance();
    const QString caption = t.message(captionKey.isEmpty() ? key + "_C" : captionKey);
    return messages().askYesNo(parent, t.message(key), caption);
}

void showMessage(QWidget* parent, const QString& key, const QString& captionKey) {
    const TTranslator& t = TTranslator::instance();
    const QString caption = t.message(captionKey.isEmpty() ? key + "_C" : captionKey);
    messages().notify(parent, t.message(key), caption);
}
