/*
 * The history window for one instrument lists its recorded entries and calibration sessions,
 * compares configuration snapshots, restores one, and exports a session's certificate.
 * showInstrument loads the entries and sessions into member vectors. fillEntries and fillSessions
 * then build rows that carry each element's index as item data, and selectedSnapshots and
 * exportSession read that index back, so each row stays tied to its element until the next load.
 * The two compare buttons pass configuration texts to shownDifferences and put the result in the
 * differences table. Restore first settles the calibration words with the technician and then
 * hands the text to the view.
 */
#include "ui/history_form.h"

#include "config/config_file.h"
#include "history/certificate.h"
#include "history/certificate_signature.h"
#include "i18n/translator.h"
#include "link/errors.h"
#include "model/device.h"
#include "model/register_coding.h"
#include "ui/accessible_names.h"
#include "ui/application.h"
#include "ui/form_frame.h"
#include "ui/history_differences.h"
#include "ui/history_recorder.h"
#include "ui/history_view.h"
#include "ui/message_interface.h"
#include "ui/translate_form.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int ClientWidth = 720;
constexpr int ClientHeight = 560;
// Room beside a heading for the sort marker and the frame.
constexpr int HeadingPadding = 12;

// File filters for the save dialog, chosen by the certificate kind being exported.
const char* const PdfFilter = "PDF (*.pdf)";
const char* const CsvFilter = "CSV (*.csv)";

// Local time with the zone, as the certificates print it; the history keeps UTC.
QString timeText(const QDateTime& time) {
    // An invalid time gives an empty cell rather than a placeholder text.
    return time.isValid() ? localTimeText(time) : QString();
}

// Looks the key up in the language in use; callers fill its placeholders with arg.
QString message(const char* key) {
    return TTranslator::instance().message(QString::fromLatin1(key));
}

// A button's caption as a dialog title: without its accelerator and its ellipsis.
QString captionOf(const QPushButton* button) {
    // For example, "&Certificato PDF..." becomes "Certificato PDF".
    QString text = button->text().remove(QLatin1Char('&'));
    if (text.endsWith(QLatin1String("...")))
        text.chop(3);
    return text.trimmed();
}

