#pragma once
// The calibration certificate of one calibration session, as PDF and as CSV.
#include "history/history_store.h"
#include <QByteArray>
#include <QString>
#include <QStringList>

class TTranslator;

// The PDF document: the laboratory, the customer and the procedure, instrument identity, date,
// technician, the condition as received and every point with its as-found and as-left
// calibration words and the value sent; the certificate's number and "page x of y" on every page,
// the statement that the results relate only to the item, the signatory and an end line. Texts come
// from the language files (section "Certificate" of the messages); numbers are plain decimals.
// Written without Qt Gui with embedded fonts, so the command-line tool can write it and its text
// (names in any script) can be searched. unshownTexts lists each text with a character no installed
// font could show: the document is complete, and the caller warns the user once, naming them. The
// certificate's number, unique in its history database: "VC-" and the session number.
QString certificateNumber(const TCalibrationSession& session);

struct TCertificatePdf {
    QByteArray bytes;
    QStringList unshownTexts;
};
// The laboratory heads the document and signs it; by default the one the settings name.
TCertificatePdf certificatePdf(const TCalibrationSession& session, const TTranslator& translator,
                               const TLaboratory& laboratory = laboratorySettings());
// UTF-8, one header line, then one line per point with the columns of the certificate's table
// (the point's direction and nominal signal, register and half, value sent, as found, as left,
// difference, result), each line ending in CR LF; comma separated, fields quoted where needed.
QByteArray certificateCsv(const TCalibrationSession& session, const TTranslator& translator);

// One CSV line as the certificates and reports write it: comma separated, fields quoted where
// needed, UTF-8, ending in CR LF.
QByteArray csvLine(const QStringList& fields);

// Both write checked to the disk (writeFileChecked): a failure leaves an earlier file as it was
// and raises TFileWriteError naming the file and the reason.
// The PDF writer gives back the unshown texts of certificatePdf().
QStringList writeCertificatePdf(const TCalibrationSession& session, const TTranslator& translator,
                                const QString& path,
                                const TLaboratory& laboratory = laboratorySettings());
void writeCertificateCsv(const TCalibrationSession& session, const TTranslator& translator,
                         const QString& path);
