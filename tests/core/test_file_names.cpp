/*
 * Checks that decoding raw file-name bytes into a QString and encoding them back gives exactly the
 * same bytes, even for byte sequences that are not valid UTF-8. Valid UTF-8 names must decode to
 * the same text QString::fromUtf8 gives, so only invalid bytes are treated differently. A second
 * test shows that text which never came from a file name encodes as plain UTF-8.
 */
#include "file_names.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <string>

namespace {

using namespace veltrano;

// Each case pairs raw bytes with whether they form valid UTF-8. For invalid ones, outside Windows,
// the test also shows that QFile's decodeName and encodeName change the bytes.
TEST(FileNames, EveryNameRoundTripsThroughItsText)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool utf8;  // the text is the name read as UTF-8
    };
    const Case cases[] = {
        {"ASCII", "spectrum 1.txt", true},
        {"Cyrillic", "\xd1\x81\xd0\xbf\xd0\xb5\xd0\xba\xd1\x82\xd1\x80.txt", true},
        {"four bytes", "\xf0\x9f\x93\x88.dsc", true},
        {"a Latin-1 byte", "spectre \xe9t\xe9.txt", false},
        {"a lone 0xFF", "a\xff", false},
        {"cut short", "x\xd0", false},
        {"an overlong slash",
         "a\xc0\xaf"
         "b",
         false},
        {"an encoded surrogate", "\xed\xa0\x80.txt", false},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false},
        {"a stray continuation", "\x80\x80\xbf", false},
        {"valid beside invalid", "\xd1\x8f\xff\xd1\x8f", false},
    };
    for (const Case& c : cases) {
        // The explicit size keeps every byte, so no case is cut short at an embedded zero.
        const QByteArray bytes(c.bytes.data(), static_cast<qsizetype>(c.bytes.size()));
        const QString name = decode_file_name(bytes);
        EXPECT_EQ(encode_file_name(name), bytes) << c.name;
        if (c.utf8) {
            EXPECT_EQ(name, QString::fromUtf8(bytes)) << c.name;
        } else {
#ifndef _WIN32
            // Qt's own reading loses the bytes: the reason for all this.
            EXPECT_NE(QFile::encodeName(QFile::decodeName(bytes)), bytes) << c.name;
#endif
        }
    }
}

TEST(FileNames, TextsNotFromNamesEncodeAsUtf8)
{
    // A real surrogate pair stays one character; only lone escapes are bytes.
    const QString pair = QString::fromUtf8("\xf0\x9f\x93\x88");
    EXPECT_EQ(encode_file_name(pair), QByteArray("\xf0\x9f\x93\x88"));
    // Non-ASCII text with no escaped bytes must encode to exactly what toUtf8 gives.
    EXPECT_EQ(encode_file_name(QStringLiteral("папка/файл.txt")), QStringLiteral("папка/файл.txt").toUtf8());
}

}  // namespace