// The history keeps each entry's detail as the program that recorded it wrote it (the record
// chain covers that text, so it stays as stored); the window says the known forms in the language
// in use and shows any other text as it is.
QString shownDetail(const QString& stored) {
    // say gives the translation of a key, or the English pattern when the language has none, so an
    // untranslated language still shows readable text. The patterns are tried in order, and the
    // flow pattern must come before the general point pattern, which would also match flow rows.
    const TTranslator& t = TTranslator::instance();
    const auto say = [&t](const char* key, const QString& english) {
        return t.messageOr(QString::fromLatin1(key), english);
    };
    if (stored == QLatin1String("upload"))
        return say("MSG_HISTORY_DETAIL_UPLOAD", stored);
    if (stored == QLatin1String("configuration stored"))
        return say("MSG_HISTORY_DETAIL_STORED", stored);
    // Matches only "serial " followed by one token with no spaces; anything longer falls through
    // to the later patterns.
    static const QRegularExpression serial(QStringLiteral(R"(^serial (\S+)$)"));
    if (const auto m = serial.match(stored); m.hasMatch())
        return say("MSG_HISTORY_DETAIL_SERIAL", QStringLiteral("serial %1")).arg(m.captured(1));
    // The greedy first group runs to the last ", version ", so "Main board, version 2, version
    // 3.1" splits into "Main board, version 2" and "3.1".
    static const QRegularExpression firmware(QStringLiteral(R"(^(.+), version (\S+)$)"));
    if (const auto m = firmware.match(stored); m.hasMatch())
        return say("MSG_HISTORY_DETAIL_FIRMWARE", QStringLiteral("%1, version %2"))
            .arg(m.captured(1), m.captured(2));
    static const QRegularExpression interrupted(
        QStringLiteral(R"(^interrupted by (\S+) after (\d+) of (\d+) registers: (.*)$)"));
    // The user, the two register counts and the reason are passed through untranslated; only the
    // surrounding words come from the language.
    if (const auto m = interrupted.match(stored); m.hasMatch())
        return say("MSG_HISTORY_DETAIL_INTERRUPTED",
                   QStringLiteral("interrupted by %1 after %2 of %3 registers: %4"))
            .arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4));
    // An external meter's check of an output point: "check 4mA: meter 4.002 4.001".
    static const QRegularExpression check(QStringLiteral(R"(^check (\S+): meter (.*)$)"));
    if (const auto m = check.match(stored); m.hasMatch())
        return say("MSG_HISTORY_DETAIL_CHECK", QStringLiteral("check %1: meter %2"))
            .arg(m.captured(1), m.captured(2));
    // A flow row: "flow 3: register 9, velocity 100, ADC 16 -> 14"; rows recorded before the
    // row was told so hold the packed register, "sent 100, 6556176 -> 6556174", and are shown
    // the same way (velocity in the upper half, ADC count in the lower).
    static const QRegularExpression flow(
        QStringLiteral(R"(^flow (\S+): register (\d+), (?:velocity (\d+), ADC (\d+) -> (\d+))"
                       R"(|(?:sent -?\d+, )?(\d+) -> (\d+))(, failed)?$)"));
    // Captures 3 to 5 hold the velocity form and 6 and 7 the packed form; only one form is filled
    // for a given row.
    if (const auto m = flow.match(stored); m.hasMatch()) {
        QString velocity = m.captured(3);
        QString found = m.captured(4);
        QString left = m.captured(5);
        // Packed row: the sent value is matched but not captured. The velocity comes from the left
        // value's high word, and both ADC counts come from the low words. With the example above,
        // 6556176 and 6556174 are 100·65536 plus 16 and 14, so the row reads velocity 100, ADC 16
        // -> 14. Values beyond 32 bits are cut by the cast.
        if (velocity.isEmpty()) {
            const auto packedFound = static_cast<std::uint32_t>(m.captured(6).toULongLong());
            const auto packedLeft = static_cast<std::uint32_t>(m.captured(7).toULongLong());
            velocity = QString::number(highWord(packedLeft));
            found = QString::number(lowWord(packedFound));
            left = QString::number(lowWord(packedLeft));
        }
        // The flow row reuses the point heading with "flow" as its direction, so flow and
        // calibration point rows read alike.
        QString shown = say("MSG_HISTORY_DETAIL_POINT", QStringLiteral("%1 %2: register %3"))
                            .arg(say("MSG_HISTORY_DETAIL_FLOW", QStringLiteral("flow")),
                                 m.captured(1), m.captured(2));
        shown += QStringLiteral(", ") +
                 say("MSG_HISTORY_DETAIL_FLOW_ROW", QStringLiteral("velocity %1, ADC %2 -> %3"))
                     .arg(velocity, found, left);
        // Capture 8 is the optional ", failed" at the end of the row.
        if (!m.captured(8).isEmpty())
            shown +=
                QStringLiteral(", ") + say("MSG_HISTORY_DETAIL_FAILED", QStringLiteral("failed"));
        return shown;
    }
    // A calibration point: "output 4mA: register 6 low, sent 1200, 100 -> 1200, failed".
    static const QRegularExpression point(
        QStringLiteral(R"(^(input|output|flow) (\S+): register (\d+)( low| high)?)"
                       R"((?:, sent (-?\d+))?, (\d+) -> (\d+)(, failed)?$)"));
    // A flow row with " low" or " high" after the register does not fit the flow pattern and is
    // handled here. Text that fits no pattern is shown exactly as stored.
    const auto m = point.match(stored);
    if (!m.hasMatch())
        return stored;
    const QString direction = m.captured(1);
    QString shown =
        say("MSG_HISTORY_DETAIL_POINT", QStringLiteral("%1 %2: register %3"))
            .arg(direction == QLatin1String("input") ? say("MSG_HISTORY_DETAIL_INPUT", direction)
                 : direction == QLatin1String("output")
                     ? say("MSG_HISTORY_DETAIL_OUTPUT", direction)
                     : say("MSG_HISTORY_DETAIL_FLOW", direction),
                 m.captured(2), m.captured(3));
    if (m.captured(4) == QLatin1String(" low"))
        shown += QLatin1Char(' ') + say("MSG_HISTORY_DETAIL_LOW", QStringLiteral("low"));
    else if (m.captured(4) == QLatin1String(" high"))
        shown += QLatin1Char(' ') + say("MSG_HISTORY_DETAIL_HIGH", QStringLiteral("high"));
    // The sent part is optional; when it is absent the row goes straight to the counts.
    if (m.hasCaptured(5) && !m.captured(5).isEmpty())
        shown += QStringLiteral(", ") +
                 say("MSG_HISTORY_DETAIL_SENT", QStringLiteral("sent %1")).arg(m.captured(5));
    // The two counts are numbers and are not translated.
    shown += QStringLiteral(", %1 -> %2").arg(m.captured(6), m.captured(7));
    if (!m.captured(8).isEmpty())
        shown += QStringLiteral(", ") + say("MSG_HISTORY_DETAIL_FAILED", QStringLiteral("failed"));
    return shown;
}

