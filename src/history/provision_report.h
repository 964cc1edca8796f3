#pragma once
// The report of a production batch, as PDF and as CSV: when and by which bench account it ran,
// the configuration file and its checksum, and per instrument the port, model, serial number,
// firmware revision, result and the reason of a failure. Texts come from the language files
// (section "Certificate" of the messages), as the certificates' do.
#include "history/history_store.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class TTranslator;

struct TProvisionReportPdf {
    QByteArray bytes;
    QStringList unshownTexts; // texts with a character no installed font could show
};
TProvisionReportPdf provisionReportPdf(const TProvisionBatch& batch, const TTranslator& translator);
// UTF-8, one header line, then one line per instrument; every line also carries the batch's
// number, time, account, file and checksum, so the lines of many batches can be put together.
QByteArray provisionReportCsv(const TProvisionBatch& batch, const TTranslator& translator);

// Written checked to the disk (writeFileChecked): raises TFileWriteError naming the file.
QStringList writeProvisionReportPdf(const TProvisionBatch& batch, const TTranslator& translator,
                                    const QString& path);
void writeProvisionReportCsv(const TProvisionBatch& batch, const TTranslator& translator,
                             const QString& path);
