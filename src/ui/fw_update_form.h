#pragma once

#include "link/sleeper.h"
#include "model/model_table.h"

#include <QDialog>
#include <QString>
#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TCommThread;
class TFwUpdateProcedure;

// Replaces the firmware of an instrument: the user picks a package (".fw"), the window checks
// it against the model, puts the instrument into its loader and runs the flash tool. The steps
// are those of TFwUpdateProcedure; the window gives it its messages, status text and progress.
class TFwUpdateForm : public QDialog {
    Q_OBJECT

public:
    explicit TFwUpdateForm(QWidget* parent = nullptr);
    ~TFwUpdateForm() override;

    // The window created at start, for the windows that open it; null when there is none.
    static TFwUpdateForm* instance();

    // The communication object of the instrument (not owned).
    void setWorker(TCommThread* thread);
    // A new use for an instrument of the kind (NotSet: nothing answered, forced update).
    void prepare(TModelKind kind);

    void FileSelectButtonClick();
    void LoadingButtonClick();
    void UpdateButtonClick();
    void ExitButtonClick();
    // Stops the update while it waits for the loader; nothing has been flashed then.
    void CancelButtonClick();

    // The waits of the update; the default keeps the window painting. Tests install one that
    // does not spend the time.
    TSleeper* sleeper;
    // Folder holding FlashLoader/; empty is the folder of the running program.
    QString programFolder;

    bool isUpdating() const { return updating; }
    // Whether the flash step of this use ran: it took the instrument's port for the flash tool,
    // whatever came of it. Before it, the instrument runs the firmware it ran (after a loader
    // left unused, once switched off and on) on a port the window still holds.
    bool flashStepRan() const { return flashStarted; }
    // The file name of the package chosen last, without its folder.
    QString packageName() const;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    class TFeedback;
    friend class TFeedback;

    // Clears the package of the last choice, its extracted folder included.
    void releasePackage();
    void fitStatusLine();
    // The instrument's revision before and after a done flash, or that it did not come back.
    void reportReadBack();

    TCommThread* commThread = nullptr;
    TModelKind modelKind = TModelKind::NotSet;
    std::unique_ptr<TFwUpdateProcedure> procedure;
    std::unique_ptr<TFeedback> feedback;
    std::unique_ptr<TSleeper> paintingSleeper;
    bool updating = false;
    bool flashStarted = false;
    // The procedure may be stopped now (its waits for the loader), and the user asked to.
    bool cancellable = false;
    bool cancelRequested = false;

    QLabel* SelectFileLabel;
    QLineEdit* PathEdit;
    QPushButton* FileSelectButton;
    QLabel* Label1;
    QProgressBar* LoadingProgressBar;
    QPushButton* LoadingButton;
    QPushButton* CancelButton;
    QPushButton* ExitButton;
};
