/*
 * Checks the size and file-kind check that comes before every import read.
 * detail::read_file_or_throw must read regular files up to a byte limit whole. It must refuse
 * larger files, named pipes and devices with an ImportError that names the path, and leave the
 * buffer empty when it does. The fixture writes files and makes FIFOs in a temporary directory,
 * and import_error turns a thrown ImportError into its text so that each case compares a message.
 * The last test runs the whole SpectrometerImporter to show that each extension's reader meets the
 * same refusal.
 */
#include "import/file_bytes.h"
#include "spectrometer_importer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

using namespace veltrano;

namespace {

class FileBytesLimits : public ::testing::Test {
protected:
    // If the temporary directory failed, every path built below would point nowhere, so the test
    // stops here.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString write(const char* name, const QByteArray& bytes)
    {
        const QString path = dir_.filePath(QString::fromUtf8(name));
        QFile file(path);
        // This is EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function
        // that returns a value; on a failed open the path is still returned and the later read
        // reports the problem.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QString fifo(const char* name)
    {
        const QString path = dir_.filePath(QString::fromUtf8(name));
        // A reader opening this pipe with no writer would block for good, so a refusal has to come
        // from the file's kind, before any read.
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    }

    QTemporaryDir dir_;
};

// When run finishes without throwing, the result is "<no error>", so a missing refusal fails as a
// message mismatch; other exception types pass through and fail the test.
std::string import_error(const std::function<void()>& run)
{
    try {
        run();
    } catch (const ImportError& e) {
        return e.what();
    }
    return "<no error>";
}

}  // namespace

TEST_F(FileBytesLimits, FilesUpToTheLimitAreReadWhole)
{
    struct Case {
        const char* name;
        qsizetype size;
        std::int64_t limit;
    };
    // The limit is inclusive: 0 and 63 are below 64 and 64 equals it, and all three are read. The
    // last case reads 5000 bytes under MAX_IMPORT_FILE_BYTES.
    const Case cases[] = {
        {"empty", 0, 64},
        {"one below", 63, 64},
        {"exactly the limit", 64, 64},
        {"the default limit", 5000, MAX_IMPORT_FILE_BYTES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray content(c.size, 'x');
        // Every case reuses "f.txt"; opening WriteOnly truncates it, so a shorter case never sees
        // bytes left from a longer one.
        const QString path = write("f.txt", content);
        detail::FileBytes bytes;
        detail::read_file_or_throw(path, bytes, c.limit);
        EXPECT_EQ(bytes.view(), QByteArrayView(content));
    }
}

// Refused unread, and without waiting for a writer: the text says what is
// wrong and names the file.
TEST_F(FileBytesLimits, OversizedFilesPipesAndDevicesAreRefused)
{
    struct Case {
        const char* name;
        QString path;
        std::int64_t limit;
        std::string message;
    };
    const QString big = write("big.txt", QByteArray(65, 'x'));
    const QString pipe = fifo("pipe.txt");
    const Case cases[] = {
        {"one byte over", big, 64, "Файл слишком велик для импорта (больше 64 байт): " + big.toStdString()},
        {"a named pipe", pipe, MAX_IMPORT_FILE_BYTES,
         "Файл не является обычным файлом (канал, устройство или сокет) и не импортируется: " + pipe.toStdString()},
        {"a device that never ends", QStringLiteral("/dev/zero"), MAX_IMPORT_FILE_BYTES,
         "Файл не является обычным файлом (канал, устройство или сокет) и не импортируется: /dev/zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        detail::FileBytes bytes;
        EXPECT_EQ(import_error([&] { detail::read_file_or_throw(c.path, bytes, c.limit); }), c.message);
        // The buffer is still empty after each refusal, so the check runs before any byte is read.
        EXPECT_EQ(bytes.size(), 0u);
    }
    // With the default limit, the refusal text states the size in gigabytes, where the 64-byte
    // case above stated bytes. An error code that is no FileRefusal, such as is_a_directory, gives
    // an empty QString.
    EXPECT_EQ(detail::refusal_text(detail::make_error_code(detail::FileRefusal::TooLarge), big),
              QStringLiteral("Файл слишком велик для импорта (больше 2 ГБ): ") + big);
    EXPECT_EQ(detail::refusal_text(std::make_error_code(std::errc::is_a_directory), big), QString());
}

// Every reader of the importer, companion files included, goes through the
// same refusal; DAT gives it in place of its parse failure.
TEST_F(FileBytesLimits, EveryFormatRefusesAPipe)
{
    const SpectrometerImporter importer;
    const char* const names[] = {"spectrum.txt", "spectrum.dat", "parameters.inf", "set.DSC", "set.par"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const QString path = fifo(name);
        // Companions beside the pipe, so that the pipe itself is what is read.
        write("set.DTA", QByteArray(16, '\0'));
        write("set.spc", QByteArray(16, '\0'));
        // For every extension the message must hold the not-a-regular-file phrase and the pipe's
        // path; for .dat this refusal replaces the parse failure the DAT reader would otherwise
        // give.
        const std::string message = import_error([&] { importer.import_file(path); });
        EXPECT_NE(message.find("не является обычным файлом"), std::string::npos) << message;
        EXPECT_NE(message.find(path.toStdString()), std::string::npos) << message;
        QFile::remove(path);
    }
}
