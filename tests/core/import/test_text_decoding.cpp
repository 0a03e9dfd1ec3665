/*
 * Checks how imported bytes become text. TXT reading ends lines only at LF, CR LF or a lone CR,
 * and a final line end adds no blank line. decode_utf8 keeps valid UTF-8 exactly, including NUL, a
 * byte-order mark and a genuine U+FFFD. It drops stray bytes, overlong forms, surrogates, code
 * points beyond U+10FFFF and a sequence cut off at the end.
 */
#include "import_test_support.h"

#include "import/text_decoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace import_test;

TEST(TextDecoding, LineEndsAndDecoding)
{
    struct Case {
        const char* what;
        std::string content;
        Points expected;
    };
    // In the last three cases a kept mark, a U+FFFD or a NUL sits inside the first field, so that
    // line gives no point while the next line still does.
    const Case cases[] = {
        // A final line end makes no extra blank line (a blank within the first
        // 50 lines would end the header and leave no data after it).
        {"LF with final LF", "1 2\n3 4\n", {{1, 2}, {3, 4}}},
        {"CR LF", "1 2\r\n3 4\r\n", {{1, 2}, {3, 4}}},
        {"lone CR", "1 2\r3 4\r", {{1, 2}, {3, 4}}},
        // Other Unicode breaks are whitespace inside a line, not line ends.
        {"U+2028, U+0085, VT and FF inside a line",
         "1\xe2\x80\xa8"
         "2\n3\xc2\x85"
         "4\n5\v6\n7\f8",
         {{1, 2}, {3, 4}, {5, 6}, {7, 8}}},
        {"invalid bytes dropped",
         "1\xff 2\n3\xe2\x82 4\n\xc0\x80"
         "5 6\n7\xed\xa0\x80 8\n9\xf4\x90\x80\x80 10",
         {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}},
        {"a byte-order mark stays on the first line",
         "\xef\xbb\xbf"
         "1 2\n3 4\n",
         {{3, 4}}},
        {"a genuine U+FFFD stays",
         "\xef\xbf\xbd"
         "1 2\n3 4",
         {{3, 4}}},
        {"NUL inside a field", std::string("1\0002 3\n4 5", 9), {{4, 5}}},
    };
    for (const Case& c : cases) {
        const ImportedData data = txt(c.content);
        EXPECT_TRUE(same_points(data.data_points, c.expected)) << c.what << ": " << describe(data.data_points);
    }
}

TEST(TextDecoding, DecodingKeepsValidTextExactly)
{
    // INF output shows the decoded text itself.
    const ImportedData data = inf("K\xffy\xef\xbf\xbd = \xd0\x92\xd0\xb5\xf0\x9f\x98\x80\xe2\x82\n");
    // The stray byte, the cut sequence at the end and the final line end are gone. The genuine
    // U+FFFD and the multi-byte characters stay, and the line is rewritten in the "key = value"
    // form.
    EXPECT_EQ(*data.parameters_text, QString::fromUtf8("Ky\xef\xbf\xbd = \xd0\x92\xd0\xb5\xf0\x9f\x98\x80"));
}

TEST(TextDecoding, Utf8)
{
    struct Case {
        const char* what;
        std::string bytes;
        QString expected;
    };
    const Case cases[] = {
        {"ASCII as it is", "a b\r\n", QStringLiteral("a b\r\n")},
        {"a byte-order mark stays",
         "\xef\xbb\xbf"
         "a",
         QStringLiteral("\ufeffa")},
        {"two, three and four bytes", "\xd0\x92\xe2\x82\xac\xf0\x9f\x98\x80",
         QString::fromUtf8("\xd0\x92\xe2\x82\xac\xf0\x9f\x98\x80")},
        {"stray bytes dropped",
         "a\xff\xfe"
         "b\x80"
         "c",
         QStringLiteral("abc")},
        {"overlong forms dropped",
         "\xc0\xaf\xe0\x80\xaf"
         "x",
         QStringLiteral("x")},
        {"surrogates dropped",
         "\xed\xa0\x80"
         "x",
         QStringLiteral("x")},
        {"beyond U+10FFFF dropped",
         "\xf4\x90\x80\x80"
         "x",
         QStringLiteral("x")},
        {"a cut sequence at the end dropped", "x\xe2\x82", QStringLiteral("x")},
        {"NUL kept", std::string("a\0b", 3), QString::fromUtf16(u"a\0b", 3)},
    };
    // decode_utf8 keeps the NUL, so the line lost in the "NUL inside a field" case above is
    // dropped after decoding, while its numbers are read.
    for (const Case& c : cases)
        EXPECT_EQ(decode_utf8(bytes_of(c.bytes)), c.expected) << c.what;
}

}  // namespace
