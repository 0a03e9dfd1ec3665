/*
 * Checks which folder resource lookup settles on, using a throwaway folder tree, for a given
 * program folder, a path relative to it and an optional install prefix. It also checks that the
 * reported program version is made of dot-separated whole numbers.
 */
#include "resources.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace veltrano;

TEST(Resources, FoundBesideTheProgramOrThroughTheInstallPrefix)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString base = root.path();
    // empty/bin has no share folder near it. Its cases therefore fall through to the install
    // prefix, or back to the program's own folder.
    for (const char* dir :
         {"build/bin/icons", "usr/bin", "usr/share/veltrano/fonts", "opt/share/veltrano/assets", "empty/bin"})
        ASSERT_TRUE(QDir().mkpath(base + u'/' + QString::fromUtf8(dir)));

    struct Case {
        const char* executable_dir;
        const char* relative;
        const char* install;  // below base, or empty
        const char* expected;
    };
    // build/bin differs from usr/bin and empty/bin only in holding an icons folder, and it wins
    // even over an existing install prefix. usr/bin is empty, so the relative path to
    // usr/share/veltrano is taken.
    const Case cases[] = {
        {"build/bin", "../share/veltrano", "usr/share/veltrano", "build/bin"},  // the build tree wins
        {"usr/bin", "../share/veltrano", "", "usr/share/veltrano"},  // the prefix the program lies in
        {"empty/bin", "../share/veltrano", "opt/share/veltrano", "opt/share/veltrano"},  // the configured prefix
        {"empty/bin", "../share/veltrano", "", "empty/bin"},  // nowhere: beside the program, where messages point
        {"empty/bin", "", "", "empty/bin"},
    };
    for (const Case& c : cases) {
        // An empty install field becomes a null QString, meaning no configured prefix.
        const QString install = *c.install ? base + u'/' + QString::fromUtf8(c.install) : QString();
        EXPECT_EQ(detail::resource_base_dir_for(base + u'/' + QString::fromUtf8(c.executable_dir),
                                                QString::fromUtf8(c.relative), install),
                  base + u'/' + QString::fromUtf8(c.expected))
            << c.executable_dir << " " << c.install;
    }
}

TEST(Resources, VersionIsTheBuildsVersion)
{
    // At least major.minor is required. Every dot-separated part must parse as an integer, so a
    // textual suffix on any part fails.
    const QStringList parts = program_version().split(u'.');
    ASSERT_GE(parts.size(), 2);
    for (const QString& part : parts) {
        bool number = false;
        part.toInt(&number);
        EXPECT_TRUE(number) << program_version().toStdString();
    }
}
