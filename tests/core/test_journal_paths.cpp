// What may be shown of a journal's location: the password never.
#include "journal_paths.h"

#include <gtest/gtest.h>

#include <QString>

using namespace veltrano;

namespace {

struct MaskCase {
    const char* what;
    const char* location;
    const char* shown;
};

TEST(JournalPathsMask, EveryPasswordOfALocationIsHidden)
{
    const MaskCase cases[] = {
        {"uri", "postgresql://anna:s3cret@db.lab/journal", "postgresql://anna:***@db.lab/journal"},
        {"short scheme", "postgres://anna:s3cret@db.lab:5433/journal", "postgres://anna:***@db.lab:5433/journal"},
        {"percent-encoded", "postgresql://anna:s%40cr%2Fet@db.lab/j", "postgresql://anna:***@db.lab/j"},
        {"bad percent escape", "postgresql://anna:s%zzet@db.lab/j", "postgresql://anna:***@db.lab/j"},
        {"@ and : inside", "postgresql://anna:p:w@d@db.lab/j", "postgresql://anna:***@db.lab/j"},
        {"empty password", "postgresql://anna:@db.lab/j", "postgresql://anna:@db.lab/j"},
        {"user only", "postgresql://anna@db.lab/j", "postgresql://anna@db.lab/j"},
        {"ipv6 host", "postgresql://[::1]:5432/j", "postgresql://[::1]:5432/j"},
        {"parameter", "postgresql://db.lab/j?user=anna&password=s3cret&sslmode=require",
         "postgresql://db.lab/j?user=anna&password=***&sslmode=require"},
        {"encoded parameter name", "postgresql://db.lab/j?pass%77ord=s3cret", "postgresql://db.lab/j?pass%77ord=***"},
        {"ssl key password", "postgresql://db.lab/j?sslpassword=s3cret", "postgresql://db.lab/j?sslpassword=***"},
        {"both", "postgresql://anna:one@db.lab/j?password=two", "postgresql://anna:***@db.lab/j?password=***"},
        {"mistyped scheme", "postgresql:/anna:s3cret@db.lab/j", "postgresql:/anna:***@db.lab/j"},
        {"scheme without colon", "postgresql//anna:s3cret@db.lab/j", "postgresql//anna:***@db.lab/j"},
        {"keywords", "host=db.lab password=s3cret dbname=j", "host=db.lab password=*** dbname=j"},
        {"spaces around =", "host=db.lab password = s3cret", "host=db.lab password = ***"},
        {"quoted", "service=lab password='s3 cr\\'et' user=anna", "service=lab password=*** user=anna"},
        {"backslash", "service=lab password=s3\\ cret user=anna", "service=lab password=*** user=anna"},
        {"unterminated quote", "service=lab password='s3cret user=anna", "service=lab password=***"},
        {"no = after it", "service=lab password s3cret", "service=lab password ***"},
        {"no password", "service=lab", "service=lab"},
        {"no password uri", "postgresql://db.lab/journal", "postgresql://db.lab/journal"},
        {"file", "/home/anna/experiments.db", "/home/anna/experiments.db"},
        {"windows file", "C:/Users/anna/experiments.db", "C:/Users/anna/experiments.db"},
        {"empty", "", ""},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString location = QString::fromUtf8(c.location);
        EXPECT_EQ(masked_location(location).toStdString(), c.shown);
        EXPECT_EQ(location_has_password(location), std::string(c.location) != c.shown);
    }
}

TEST(JournalPathsMask, AMessageLosesThePasswordInEveryForm)
{
    struct Case {
        const char* what;
        const char* location;
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"the location", "postgresql://anna:s3cret@db.lab/j", "нет журнала 'postgresql://anna:s3cret@db.lab/j'",
         "нет журнала 'postgresql://anna:***@db.lab/j'"},
        {"as libpq quotes it", "postgresql://anna:s%zzet@db.lab/j", "invalid percent-encoded token: \"s%zzet\"",
         "invalid percent-encoded token: \"***\""},
        {"decoded", "postgresql://anna:s%33cret@db.lab/j", "password s3cret refused", "password *** refused"},
        {"unquoted", "service=lab password='s3 cret'", "bad value s3 cret", "bad value ***"},
        {"no password", "service=lab", "service=lab not found", "service=lab not found"},
        {"no location", "", "anything", "anything"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(without_password(QString::fromUtf8(c.message), QString::fromUtf8(c.location)).toStdString(), c.shown);
    }
}

}  // namespace
