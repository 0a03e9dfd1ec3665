/*
 * Tests how notification calls are routed: the free functions forward to the SystemNotifications
 * backend installed with set_system_notifications, and the fixture resets that slot to null after
 * each test. A recording backend logs each forwarded call in order, so arguments can be checked. A
 * throwing backend checks that failures raised in the backend never leave the free functions. Also
 * pins down the XML escaping rules and the exact toast document built from a title and a message.
 */
#include "system_integration.h"

#include "app_entry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace veltrano;

namespace {

// One forwarded call: its kind, its first two arguments as text, and any further arguments in
// order.
struct Call {
    QString what;
    QString first;
    QString second;
    QStringList rest;
};

class RecordingBackend : public SystemNotifications {
public:
    // Only a reference is kept, so the vector must outlive every call made through this backend.
    explicit RecordingBackend(std::vector<Call>& calls) : calls_(calls) {}
    void ensure_app_shortcut(const QString& shortcut_name) override
    {
        calls_.push_back({"shortcut", shortcut_name, {}, {}});
    }
    void show_windows_toast(const QString& title, const QString& message) override
    {
        calls_.push_back({"toast", title, message, {}});
    }
    void schedule_windows_reminder(std::int64_t event_id, const QString& title, const QString& description,
                                   const QString& date_str, const QString& time_str,
                                   std::int64_t reminder_minutes) override
    {
        // Numbers are turned into text so one Call shape fits every method. Description, date,
        // time and minutes go into rest in that order.
        calls_.push_back({"schedule",
                          QString::number(event_id),
                          title,
                          {description, date_str, time_str, QString::number(reminder_minutes)}});
    }
    void cancel_windows_reminder(std::int64_t event_id) override
    {
        calls_.push_back({"cancel", QString::number(event_id), {}, {}});
    }

private:
    std::vector<Call>& calls_;
};

class ThrowingBackend : public SystemNotifications {
public:
    explicit ThrowingBackend(bool std_exception) : std_exception_(std_exception) {}
    void ensure_app_shortcut(const QString&) override { raise(); }
    void show_windows_toast(const QString&, const QString&) override { raise(); }
    void schedule_windows_reminder(std::int64_t, const QString&, const QString&, const QString&, const QString&,
                                   std::int64_t) override
    {
        raise();
    }
    void cancel_windows_reminder(std::int64_t) override { raise(); }

private:
    // Depending on the flag, throws either a std::exception or a plain int. The test therefore
    // covers a standard exception and a non-exception value.
    void raise()
    {
        if (std_exception_)
            throw std::runtime_error("no shell");
        throw 42;
    }
    bool std_exception_;
};

// Each test leaves the platform's backend in place for the next.
class Notifications : public ::testing::Test {
protected:
    // Runs even after a failed assertion, so no fake backend stays installed into the next test.
    void TearDown() override { set_system_notifications(nullptr); }
};

}  // namespace

TEST(EscapeXml, ReplacesTheFiveCharactersAmpersandFirst)
{
    // Ampersands are escaped before the other characters, so already escaped text such as &amp; or
    // &lt; is escaped again. Tabs, newlines and Cyrillic pass through unchanged.
    const std::pair<QString, QString> cases[] = {
        {"", ""},
        {"plain Текст 10:00", "plain Текст 10:00"},
        {"&", "&amp;"},
        {"&amp;", "&amp;amp;"},
        {"<b>", "&lt;b&gt;"},
        {"\"Ваня's\"", "&quot;Ваня&apos;s&quot;"},
        {"a<&>\"'z", "a&lt;&amp;&gt;&quot;&apos;z"},
        {"&lt;", "&amp;lt;"},
        {"tab\tnew\nline", "tab\tnew\nline"},
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(detail::escape_xml(text), escaped) << text.toStdString();
}

TEST(ToastXml, ExactDocument)
{
    // An empty message still yields an empty second text element.
    EXPECT_EQ(toast_xml("Семинар <ЭПР> & \"обед\"", ""),
              "<toast><visual><binding template=\"ToastGeneric\"><text>Семинар &lt;ЭПР&gt; &amp; &quot;обед&quot;"
              "</text><text></text></binding></visual></toast>");
    EXPECT_EQ(toast_xml("T", "it's"),
              "<toast><visual><binding template=\"ToastGeneric\"><text>T</text><text>it&apos;s</text>"
              "</binding></visual></toast>");
}

TEST_F(Notifications, FreeFunctionsReachTheInstalledBackend)
{
    std::vector<Call> calls;
    set_system_notifications(std::make_unique<RecordingBackend>(calls));
    // The library picks the shortcut name, which is checked below as Veltrano.lnk.
    ensure_app_shortcut();
    CommandLine line;
    line.notify = true;
    line.message = "Проверить криостат";
    // With notify set, the command-line path shows a toast titled Напоминание with the message as
    // its body, and returns 0.
    EXPECT_EQ(run_notify_road(line), 0);
    schedule_windows_reminder(12, "Семинар", "Зал 3", "2025-03-10", "10:00", 15);
    cancel_windows_reminder(12);
    // Exactly one backend call per action above, in the order the actions were made.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].what, "shortcut");
    EXPECT_EQ(calls[0].first, "Veltrano.lnk");
    EXPECT_EQ(calls[1].what, "toast");
    EXPECT_EQ(calls[1].first, "Напоминание");
    EXPECT_EQ(calls[1].second, "Проверить криостат");
    EXPECT_EQ(calls[2].what, "schedule");
    EXPECT_EQ(calls[2].first, "12");
    EXPECT_EQ(calls[2].second, "Семинар");
    EXPECT_EQ(calls[2].rest, (QStringList{"Зал 3", "2025-03-10", "10:00", "15"}));
    EXPECT_EQ(calls[3].what, "cancel");
    EXPECT_EQ(calls[3].first, "12");
}

TEST_F(Notifications, NothingEscapesFromAFailingBackend)
{
    // Both thrown kinds must be caught by every wrapper. run_notify_road still returns 0 when
    // given a default CommandLine.
    for (const bool std_exception : {true, false}) {
        set_system_notifications(std::make_unique<ThrowingBackend>(std_exception));
        EXPECT_NO_THROW(ensure_app_shortcut());
        EXPECT_NO_THROW(show_windows_toast("T", "M"));
        EXPECT_NO_THROW(schedule_windows_reminder(1, "T", "M", "2025-03-10", "10:00", 15));
        EXPECT_NO_THROW(cancel_windows_reminder(1));
        EXPECT_EQ(run_notify_road(CommandLine{}), 0);
    }
}