// The order of the kinds gives the index into kindTexts, so the list passed to setKinds must
// follow this same order.
constexpr THistoryKind Kinds[] = {
    THistoryKind::Read,         THistoryKind::Upload,          THistoryKind::Store,
    THistoryKind::SerialNumber, THistoryKind::CalibrationStep, THistoryKind::FirmwareUpdate};

} // namespace

// Flat rows without tree decoration; the last column stretches to fill the width.
THistoryTable::THistoryTable(QWidget* parent, const QStringList& columns) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setColumnCount(int(columns.size()));
    setHeaderLabels(columns);
    header()->setStretchLastSection(true);
}

void THistoryTable::fitColumns() {
    // Every column but the last fits its texts and its heading; the last takes the rest.
    for (int c = 0; c + 1 < columnCount(); ++c) {
        resizeColumnToContents(c);
        // For example, contents 40 pixels wide under a heading whose hint is 60 give a column of
        // 72.
        setColumnWidth(c, std::max(columnWidth(c), header()->sectionSizeHint(c) + HeadingPadding));
    }
}

QStringList THistoryTable::columns() const {
    QStringList texts;
    for (int i = 0; i < columnCount(); ++i)
        texts << headerItem()->text(i);
    return texts;
}

// Surplus texts are ignored, and columns without a text keep their current heading.
void THistoryTable::setColumns(const QStringList& texts) {
    // The number of columns is the table's own; the language names them.
    for (int i = 0; i < columnCount() && i < texts.size(); ++i)
        headerItem()->setText(i, texts[i]);
}

// The signal lets the window rebuild its rows, since the kind names are written into each row's
// text when the rows are made.
void THistoryTable::setKinds(const QStringList& texts) {
    kindTexts = texts;
    emit kindsChanged();
}

// A kind with no text, or an empty one, falls back to historyKindName, so a short list never
// leaves a cell blank.
QString THistoryTable::kindText(THistoryKind kind) const {
    for (std::size_t i = 0; i < std::size(Kinds); ++i) {
        if (Kinds[i] == kind && qsizetype(i) < kindTexts.size() &&
            !kindTexts[qsizetype(i)].isEmpty())
            return kindTexts[qsizetype(i)];
    }
    return historyKindName(kind);
}

