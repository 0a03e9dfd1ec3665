/*
 * Reads --notify, --title and --message from an argument list into a CommandLine and quietly skips
 * everything else. parse_command_line walks the list, stops at a bare "--", and passes each
 * "--name" or "--name=value" to match_option, which accepts any leading part of a name that picks
 * exactly one option. A value comes after "=" or from the next argument, which must not look like
 * an option; looks_like_option lets negative numbers through as values. Misuse throws
 * CommandLineError.
 */
#include "command_line.h"

#include <optional>

namespace veltrano {

namespace {

enum class Option { notify, title, message };

struct OptionName {
    const char* name;
    Option option;
};

// Each name starts with a different letter, so one letter is already enough: "--t" means --title.
constexpr OptionName OPTIONS[] = {
    {"notify", Option::notify},
    {"title", Option::title},
    {"message", Option::message},
};

bool is_ascii_digits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// "-5", "-.5", "-3.25" are values, not options.
bool is_negative_number(const QString& text)
{
    if (!text.startsWith(u'-'))
        return false;
    const QStringView rest = QStringView(text).mid(1);
    if (is_ascii_digits(rest))
        return true;
    const qsizetype point = rest.indexOf(u'.');
    if (point < 0)
        return false;
    const QStringView before = rest.left(point);
    // "-.5" gives an empty part before the point and "5" after it, so it is a number; "-3." has
    // nothing after the point and "-1e5" has no point, so neither is.
    return (before.isEmpty() || is_ascii_digits(before)) && is_ascii_digits(rest.mid(point + 1));
}

bool looks_like_option(const QString& text)
{
    // A lone "-" and any text with a space are values, so "--message - done" takes "- done"; "-x"
    // counts as an option and "-5" does not.
    return text.size() > 1 && text.startsWith(u'-') && !text.contains(u' ') && !is_negative_number(text);
}

// Any leading part of a name counts, as long as it picks exactly one option.
std::optional<OptionName> match_option(QStringView name)
{
    if (name.isEmpty())
        return std::nullopt;
    std::optional<OptionName> found;
    for (const OptionName& candidate : OPTIONS) {
        if (QLatin1StringView(candidate.name).startsWith(name)) {
            // A second match makes the name ambiguous, and the caller then ignores it like an
            // unknown name.
            if (found)
                return std::nullopt;
            found = candidate;
        }
    }
    return found;
}

[[noreturn]] void missing_value(const OptionName& option)
{
    throw CommandLineError(
        QStringLiteral("аргумент --%1: ожидается значение").arg(QLatin1StringView(option.name)).toStdString());
}

}  // namespace

CommandLine parse_command_line(const QStringList& arguments)
{
    CommandLine result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1StringView("--"))
            break;
        // Single-dash and other short arguments are skipped without error.
        if (argument.size() <= 2 || !argument.startsWith(QLatin1StringView("--")))
            continue;

        const QStringView body = QStringView(argument).mid(2);
        const qsizetype equals = body.indexOf(u'=');
        // "--title=Hi" gives the body "title=Hi", the name "title" and the value "Hi"; "--ti="
        // gives an empty value.
        const std::optional<OptionName> option = match_option(equals < 0 ? body : body.left(equals));
        if (!option)
            continue;

        if (option->option == Option::notify) {
            if (equals >= 0)
                throw CommandLineError(QStringLiteral("аргумент --notify: значение не допускается").toStdString());
            result.notify = true;
            continue;
        }

        QString value;
        if (equals >= 0) {
            value = body.mid(equals + 1).toString();
        } else {
            // "--title --message x" fails here, while "--title -5" takes "-5" as the title.
            if (i + 1 >= arguments.size() || looks_like_option(arguments[i + 1]))
                missing_value(*option);
            // The pre-increment consumes the value, so the loop does not read it again as an
            // argument.
            value = arguments[++i];
        }
        // A repeated option overwrites the earlier value.
        if (option->option == Option::title)
            result.title = value;
        else
            result.message = value;
    }
    return result;
}

}  // namespace veltrano
