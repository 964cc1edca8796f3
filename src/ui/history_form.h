#pragma once
// The history of the connected instrument: its records newest first, the comparison of two
// snapshots or of a snapshot with the window, the restore of a snapshot into the window, and the
// certificates of its calibration sessions.

#include "history/history_store.h"
#include "ui/history_differences.h"

#include <QDialog>
#include <QStringList>
#include <QTreeWidget>
#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class TDevice;
class TFormFrame;
class THistoryView;

// A list with columns whose header texts come from the language file ("<name>.Columns.Strings")
// like the items of a list. The entries list also takes the names of the record kinds, in the
// order of THistoryKind ("<name>.Kinds.Strings").
class THistoryTable : public QTreeWidget {
    Q_OBJECT
    Q_PROPERTY(QStringList columns READ columns WRITE setColumns)
    Q_PROPERTY(QStringList kinds READ kinds WRITE setKinds)

public:
    THistoryTable(QWidget* parent, const QStringList& columns);
    QStringList columns() const;
    void setColumns(const QStringList& texts);
    QStringList kinds() const { return kindTexts; }
    void setKinds(const QStringList& texts);
    // The text shown for a kind; its stored name while the language gives none.
    QString kindText(THistoryKind kind) const;
    // Widens the columns to their contents and headings.
    void fitColumns();

signals:
    void kindsChanged();

private:
    QStringList kindTexts;
};

class THistoryForm : public QDialog {
    Q_OBJECT

public:
    // The view of the window frame's instrument; a record's configuration goes back through view.
    THistoryForm(TFormFrame& frame, THistoryView& view);
    ~THistoryForm() override;

    // Lists the records and calibration sessions of the device's serial number anew.
    void showInstrument(TDevice& device);

    void CompareButtonClick();
    void CompareWindowButtonClick();
    void RestoreButtonClick();
    void ExportPdfButtonClick();
    void ExportCsvButtonClick();

    // The records listed, newest first, as the list shows them.
    const std::vector<THistoryEntry>& listedEntries() const { return entries; }
    const std::vector<TCalibrationSession>& listedSessions() const { return sessions; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillEntries();
    void fillSessions();
    // The selected records that hold a configuration (reads and uploads), in list order.
    std::vector<const THistoryEntry*> selectedSnapshots() const;
    void showDifferences(const QString& caption, const std::vector<TShownDifference>& rows);
    void exportSession(bool pdf);
    // The certificate PDF, signed when the settings name the laboratory's signing certificate;
    // nullopt when the user cancelled the passphrase. Gives the texts no font could show.
    std::optional<QStringList> writeCertificatePdfFromSettings(const TCalibrationSession& session,
                                                               const QString& path);

    TFormFrame& frame;
    THistoryView& view;
    // The main window: the parent of the notices and the key of the history journal.
    QWidget* window;
    THistoryInstrument instrument;
    std::vector<THistoryEntry> entries;
    std::vector<TCalibrationSession> sessions;

    QLabel* InstrumentLabel;
    QLabel* EntriesLabel;
    THistoryTable* EntriesTable;
    QPushButton* CompareButton;
    QPushButton* CompareWindowButton;
    QPushButton* RestoreButton;
    QLabel* DifferencesLabel;
    THistoryTable* DifferencesTable;
    QLabel* SessionsLabel;
    THistoryTable* SessionsTable;
    QPushButton* ExportPdfButton;
    QPushButton* ExportCsvButton;
    QPushButton* CloseButton;
};