// The window comes from the frame; the history store and the messages are raised against it rather
// than against this dialog.
THistoryForm::THistoryForm(TFormFrame& frame_, THistoryView& view_)
    : frame(frame_), view(view_), window(frame_.frameWindow()) {
    setObjectName("HistoryForm");
    // These Italian texts are the defaults until the form is translated when it is shown.
    setWindowTitle("Storico");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    resize(ClientWidth, ClientHeight);

    const auto label = [this](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setObjectName(name);
        return l;
    };
    const auto button = [this](const char* name, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(name);
        // With auto-default off, Enter in the tables does not press the button that last had
        // focus.
        b->setAutoDefault(false);
        return b;
    };
    InstrumentLabel = label("InstrumentLabel", "");
    EntriesLabel = label("EntriesLabel", "Registrazioni");
    EntriesTable =
        new THistoryTable(this, {"Data", "Tipo", "Utente", "Revisione", "Porta", "Dettaglio"});
    EntriesTable->setObjectName("EntriesTable");
    // Extended selection lets the user pick the two records that Compare needs.
    EntriesTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    EntriesTable->setKinds({"Lettura", "Upload", "Memorizzazione", "Numero di serie",
                            "Calibrazione", "Aggiornamento firmware"});
    CompareButton = button("CompareButton", "Confronta");
    CompareWindowButton = button("CompareWindowButton", "Confronta con la finestra");
    RestoreButton = button("RestoreButton", "Ripristina");
    DifferencesLabel = label("DifferencesLabel", "");
    DifferencesTable = new THistoryTable(this, {"Membro", "Primo", "Secondo"});
    DifferencesTable->setObjectName("DifferencesTable");
    DifferencesTable->setSelectionMode(QAbstractItemView::NoSelection);
    SessionsLabel = label("SessionsLabel", "Sessioni di calibrazione");
    SessionsTable = new THistoryTable(this, {"Inizio", "Fine", "Tecnico", "Utente", "Porta"});
    SessionsTable->setObjectName("SessionsTable");
    // Single selection, but exportSession still reads only the first selected item.
    SessionsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    ExportPdfButton = button("ExportPdfButton", "Certificato PDF...");
    ExportCsvButton = button("ExportCsvButton", "Certificato CSV...");
    CloseButton = button("CloseButton", "Chiudi");

    auto* entryButtons = new QHBoxLayout;
    entryButtons->addWidget(CompareButton);
    entryButtons->addWidget(CompareWindowButton);
    entryButtons->addWidget(RestoreButton);
    entryButtons->addStretch(1);
    auto* sessionButtons = new QHBoxLayout;
    sessionButtons->addWidget(ExportPdfButton);
    sessionButtons->addWidget(ExportCsvButton);
    sessionButtons->addStretch(1);
    sessionButtons->addWidget(CloseButton);
    auto* column = new QVBoxLayout(this);
    column->addWidget(InstrumentLabel);
    column->addWidget(EntriesLabel);
    // Stretch factors 3:2:1 give most of the height to the entries, then to the differences, then
    // to the sessions.
    column->addWidget(EntriesTable, 3);
    column->addLayout(entryButtons);
    column->addWidget(DifferencesLabel);
    column->addWidget(DifferencesTable, 2);
    column->addWidget(SessionsLabel);
    column->addWidget(SessionsTable, 1);
    column->addLayout(sessionButtons);

    const auto onClick = [this](QPushButton* b, void (THistoryForm::*handler)()) {
        // Each handler is called through guarded, given as a member-function pointer.
        connect(b, &QPushButton::clicked, this, guarded([this, handler] { (this->*handler)(); }));
    };
    onClick(CompareButton, &THistoryForm::CompareButtonClick);
    onClick(CompareWindowButton, &THistoryForm::CompareWindowButtonClick);
    onClick(RestoreButton, &THistoryForm::RestoreButtonClick);
    onClick(ExportPdfButton, &THistoryForm::ExportPdfButtonClick);
    onClick(ExportCsvButton, &THistoryForm::ExportCsvButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::close);
    // The kinds' names come with the language: the list shows them at once.
    connect(EntriesTable, &THistoryTable::kindsChanged, this, [this] { fillEntries(); });
    nameControlsForAccessibility(this);
}

