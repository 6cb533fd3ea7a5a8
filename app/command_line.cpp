#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <array>

namespace pelorin {

namespace {

// How one of Qt's options takes its value: none, the next argument ("-platform offscreen"), either
// that or after '=' ("-style=fusion"), or only after '=' ("-qmljsdebugger=port:3768").
enum class Value { None, Next, NextOrEquals, Equals };

// The options QGuiApplication, QApplication and the X11 platform take out of argv.
struct QtOption
{
    const char *name;
    Value value;
};

constexpr std::array QtOptions{
    QtOption{"platform", Value::Next},
    QtOption{"platformpluginpath", Value::Next},
    QtOption{"platformtheme", Value::Next},
    QtOption{"plugin", Value::Next},
    QtOption{"qwindowgeometry", Value::Next},
    QtOption{"qwindowicon", Value::Next},
    QtOption{"qwindowtitle", Value::Next},
    QtOption{"reverse", Value::None},
    QtOption{"session", Value::Next},
    QtOption{"style", Value::NextOrEquals},
    QtOption{"stylesheet", Value::NextOrEquals},
    QtOption{"widgetcount", Value::None},
    QtOption{"qmljsdebugger", Value::Equals},
    QtOption{"testability", Value::None},
    // The X11 platform's.
    QtOption{"display", Value::Next},
    QtOption{"geometry", Value::Next},
    QtOption{"title", Value::Next},
    QtOption{"icon", Value::Next},
    QtOption{"name", Value::Next},
    QtOption{"visual", Value::Next},
    QtOption{"nograb", Value::None},
    QtOption{"dograb", Value::None},
};

// An option's name as the parser knows it: `argument` without its dashes and its "=value".
QString optionName(const QString &argument)
{
    const qsizetype dashes = argument.startsWith(QLatin1String("--")) ? 2 : 1;
    return argument.mid(dashes).section(QLatin1Char('='), 0, 0);
}

// The arguments that gave the parser's unknown option names, as they were typed.
QStringList unknownOptions(const QStringList &arguments, const QStringList &unknownNames)
{
    QStringList typed;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        if (argument.size() > 1 && argument.startsWith(QLatin1Char('-'))
            && unknownNames.contains(optionName(argument)))
            typed.append(argument);
    }
    return typed;
}

// The arguments that give one of Qt's options its value in a form Qt does not read: it would
// leave them in argv, unused, where the parser takes them.
QStringList misplacedValues(const QStringList &arguments)
{
    QStringList errors;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        if (argument.size() < 2 || !argument.startsWith(QLatin1Char('-')))
            continue;
        const QString name = optionName(argument);
        const bool equals = argument.contains(QLatin1Char('='));
        for (const QtOption &qt : QtOptions) {
            if (name != QLatin1String(qt.name))
                continue;
            if (qt.value == Value::Next && equals)
                errors.append(QStringLiteral("'%1': give the value of -%2 as the next argument")
                                  .arg(argument, name));
            else if (qt.value == Value::Equals && !equals)
                errors.append(QStringLiteral("'%1': give its value after '=' (-%2=VALUE)")
                                  .arg(argument, name));
            else if (qt.value == Value::Next || qt.value == Value::NextOrEquals)
                i += equals ? 0 : 1; // the next argument is the value
        }
    }
    return errors;
}

// The parser's sentence ("Missing value after '-platform'.") as one of the lines above.
QString asErrorLine(QString sentence)
{
    if (sentence.endsWith(QLatin1Char('.')))
        sentence.chop(1);
    if (!sentence.isEmpty())
        sentence[0] = sentence.at(0).toLower();
    return sentence;
}

} // namespace

CommandLine readCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Qt's options are words after one dash (-platform), never bundled letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);
    for (const QtOption &qt : QtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name));
        if (qt.value != Value::None)
            option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    CommandLine line;
    if (!parser.parse(arguments)) {
        const QStringList unknown = unknownOptions(arguments, parser.unknownOptionNames());
        for (const QString &option : unknown)
            line.errors.append(QStringLiteral("unknown option '%1'").arg(option));
        if (unknown.isEmpty())
            line.errors.append(asErrorLine(parser.errorText()));
    }
    line.errors.append(misplacedValues(arguments));
    for (const QString &argument : parser.positionalArguments())
        line.errors.append(QStringLiteral("unexpected argument '%1'").arg(argument));
    if (!line.errors.isEmpty()) {
        line.action = CommandLine::Action::Refuse;
        return line;
    }

    line.platform = parser.value(QStringLiteral("platform"));
    line.display = parser.value(QStringLiteral("display"));
    if (parser.isSet(help))
        line.action = CommandLine::Action::PrintUsage;
    else if (parser.isSet(version))
        line.action = CommandLine::Action::PrintVersion;
    return line;
}

QString usageText()
{
    QString text = QStringLiteral(
        "Usage: pelorin [--help | --version]\n"
        "\n"
        "Pelorin is a desktop tool for exercising a network peer by hand over one TCP\n"
        "or UDP socket: it connects to a peer or listens for one, sends exactly what you\n"
        "type and shows everything the peer sends.\n"
        "\n"
        "It opens its window and takes no other arguments than these and Qt's own, such\n"
        "as -platform NAME, -display DISPLAY or -style NAME.\n"
        "\n"
        "  -h, --help     print this help and exit\n"
        "  -v, --version  print the version and exit\n"
        "\n"
        "The manual is the README, installed by the Debian package as\n"
        "  /usr/share/doc/pelorin/README.md\n");
    const QString installed = QStringLiteral(PELORIN_INSTALLED_README);
    if (installed != QLatin1String("/usr/share/doc/pelorin/README.md"))
        text += QStringLiteral("and by cmake --install as\n  %1\n").arg(installed);
    text += QStringLiteral("See also pelorin(1).\n");
    return text;
}

QString versionText() { return QStringLiteral("pelorin " PELORIN_VERSION "\n"); }

} // namespace pelorin
