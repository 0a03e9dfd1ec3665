// One part of a ZIP package (a DOCX report), read whole with libzip.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <zip.h>

namespace veltrano::testing {

// Empty when the file is no ZIP package or has no such part.
inline QByteArray zip_part(const QString& path, const char* name)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return {};
    QByteArray bytes;
    zip_stat_t stat;
    if (zip_stat(archive, name, 0, &stat) == 0) {
        bytes.resize(qsizetype(stat.size));
        zip_file_t* file = zip_fopen(archive, name, 0);
        if (!file || zip_fread(file, bytes.data(), stat.size) != zip_int64_t(stat.size))
            bytes.clear();
        if (file)
            zip_fclose(file);
    }
    zip_close(archive);
    return bytes;
}

}  // namespace veltrano::testing