THistoryForm::~THistoryForm() = default;

void THistoryForm::showEvent(QShowEvent* event) {
    // The texts of the language in use; the window is translated anew at every showing.
    translateForm(TTranslator::instance(), this);
    QDialog::showEvent(event);
}

void THistoryForm::showInstrument(TDevice& device) {
    // The lists are emptied before loading, so an unreadable or missing store leaves empty tables.
    // If the sessions fail to load after the entries have loaded, the entries stay.
    instrument = historyInstrumentOf(device, device.portName);
    InstrumentLabel->setText(
        QStringLiteral("%1  %2").arg(instrument.modelName, serialNumberText(instrument.serial)));
    entries.clear();
    sessions.clear();
    // A database that cannot be read has been told about; the lists stay empty.
    THistoryRecorder& recorder = THistoryRecorder::instance();
    if (THistoryStore* store = recorder.store(window)) {
        try {
            entries = store->entries(instrument.serial);
            sessions = store->calibrationSessions(instrument.serial);
        } catch (const TError& e) {
            messages().notify(window, message("MSG_HISTORY_UNAVAILABLE").arg(e.message()),
                              message("MSG_HISTORY_UNAVAILABLE_C"));
        }
    }
    fillEntries();
    fillSessions();
    // Differences from an earlier instrument or comparison are dropped.
    DifferencesLabel->clear();
    DifferencesTable->clear();
}

void THistoryForm::fillEntries() {
    EntriesTable->clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const THistoryEntry& e = entries[i];
        auto* item = new QTreeWidgetItem(
            EntriesTable, QStringList{timeText(e.time), EntriesTable->kindText(e.kind), e.user,
                                      revisionText(e.instrument.revision), e.instrument.port,
                                      shownDetail(e.detail)});
        // The row keeps its index into entries, and selectedSnapshots maps it back; clearing and
        // refilling keeps the two in step.
        item->setData(0, Qt::UserRole, qulonglong(i));
    }
    EntriesTable->fitColumns();
}

void THistoryForm::fillSessions() {
    SessionsTable->clear();
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const TCalibrationSession& s = sessions[i];
        auto* item = new QTreeWidgetItem(SessionsTable,
                                         QStringList{timeText(s.started), timeText(s.finished),
                                                     s.technician, s.user, s.instrument.port});
        // Same index scheme as the entries, read back by exportSession.
        item->setData(0, Qt::UserRole, qulonglong(i));
    }
    SessionsTable->fitColumns();
}

// Walks the rows in display order and keeps only selected entries that hold a configuration text,
// so selecting a record without a snapshot does not count toward the one or two that the buttons
// need. The pointers point into entries and are valid only until the next showInstrument.
std::vector<const THistoryEntry*> THistoryForm::selectedSnapshots() const {
    std::vector<const THistoryEntry*> found;
    for (int row = 0; row < EntriesTable->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = EntriesTable->topLevelItem(row);
        if (!item->isSelected())
            continue;
        const auto index = std::size_t(item->data(0, Qt::UserRole).toULongLong());
        if (index < entries.size() && !entries[index].configuration.isEmpty())
            found.push_back(&entries[index]);
    }
    return found;
}

void THistoryForm::showDifferences(const QString& caption,
                                   const std::vector<TShownDifference>& rows) {
    DifferencesTable->clear();
    DifferencesLabel->setText(
        rows.empty() ? caption + QStringLiteral(": ") + message("MSG_HISTORY_SAME") : caption);
    for (const TShownDifference& row : rows) {
        auto* item = new QTreeWidgetItem(DifferencesTable, {row.caption, row.first, row.second});
        // The configuration file's name of the setting, for whoever edits files.
        for (int c = 0; c < DifferencesTable->columnCount(); ++c)
            item->setToolTip(c, row.member);
    }
    DifferencesTable->fitColumns();
}

