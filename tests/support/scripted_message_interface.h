#pragma once

#include "ui/message_interface.h"

#include <QList>
#include <QString>
#include <deque>
#include <optional>

// A message interface for tests: answers from queues and records every box it was asked to
// show. Installs itself for its lifetime.
class TScriptedMessageInterface : public TMessageInterface {
public:
    enum class Kind {
        Question,
        Notice,
        Error,
        OpenFile,
        SaveFile,
        Password,
        Unsent,
        OkCancel,
        Text
    };
    struct Shown {
        Kind kind;
        QString text;
        QString caption;
    };
    // What a file dialog was opened with, one entry for each file dialog in order.
    struct FileDialog {
        QString dir;
        QString filter;
        QString defaultSuffix;
    };

    TScriptedMessageInterface() { setMessageInterface(this); }
    ~TScriptedMessageInterface() override { setMessageInterface(nullptr); }
    TScriptedMessageInterface(const TScriptedMessageInterface&) = delete;
    TScriptedMessageInterface& operator=(const TScriptedMessageInterface&) = delete;

    bool askYesNo(QWidget*, const QString& text, const QString& caption) override {
        shown.push_back({Kind::Question, text, caption});
        if (answers.empty())
            return defaultAnswer;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    // Answered from yesNoCancelAnswers while it has any (empty: Cancel), then as askYesNo.
    std::optional<bool> askYesNoCancel(QWidget* parent, const QString& text,
                                       const QString& caption) override {
        if (yesNoCancelAnswers.empty())
            return askYesNo(parent, text, caption);
        shown.push_back({Kind::Question, text, caption});
        const std::optional<bool> answer = yesNoCancelAnswers.front();
        yesNoCancelAnswers.pop_front();
        return answer;
    }
    TUnsentChoice askUnsent(QWidget*, const QString& text, const QString& caption) override {
        shown.push_back({Kind::Unsent, text, caption});
        if (unsentAnswers.empty())
            return defaultUnsentAnswer;
        const TUnsentChoice choice = unsentAnswers.front();
        unsentAnswers.pop_front();
        return choice;
    }
    bool askOkCancel(QWidget*, const QString& text, const QString& caption) override {
        shown.push_back({Kind::OkCancel, text, caption});
        if (okCancelAnswers.empty())
            return true;
        const bool ok = okCancelAnswers.front();
        okCancelAnswers.pop_front();
        return ok;
    }
    void notify(QWidget*, const QString& text, const QString& caption) override {
        shown.push_back({Kind::Notice, text, caption});
    }
    void showError(QWidget*, const QString& text) override {
        shown.push_back({Kind::Error, text, QString()});
    }
    // The answer is returned as scripted: a name without extension does not get the default
    // suffix here, the caller sees the name as typed.
    QString openFileName(QWidget*, const QString& caption, const QString& dir,
                         const QString& filter, const QString& defaultSuffix) override {
        shown.push_back({Kind::OpenFile, QString(), caption});
        fileDialogs.push_back({dir, filter, defaultSuffix});
        return next(fileNames);
    }
    QString saveFileName(QWidget*, const QString& caption, const QString& dir,
                         const QString& filter, const QString& defaultSuffix) override {
        shown.push_back({Kind::SaveFile, QString(), caption});
        fileDialogs.push_back({dir, filter, defaultSuffix});
        return next(fileNames);
    }
    QString password(QWidget*, const QString& caption, const QString& prompt) override {
        shown.push_back({Kind::Password, prompt, caption});
        return next(passwords);
    }
    QString text(QWidget*, const QString& caption, const QString& prompt) override {
        shown.push_back({Kind::Text, prompt, caption});
        return next(texts);
    }

    QList<Shown> of(Kind kind) const {
        QList<Shown> result;
        for (const Shown& s : shown) {
            if (s.kind == kind)
                result.push_back(s);
        }
        return result;
    }

    // Answers to the Yes/No questions, in order; defaultAnswer once they are used up.
    std::deque<bool> answers;
    bool defaultAnswer = false;
    // Answers to the Yes/No/Cancel questions, in order (empty: Cancel).
    std::deque<std::optional<bool>> yesNoCancelAnswers;
    // Answers to the unsent-edits question, in order; Discard once they are used up, so a test
    // that does not script it leaves the window as before the question existed.
    std::deque<TUnsentChoice> unsentAnswers;
    TUnsentChoice defaultUnsentAnswer = TUnsentChoice::Discard;
    // Answers to the OK/Cancel prompts, in order; OK once they are used up.
    std::deque<bool> okCancelAnswers;
    std::deque<QString> fileNames;
    QList<FileDialog> fileDialogs;
    std::deque<QString> passwords;
    // Answers to the plain text inputs, in order; the empty text (cancel) once they are used up.
    std::deque<QString> texts;
    QList<Shown> shown;

private:
    static QString next(std::deque<QString>& queue) {
        if (queue.empty())
            return QString();
        QString value = queue.front();
        queue.pop_front();
        return value;
    }
};
