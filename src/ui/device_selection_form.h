#pragma once

#include "link/port_directory.h"
#include "link/reply_timeout.h"
#include "model/model_table.h"

#include <QDialog>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TCommThread;
class TDeviceConfigurationForm;
class TFwUpdateForm;

// The modal dialog in which the user picks the instrument: it scans every port, lists each with
// the model found on it and hands a new model object for the chosen entry to the main window.
class TDeviceSelectionForm : public QDialog {
    Q_OBJECT

public:
    explicit TDeviceSelectionForm(TDeviceConfigurationForm* mainForm, QWidget* parent = nullptr);
    ~TDeviceSelectionForm() override;

    void FormShow();
    void Timer1Timer();
    void RefreshButtonClick();
    void ComComboBoxChange();
    void OkButtonClick();
    void FwUpdateButtonClick();
    void NetworkPortButtonClick();

    // The firmware update window of the forced update (not owned).
    void setFwUpdateForm(TFwUpdateForm* form) { fwUpdateForm = form; }

    // The port of a list entry: its text up to the " - " before a model name.
    static QString portNameOf(const QString& itemText);

    // Read time-out of the scan's serial client; tests shorten it.
    int readTimeoutMs = replyTimeoutSetting();
    // The ports the scan probes; tests give one without the machine's ports.
    TPortDirectory portDirectory;

    // Leaves without an instrument; during a scan it ends the scan first, then leaves.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The list entry of the instrument found on the port; -1 when none answered there.
    int instrumentOnPort(const QString& port) const;

    TDeviceConfigurationForm* mainForm;
    TFwUpdateForm* fwUpdateForm = nullptr;
    // The worker on the port of a forced firmware update, while its window is open.
    std::unique_ptr<TCommThread> forcedThread;
    QLabel* ComLabel;
    QComboBox* ComComboBox;
    QPushButton* CancelButton;
    QPushButton* OkButton;
    QPushButton* RefreshButton;
    QPushButton* FwUpdateButton;
    QPushButton* NetworkPortButton;
    QTimer* Timer1;
    QLabel* ScanLabel;
    QProgressBar* ScanProgressBar;
    // The descriptor of each list entry, by position; empty where no instrument answered.
    std::vector<std::optional<TInstrumentDescriptor>> descriptors;
    bool scanning = false;
    bool scanCancelled = false;
};
