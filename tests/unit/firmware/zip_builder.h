#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// Builds ZIP files for the tests with libzip.
struct TZipMember {
    QString name;
    QByteArray data;
    bool symlink = false; // stored with Unix link attributes; data is the link target
    bool stored = false;  // no compression, so the bytes in the file are the data
};

void writeZip(const QString& path, const std::vector<TZipMember>& members);
