#include "platform/windows/task_xml.h"
#include "reminder_schedule.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace veltrano;

namespace {

const QString EXE = QStringLiteral(R"(C:\Program Files\Veltrano & Co\veltrano.exe)");

QDateTime at(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// An element's text as the scheduler's XML parser reads it; the element must
// come once, and the document must be well formed.
QString element_text(const QString& xml, const QString& name)
{
    QXmlStreamReader reader(xml);
    QString found;
    int seen = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name) {
            found = reader.readElementText();
            ++seen;
        }
    }
    if (reader.hasError())
        return QStringLiteral("<error: %1>").arg(reader.errorString());
    return seen == 1 ? found : QStringLiteral("<seen %1 times>").arg(seen);
}

}  // namespace

// A title and a description far beyond the 261 characters of /TR, with what
// XML and the command line treat specially, reach the task's Arguments intact.
TEST(TaskXml, LongTextsSurviveIntact)
{
    const QString specials = QStringLiteral("<b>&amp;\"'</b> \\\" ]]> -- ");
    struct Case {
        const char* name;
        QString title;
        QString description;
    };
    const Case cases[] = {
        {"300 Cyrillic characters", QString(300, QChar(0x0416)), QString(300, QChar(0x044F))},
        {"300 characters of markup", specials.repeated(300 / specials.size() + 1).left(300), specials.repeated(20)},
        {"lines and tabs", QStringLiteral("строка 1\r\nстрока 2\tи\rещё"), QStringLiteral("\n")},
        {"astral characters", QString::fromUcs4(U"\U0001F9EA проба"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString arguments = detail::task_arguments_line(c.title, c.description);
        EXPECT_GT(arguments.size(), c.title.size() + c.description.size());
        const QString xml = detail::task_xml(EXE, arguments, at(2025, 3, 10, 9, 45));
        EXPECT_EQ(element_text(xml, QStringLiteral("Command")), EXE);
        EXPECT_EQ(element_text(xml, QStringLiteral("Arguments")), arguments);
    }
}

TEST(TaskXml, EscapesMarkupAndLeavesOutWhatXmlCannotCarry)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a&b"), QStringLiteral("a&amp;b")},
        {QStringLiteral("<x>"), QStringLiteral("&lt;x&gt;")},
        {QStringLiteral("\"'"), QStringLiteral("&quot;&apos;")},
        {QStringLiteral("&amp;"), QStringLiteral("&amp;amp;")},
        {QStringLiteral("\t\r\n"), QStringLiteral("&#9;&#13;&#10;")},
        {QStringLiteral("a") + QChar(0x01) + QChar(0x1F) + QStringLiteral("b"), QStringLiteral("ab")},
        {QString(QChar(0xD800)) + QStringLiteral("x") + QChar(0xDC00), QStringLiteral("x")},
        {QString(QChar(0xFFFE)) + QChar(0xFFFF) + QChar(0xFFFD), QString(QChar(0xFFFD))},
        {QString::fromUcs4(U"\U0001F9EA"), QString::fromUcs4(U"\U0001F9EA")},
        {QStringLiteral("Семинар"), QStringLiteral("Семинар")},
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(detail::escape_xml_text(text), escaped) << text.toStdString();
}

// The trigger fires once at the due moment on the local clock, seconds dropped,
// as /SD and /ST gave it.
TEST(TaskXml, TriggerTimeAndRunLevel)
{
    const std::pair<QDateTime, QString> cases[] = {
        {at(2025, 3, 10, 9, 45), QStringLiteral("2025-03-10T09:45:00")},
        {at(2025, 12, 31, 23, 59, 59), QStringLiteral("2025-12-31T23:59:00")},
        {at(2026, 1, 1, 0, 0), QStringLiteral("2026-01-01T00:00:00")},
        {QDateTime(QDate(2025, 3, 30), QTime(2, 30), Qt::UTC), QStringLiteral("2025-03-30T02:30:00")},
    };
    for (const auto& [due, boundary] : cases) {
        const QString xml = detail::task_xml(EXE, QStringLiteral("--notify"), due);
        EXPECT_EQ(element_text(xml, QStringLiteral("StartBoundary")), boundary);
        EXPECT_EQ(element_text(xml, QStringLiteral("RunLevel")), QStringLiteral("HighestAvailable"));
        EXPECT_EQ(element_text(xml, QStringLiteral("LogonType")), QStringLiteral("InteractiveToken"));
    }
}

TEST(TaskXml, FileIsUtf16LittleEndianWithAByteOrderMark)
{
    const QString xml = detail::task_xml(EXE, detail::task_arguments_line(QString::fromUcs4(U"Ж\U0001F9EA"), "d"),
                                         at(2025, 3, 10, 9, 45));
    const QByteArray bytes = detail::task_xml_file_bytes(xml);
    ASSERT_EQ(bytes.size(), 2 + 2 * xml.size());
    EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE"));
    EXPECT_EQ(bytes.mid(2, 4), QByteArray("<\0?\0", 4));
    EXPECT_EQ(QString(reinterpret_cast<const QChar*>(bytes.constData() + 2), xml.size()), xml);
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>")));
}
