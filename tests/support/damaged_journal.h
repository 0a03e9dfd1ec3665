// A journal file damaged the way a disk or an interrupted copy damages one.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

// Overwrites the start of the file's second page (a table page) and keeps the
// header; the page size is the file's own (new journals use large pages).
inline void damage_second_page(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray header = f.read(18);
    ASSERT_EQ(header.size(), 18);
    int page_size = (static_cast<unsigned char>(header[16]) << 8) | static_cast<unsigned char>(header[17]);
    if (page_size == 1)
        page_size = 65536;
    ASSERT_GT(f.size(), 2 * page_size);
    f.seek(page_size + 8);
    f.write(QByteArray(2000, '\x7f'));
}