void THistoryForm::CompareButtonClick() {
    const std::vector<const THistoryEntry*> selected = selectedSnapshots();
    // Exactly two snapshots; any other count, including selected rows without a configuration,
    // only shows the hint.
    if (selected.size() != 2) {
        showMessage(this, "MSG_HISTORY_SELECT", "MSG_HISTORY_C");
        return;
    }
    // The older record comes first: the list shows the newest on top.
    const THistoryEntry& first = *selected[1];
    const THistoryEntry& second = *selected[0];
    showDifferences(
        message("MSG_HISTORY_COMPARED").arg(timeText(first.time), timeText(second.time)),
        shownDifferences(frame, first.instrument.model, first.configuration, second.configuration));
}

void THistoryForm::CompareWindowButtonClick() {
    const std::vector<const THistoryEntry*> selected = selectedSnapshots();
    if (selected.size() != 1) {
        showMessage(this, "MSG_HISTORY_SELECT", "MSG_HISTORY_C");
        return;
    }
    const THistoryEntry& snapshot = *selected.front();
    // The window's current values form the second side, so the differences read as snapshot to
    // window.
    const QByteArray shown = frame.shownConfigurationText();
    showDifferences(
        message("MSG_HISTORY_COMPARED").arg(timeText(snapshot.time), message("MSG_HISTORY_WINDOW")),
        shownDifferences(frame, snapshot.instrument.model, snapshot.configuration, shown));
}

void THistoryForm::RestoreButtonClick() {
    const std::vector<const THistoryEntry*> selected = selectedSnapshots();
    if (selected.size() != 1) {
        showMessage(this, "MSG_HISTORY_SELECT", "MSG_HISTORY_C");
        return;
    }
    // Checked before any question, so the technician is never asked about calibration words for a
    // restore that could not happen.
    if (!view.takesConfigurationNow()) {
        showMessage(this, "MSG_HISTORY_NOT_NOW", "MSG_HISTORY_C");
        return;
    }
    const THistoryEntry& snapshot = *selected.front();
    QByteArray text = snapshot.configuration;
    // The calibration words of the snapshot are from an earlier calibration: the technician
    // decides before anything changes whether the instrument's current ones stay.
    if (TDevice* device = frame.currentDevice()) {
        try {
            const QByteArray current = configurationText(*device);
            const std::vector<TShownDifference> words =
                calibrationWordDifferences(frame, device->modelKind, current, text);
            if (!words.empty()) {
                QStringList lines;
                for (const TShownDifference& w : words)
                    lines << QStringLiteral("%1: %2 \u2192 %3").arg(w.caption, w.first, w.second);
                const std::optional<bool> keep = messages().askYesNoCancel(
                    this, message("MSG_HISTORY_CAL_WORDS").arg(lines.join(QLatin1Char('\n'))),
                    message("MSG_HISTORY_CAL_WORDS_C"));
                // Cancel restores nothing.
                if (!keep)
                    return;
                // Yes keeps the instrument's words inside the snapshot text; No restores the
                // snapshot's own words unchanged.
                if (*keep)
                    text = withCalibrationWordsOf(device->modelKind, text, current);
            }
        } catch (const TError&) {
            // A snapshot that does not fit the instrument is refused by the restore itself.
        }
    }
    // The dialog closes only when the view reports that the restore happened.
    if (view.restoreConfiguration(text))
        close();
}

void THistoryForm::ExportPdfButtonClick() {
    exportSession(true);
}

void THistoryForm::ExportCsvButtonClick() {
    exportSession(false);
}

