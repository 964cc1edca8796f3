/*
 * Builds zip archives for the package tests with libzip from in-memory members. Each member is
 * added from a buffer and can be stored uncompressed or marked as a Unix symbolic link whose
 * target is its data. The archive is only written when zip_close runs, which is why every buffer
 * must outlive the loop.
 */
#include "zip_builder.h"

#include <QFile>
#include <list>
#include <stdexcept>
#include <sys/stat.h>
#include <zip.h>

void writeZip(const QString& path, const std::vector<TZipMember>& members) {
    QFile::remove(path);
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        throw std::runtime_error("zip_open failed");
    // libzip reads the buffers when the archive is closed: keep them until then.
    std::list<QByteArray> buffers;
    for (const TZipMember& m : members) {
        // std::list never moves its elements, so each pointer given to libzip stays valid. The
        // last argument 0 tells libzip not to free the buffer.
        const QByteArray& data = buffers.emplace_back(m.data);
        zip_source_t* src =
            zip_source_buffer(z, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
        const QByteArray name = m.name.toUtf8();
        const zip_int64_t index = zip_file_add(z, name.constData(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // When adding fails, the source still belongs to the caller, so it is freed here
            // before the archive is dropped.
            zip_source_free(src);
            zip_discard(z);
            throw std::runtime_error("zip_file_add failed");
        }
        if (m.stored)
            zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        if (m.symlink)
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    if (zip_close(z) != 0) {
        // A failed zip_close leaves the archive open, so zip_discard releases it.
        zip_discard(z);
        throw std::runtime_error("zip_close failed");
    }
}
