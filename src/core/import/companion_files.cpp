#include "companion_files.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>

namespace veltrano::detail {

QString path_stem(const QString& file_path)
{
    const qsizetype slash = std::max(file_path.lastIndexOf(u'/'), file_path.lastIndexOf(u'\\'));
    const qsizetype dot = file_path.lastIndexOf(u'.');
    return dot > slash + 1 ? file_path.left(dot) : file_path;
}

std::optional<QString> find_companion(const QString& file_path, const QString& extension)
{
    const QString stem = path_stem(file_path);
    for (const QString& ext : {extension.toUpper(), extension.toLower()}) {
        const QString candidate = stem + u'.' + ext;
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    const QFileInfo stem_info(stem);
    const QString base = stem_info.fileName();
    const QDir dir = stem_info.dir();
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot > 0 && QStringView(name).left(dot) == base &&
            QStringView(name).mid(dot + 1).compare(extension, Qt::CaseInsensitive) == 0)
            return stem.left(stem.size() - base.size()) + name;
    }
    return std::nullopt;
}

}  // namespace veltrano::detail