// Returns nullopt when nothing was written because the passphrase was not given; otherwise it
// returns the list from the certificate writer, which the caller reports as unshown items.
std::optional<QStringList>
THistoryForm::writeCertificatePdfFromSettings(const TCalibrationSession& session,
                                              const QString& path) {
    const TTranslator& translator = TTranslator::instance();
    const QString signing = certificateSigningFile();
    // No signing file configured gives an unsigned certificate and no question.
    if (signing.isEmpty())
        return writeCertificatePdf(session, translator, path);
    // The laboratory signs its certificates: its passphrase, every time, and never kept. A wrong
    // one or a certificate that cannot be used raises for the error display; nothing is written.
    QByteArray passphrase =
        messages()
            .password(this, translator.message(QStringLiteral("MSG_SIGN_PASSPHRASE_C")),
                      translator.message(QStringLiteral("MSG_SIGN_PASSPHRASE_ASK")).arg(signing))
            .toUtf8();
    // A cancelled or empty entry writes nothing and is not an error.
    if (passphrase.isEmpty())
        return std::nullopt;
    std::optional<TSigningKey> key;
    try {
        key.emplace(TSigningKey::load(signing, passphrase, translator));
    } catch (...) {
        // The passphrase bytes are overwritten on both the failing and the succeeding path before
        // the certificate is written.
        passphrase.fill('\0');
        throw;
    }
    passphrase.fill('\0');
    return writeSignedCertificatePdf(session, translator, path, *key);
}

void THistoryForm::exportSession(bool pdf) {
    const QList<QTreeWidgetItem*> selected = SessionsTable->selectedItems();
    if (selected.isEmpty()) {
        showMessage(this, "MSG_HISTORY_NO_SESSION", "MSG_HISTORY_C");
        return;
    }
    // Only the first selected session is exported.
    const auto index = std::size_t(selected.front()->data(0, Qt::UserRole).toULongLong());
    if (index >= sessions.size())
        return;
    // Without a store the export ends silently; showInstrument has already reported an unreadable
    // one.
    THistoryStore* store = THistoryRecorder::instance().store(window);
    if (!store)
        return;
    // The session is read again by its id for the certificate, rather than taken from the list
    // row.
    std::optional<TCalibrationSession> session = store->calibrationSession(sessions[index].id);
    if (!session)
        return;
    if (session->technician.isEmpty())
        session->technician = historyTechnician();
    const QString suffix = pdf ? QStringLiteral("pdf") : QStringLiteral("csv");
    const QString suggested =
        QStringLiteral("certificate-%1-%2.%3").arg(instrument.serial).arg(session->id).arg(suffix);
    QPushButton* button = pdf ? ExportPdfButton : ExportCsvButton;
    QString path =
        messages().saveFileName(this, captionOf(button), suggested,
                                QString::fromLatin1(pdf ? PdfFilter : CsvFilter), suffix);
    if (path.isEmpty())
        return;
    // The suffix is added only when the file name has no dot at all: "cert" becomes "cert.pdf",
    // while "cert.v2" stays as it is.
    if (!QFileInfo(path).fileName().contains(QLatin1Char('.')))
        path += QLatin1Char('.') + suffix;
    // A file that cannot be written raises with its name, for the error display.
    if (pdf) {
        const std::optional<QStringList> unshown = writeCertificatePdfFromSettings(*session, path);
        // nullopt means the passphrase was not given, so there is nothing to report.
        if (!unshown)
            return;
        // The names are quoted and joined, so ["A", "B"] shows as "A", "B".
        if (!unshown->isEmpty()) {
            const TTranslator& t = TTranslator::instance();
            messages().notify(this,
                              t.message(QStringLiteral("MSG_CERT_UNSHOWN"))
                                  .arg(QLatin1Char('"') + unshown->join(QStringLiteral("\", \"")) +
                                       QLatin1Char('"')),
                              t.message(QStringLiteral("MSG_CERT_UNSHOWN_C")));
        }
    } else
        writeCertificateCsv(*session, TTranslator::instance(), path);
}
