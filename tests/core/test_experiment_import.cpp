/*
 * Tests the import of one spectrometer file as a new experiment, and the Python-literal text of
 * parameter mappings that the import writes into the experiment notes. The literal_form cases fix
 * the exact output for quoting, escapes and non-text values. The fixture gives every test a fresh
 * SQLite store in a temporary directory. The import tests then check the stored experiment and
 * spectrum, and that a failed import leaves no experiment behind.
 */
#include "database.h"
#include "experiment_import.h"
#include "spectrometer_importer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>

#include <limits>
#include <memory>
#include <optional>
#include <string>

using namespace veltrano;

namespace {

// Builds a QString from UTF-8 source text, so the Cyrillic and symbol literals keep their
// characters.
QString q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Text for comparisons, so that failures show it readably.
std::string str(const std::optional<QString>& text)
{
    return text ? text->toStdString() : std::string("<null>");
}

// Builds an object of text values in the given order; literal_form writes entries in that same
// order, as the expected strings show.
json::Object mapping(std::initializer_list<std::pair<QString, QString>> entries)
{
    json::Object obj;
    for (const auto& [k, v] : entries)
        obj.emplace_back(k, json::Value(v));
    return obj;
}

TEST(LiteralForm, MappingsOfTexts)
{
    const struct {
        json::Object mapping;
        const char* expected;
    } cases[] = {
        {{}, "{}"},
        {mapping({{q("integration_time"), q("100")}, {q("resolution"), q("0.5")}}),
         "{'integration_time': '100', 'resolution': '0.5'}"},
        {mapping({{q("[Elexsys680par].CenterField"), q("3480")}}), "{'[Elexsys680par].CenterField': '3480'}"},
        {mapping({{q("k"), q("")}, {q(""), q("v")}}), "{'k': '', '': 'v'}"},
        // Quote choice: double quotes only for a single quote without a double one.
        {mapping({{q("it's"), q("a\"b")}}), "{\"it's\": 'a\"b'}"},
        {mapping({{q("both"), q("it's \"x\"")}}), "{'both': 'it\\'s \"x\"'}"},
        {mapping({{q("dq"), q("\"")}}), "{'dq': '\"'}"},
        {mapping({{q("back"), q("C:\\dir\\f.inf")}}), "{'back': 'C:\\\\dir\\\\f.inf'}"},
        {mapping({{q("ws"), q("a\tb\nc\rd")}}), "{'ws': 'a\\tb\\nc\\rd'}"},
        {mapping({{q("c0"), QString(QChar(u'\0')) + QChar(0x1b) + QChar(0x7f)}}), "{'c0': '\\x00\\x1b\\x7f'}"},
        // Printable by Unicode category: letters, symbols and the plain blank stay.
        {mapping({{q("Образец"), q("алмаз NV⁻ 5 мВт °C")}}), "{'Образец': 'алмаз NV⁻ 5 мВт °C'}"},
        {mapping({{q("emoji"), q("😀✓")}}), "{'emoji': '😀✓'}"},
        {mapping({{q("nbsp"), q("1\u00a0000")}}), "{'nbsp': '1\\xa0000'}"},
        {mapping({{q("nel"), q("\u0085")}}), "{'nel': '\\x85'}"},
        {mapping({{q("soft hyphen"), q("\u00ad")}}), "{'soft hyphen': '\\xad'}"},
        {mapping({{q("zwsp"), q("\u200b")}}), "{'zwsp': '\\u200b'}"},
        {mapping({{q("ls ps"), q("\u2028\u2029")}}), "{'ls ps': '\\u2028\\u2029'}"},
        {mapping({{q("ideographic"), q("\u3000")}}), "{'ideographic': '\\u3000'}"},
        {mapping({{q("thin"), q("\u2009")}}), "{'thin': '\\u2009'}"},
        // fromUtf8 would drop a leading byte-order mark.
        {mapping({{q("bom"), QChar(0xfeff) + q("x")}}), "{'bom': '\\ufeffx'}"},
        {mapping({{q("pua"), q("\ue000")}}), "{'pua': '\\ue000'}"},
        {mapping({{q("astral pua"), q("\U000f0000")}}), "{'astral pua': '\\U000f0000'}"},
        {mapping({{q("unassigned"), q("\U0003ffff")}}), "{'unassigned': '\\U0003ffff'}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(literal_form(c.mapping).toStdString(), c.expected);
}

TEST(LiteralForm, LoneSurrogatesAreEscaped)
{
    // Lone surrogates are built by hand because a UTF-8 literal cannot hold them. Each one is
    // escaped on its own, even when a low one is followed by a high one.
    QString high;
    high += QChar(0xd83d);
    QString low = QStringLiteral("a");
    low += QChar(0xde00);
    QString reversed;  // low then high: two lone surrogates, not a pair
    reversed += QChar(0xde00);
    reversed += QChar(0xd83d);
    const json::Object m{{high, json::Value(low)}, {q("r"), json::Value(reversed)}};
    EXPECT_EQ(literal_form(m).toStdString(), std::string("{'\\ud83d': 'a\\ude00', 'r': '\\ude00\\ud83d'}"));
}

TEST(LiteralForm, OtherValuesAsPythonWritesThem)
{
    // Non-text values follow Python too. Null is None, booleans are capitalised, a whole double
    // keeps .0, small exponents keep two digits, NaN and infinity are bare nan and -inf, and lists
    // and objects nest.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const json::Object m{
        {q("n"), json::Value()},
        {q("t"), json::Value(true)},
        {q("f"), json::Value(false)},
        {q("i"), json::Value(std::int64_t{-42})},
        {q("d"), json::Value(2.0)},
        {q("e"), json::Value(1e-05)},
        {q("nan"), json::Value(nan)},
        {q("inf"), json::Value(-inf)},
        {q("list"), json::Value(json::Array{json::Value(1), json::Value("x")})},
        {q("obj"), json::Value(json::Object{{q("k"), json::Value(0.5)}})},
    };
    EXPECT_EQ(literal_form(m).toStdString(),
              std::string("{'n': None, 't': True, 'f': False, 'i': -42, 'd': 2.0, 'e': 1e-05, "
                          "'nan': nan, 'inf': -inf, 'list': [1, 'x'], 'obj': {'k': 0.5}}"));
}

TEST(ExperimentImport, InvalidDataHasItsOwnText)
{
    // The exception carries its own fixed message rather than one supplied by the caller.
    EXPECT_STREQ(InvalidImportData().what(), "Неверный формат данных.");
}

// Raw SQL on the store's connection.
void exec(Database& db, const char* sql)
{
    // ASSERT may only be used in a void function, which this is. A failing statement stops the
    // test and prints the SQL.
    ASSERT_EQ(sqlite3_exec(db.handle(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
}

class ExperimentImportTest : public ::testing::Test {
protected:
    // Each test opens a new database file inside its own temporary directory, so no rows carry
    // over between tests.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        db_ = std::make_unique<Database>(dir_.filePath(QStringLiteral("experiments.db")));
    }

    // EXPECT rather than ASSERT, because gtest's fatal assertions need a void function. The path
    // is returned even if opening or writing failed.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Members are destroyed in reverse order, so the database is closed before the directory and
    // its files are removed.
    QTemporaryDir dir_;
    std::unique_ptr<Database> db_;
    SpectrometerImporter importer_;
};

TEST_F(ExperimentImportTest, TxtBecomesAnExperimentWithOneSpectrum)
{
    // The header lines become parameters with lower-case, underscored keys, and the "Measured"
    // line becomes the ISO timestamp. The column line gives both axis labels, and data rows may
    // separate values by a blank or a comma.
    const QString path = write(QStringLiteral("спектр 1.txt"), "Integration Time: 100\n"
                                                               "Resolution: 0.5\n"
                                                               "Measured 2024-03-05 14:30:00\n"
                                                               "Wavelength (nm) Intensity\n"
                                                               "400 1.5\n"
                                                               "401,2.5\n");
    const std::int64_t id = import_as_new_experiment(*db_, importer_, path);

    const auto e = db_->get_experiment(id);
    ASSERT_TRUE(e);
    // Title, description and notes are fixed templates around the file name, full path, import
    // time and parameter literal. Parameters is stored as an empty text, not null, and metadata as
    // an empty object.
    EXPECT_EQ(str(e->title), str(q("Импорт спектра — спектр 1.txt")));
    EXPECT_EQ(str(e->description), str(q("Импортировано из ") + path));
    EXPECT_EQ(str(e->notes), str(q("Время импорта: 2024-03-05T14:30:00\n"
                                   "Параметры: {'integration_time': '100', 'resolution': '0.5'}")));
    EXPECT_EQ(str(e->parameters), str(QString()));
    EXPECT_EQ(str(e->metadata), str(q("{}")));

    const auto spectra = db_->get_spectrometer_data(id);
    ASSERT_EQ(spectra.size(), 1u);
    EXPECT_EQ(spectra[0].data_points, (Points{{400, 1.5}, {401, 2.5}}));
    EXPECT_EQ(str(spectra[0].x_axis_label), str(q("Wavelength (nm)")));
    EXPECT_EQ(str(spectra[0].y_axis_label), str(q("Intensity")));
    EXPECT_EQ(spectra[0].measurement_params, mapping({{q("integration_time"), q("100")}, {q("resolution"), q("0.5")}}));
    EXPECT_EQ(str(spectra[0].timestamp), str(q("2024-03-05T14:30:00")));
}

TEST_F(ExperimentImportTest, FileWithoutParametersAndInfWithoutPoints)
{
    // With no header the notes still list an empty mapping. The import time is then the current
    // time, so only its first digits are checked; the upper-case extension is still accepted.
    const QString txt = write(QStringLiteral("plain.TXT"), "1 2\n3 4\n");
    const std::int64_t a = import_as_new_experiment(*db_, importer_, txt);
    const auto ea = db_->get_experiment(a);
    ASSERT_TRUE(ea && ea->notes);
    EXPECT_TRUE(ea->notes->endsWith(q("\nПараметры: {}"))) << ea->notes->toStdString();
    EXPECT_TRUE(ea->notes->startsWith(q("Время импорта: 20"))) << ea->notes->toStdString();
    EXPECT_EQ(str(ea->title), str(q("Импорт спектра — plain.TXT")));

    // An .inf file yields section-qualified keys and no points, and its x-axis label is the field
    // in gauss.
    const QString inf = write(QStringLiteral("run.inf"), "[Elexsys680par]\nCenterField = 3480\n");
    const std::int64_t b = import_as_new_experiment(*db_, importer_, inf);
    const auto eb = db_->get_experiment(b);
    ASSERT_TRUE(eb && eb->notes);
    EXPECT_TRUE(eb->notes->endsWith(q("\nПараметры: {'[Elexsys680par].CenterField': '3480'}")))
        << eb->notes->toStdString();
    const auto spectra = db_->get_spectrometer_data(b);
    ASSERT_EQ(spectra.size(), 1u);
    EXPECT_TRUE(spectra[0].data_points.empty());
    EXPECT_EQ(str(spectra[0].x_axis_label), str(q("Field (G)")));
}

TEST_F(ExperimentImportTest, ImportFailureCreatesNothing)
{
    // A missing file, an unsupported extension and a file holding only comments each throw
    // ImportError, and none may leave an experiment row.
    const QString missing = dir_.filePath(QStringLiteral("missing.txt"));
    const QString csv = write(QStringLiteral("a.csv"), "1,2\n");
    const QString comments = write(QStringLiteral("c.txt"), "# only\n# comments\n");
    for (const QString& path : {missing, csv, comments})
        EXPECT_THROW(import_as_new_experiment(*db_, importer_, path), ImportError) << path.toStdString();
    EXPECT_TRUE(db_->get_all_experiments().empty());
}

TEST_F(ExperimentImportTest, NothingStaysWhenTheSpectrumInsertFails)
{
    // The trigger aborts every insert into spectrometer_data with its own message, which reaches
    // the caller unchanged as the DatabaseError text.
    exec(*db_, "CREATE TRIGGER no_spectra BEFORE INSERT ON spectrometer_data "
               "BEGIN SELECT RAISE(ABORT, 'spectra refused'); END");
    const QString path = write(QStringLiteral("s.txt"), "1 2\n");
    try {
        import_as_new_experiment(*db_, importer_, path);
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_STREQ(e.what(), "spectra refused");
    }
    // The experiment and its spectrum are one transaction.
    EXPECT_TRUE(db_->get_all_experiments().empty());
}

}  // namespace
