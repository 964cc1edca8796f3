#pragma once
// The calibration certificate of one calibration session, as PDF and as CSV.
#include "history/history_store.h"
#include <QByteArray>
#include <QString>

class TTranslator;

// The PDF document: instrument identity, date, technician and every point with its as-found and
// as-left calibration words and the value sent. Texts come from the language files (section
// "Certificate" of the messages); numbers are plain decimals. Written without Qt Gui, with the
// standard PDF fonts, so the command-line tool can write it and its text can be searched.
QByteArray certificatePdf(const TCalibrationSession& session, const TTranslator& translator);
// One header line, then one line per point; comma separated, fields quoted where needed.
QByteArray certificateCsv(const TCalibrationSession& session, const TTranslator& translator);

// Both write checked to the disk (writeFileChecked): a failure leaves an earlier file as it was
// and raises TFileWriteError naming the file and the reason.
void writeCertificatePdf(const TCalibrationSession& session, const TTranslator& translator,
                         const QString& path);
void writeCertificateCsv(const TCalibrationSession& session, const TTranslator& translator,
                         const QString& path);
